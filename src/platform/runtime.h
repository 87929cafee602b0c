#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/result.h"

namespace tandri {

// A new thread running `run`, or the system's reason when it will start no more: the
// process or its user is at a thread limit (a container's pids limit, RLIMIT_NPROC).
Result<std::thread, std::string> start_thread(std::function<void()> run);

// Runs `job` on the shared worker pool. The pool keeps a few threads warm and grows
// whenever every worker is busy, so a long job (an agent run) never starves short ones.
// Jobs must not throw; an escaping exception is caught and reported on stderr.
// Error: every worker is busy and no thread can be started (see start_thread); the job is
// dropped unrun rather than left waiting for a busy worker, which may be the job's caller.
Status<std::string> spawn(std::function<void()> job);

// Blocks until every spawned job has finished. For tests and orderly shutdown.
void wait_for_spawned_jobs();

// A job spawned with spawn_joinable. Dropping the handle does not stop or wait for the job.
class JoinHandle {
 public:
  JoinHandle() = default;
  // Blocks until the job has returned or thrown; at once for an empty handle.
  void join();

 private:
  struct State;
  friend Result<JoinHandle, std::string> spawn_joinable(std::function<void()> job);
  explicit JoinHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Runs `job` on the worker pool like spawn, and hands back a way to wait for it.
Result<JoinHandle, std::string> spawn_joinable(std::function<void()> job);

// A bounded multi-producer queue. `send` waits for room; `receive` waits for an item
// and returns nothing once the channel is closed and drained.
template <class T>
class Channel {
 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // False when the channel was closed: the item is dropped.
  bool send(T item) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    not_empty_.notify_one();
    return true;
  }

  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    not_full_.notify_one();
    return item;
  }

  // Wakes every waiter; items already queued can still be received.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    not_full_.notify_all();
    not_empty_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<T> items_;
  bool closed_ = false;
};

// A read-write lock that serves waiters in arrival order: a waiting writer holds back
// readers that come after it, so neither side can starve the other.
class FairRwLock {
 public:
  void lock_shared();
  void unlock_shared();
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  unsigned long long next_ticket_ = 0;
  unsigned long long serving_ = 0;  // the oldest ticket not yet admitted
  int readers_ = 0;
  bool writer_ = false;
};

}  // namespace tandri
