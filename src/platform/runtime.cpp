#include "platform/runtime.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>

namespace tandri {
namespace {

// Threads beyond this many retire after sitting idle for a while.
constexpr std::size_t kWarmThreads = 4;
constexpr auto kIdleRetirement = std::chrono::seconds(30);

class Pool {
 public:
  Status<std::string> submit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    // An idle thread counts as idle until it wakes and takes a job, so each queued job
    // needs an idle thread of its own; a job without one gets a new thread at once.
    if (jobs_.size() >= idle_) {
      auto thread = start_thread([this] { work(); });
      if (!thread) return Err(std::move(thread.error()));
      thread->detach();
      ++threads_;
    } else {
      job_ready_.notify_one();
    }
    jobs_.push_back(std::move(job));
    ++pending_;
    return Unit{};
  }

  void wait_idle() {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [&] { return pending_ == 0; });
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      bool got = job_ready_.wait_for(lock, kIdleRetirement, [&] { return !jobs_.empty(); });
      --idle_;
      if (!got && threads_ > kWarmThreads) {
        --threads_;
        return;
      }
      if (jobs_.empty()) continue;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "background job failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "background job failed\n");
      }
      job = nullptr;  // release captures before reporting completion
      lock.lock();
      if (--pending_ == 0) all_done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable job_ready_;
  std::condition_variable all_done_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t pending_ = 0;
};

// Never destroyed: detached workers may still touch it while the process exits.
Pool& pool() {
  static Pool* instance = new Pool;
  return *instance;
}

}  // namespace

Result<std::thread, std::string> start_thread(std::function<void()> run) {
  try {
    return std::thread(std::move(run));
  } catch (const std::system_error& e) {
    return Err(std::string(e.what()));
  }
}

Status<std::string> spawn(std::function<void()> job) {
  return pool().submit(std::move(job));
}

void wait_for_spawned_jobs() {
  pool().wait_idle();
}

struct JoinHandle::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
};

void JoinHandle::join() {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->done; });
}

Result<JoinHandle, std::string> spawn_joinable(std::function<void()> job) {
  auto state = std::make_shared<JoinHandle::State>();
  auto spawned = spawn([job = std::move(job), state] {
    // Signals however the job ends.
    struct Signal {
      JoinHandle::State& state;
      ~Signal() {
        std::lock_guard lock(state.mutex);
        state.done = true;
        state.changed.notify_all();
      }
    } signal{*state};
    job();
  });
  if (!spawned) return Err(std::move(spawned.error()));
  return JoinHandle(std::move(state));
}

void FairRwLock::lock_shared() {
  std::unique_lock lock(mutex_);
  const auto ticket = next_ticket_++;
  turn_changed_.wait(lock, [&] { return serving_ == ticket && !writer_; });
  ++readers_;
  ++serving_;  // readers in a row are admitted together
  turn_changed_.notify_all();
}

void FairRwLock::unlock_shared() {
  std::lock_guard lock(mutex_);
  if (--readers_ == 0) turn_changed_.notify_all();
}

void FairRwLock::lock() {
  std::unique_lock lock(mutex_);
  const auto ticket = next_ticket_++;
  turn_changed_.wait(lock, [&] { return serving_ == ticket && !writer_ && readers_ == 0; });
  writer_ = true;
  ++serving_;
}

void FairRwLock::unlock() {
  std::lock_guard lock(mutex_);
  writer_ = false;
  turn_changed_.notify_all();
}

}  // namespace tandri
