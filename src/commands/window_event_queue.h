#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_util.h"

namespace tandri {

// Room in a window's event queue: once this many events wait, emitters wait for the window.
inline constexpr std::size_t kWindowEventCapacity = 100;

// One window event waiting to be delivered.
struct QueuedEvent {
  std::string name;
  // The payload as compact JSON; or, for a replaceable event, built when it is delivered.
  std::string payload;
  std::function<ordered_json()> build;
  // Non-zero: the event carries the whole text of this stream so far, and the next one of the
  // same stream that queues right behind it replaces it.
  std::uint64_t stream = 0;

  // `payload` is compact JSON text.
  static QueuedEvent ready(std::string_view name, std::string payload);
  static QueuedEvent replaceable(std::string_view name, std::uint64_t stream,
                                 std::function<ordered_json()> build);

  // The payload as compact JSON, built now when it was left to the delivery.
  std::string payload_json() const;
};

// The events of one window on their way to its page, in the order emitted. Holds at most
// `capacity` events: a replaceable event that arrives right behind a waiting one of its own
// stream takes that one's place, so a fast stream of texts costs one place and the window
// gets only the newest of them; every other event keeps its place and order. Safe for any
// number of emitting threads and one deliverer.
class WindowEventQueue {
 public:
  explicit WindowEventQueue(std::size_t capacity = kWindowEventCapacity)
      : capacity_(capacity == 0 ? 1 : capacity) {}
  WindowEventQueue(const WindowEventQueue&) = delete;
  WindowEventQueue& operator=(const WindowEventQueue&) = delete;

  enum class Pushed {
    kDropped,          // the queue is closed
    kQueued,           // the deliverer is already at work
    kQueuedWakeReady,  // the deliverer was idle: the caller wakes it
  };

  // Adds `event`. While the queue is full it waits for room, unless `may_wait` is false (the
  // deliverer's own thread must never wait for itself); the event is then queued all the same.
  Pushed push(QueuedEvent event, bool may_wait = true);

  // Takes every waiting event, oldest first. When there is none the deliverer counts as idle
  // and the next push asks the caller to wake it.
  std::vector<QueuedEvent> take_all();

  // For a deliverer that waits on its own thread: takes every waiting event, waiting up to
  // `wait` for the first. Empty when the time ran out; nothing once closed and drained.
  std::optional<std::vector<QueuedEvent>> wait_and_take(std::chrono::milliseconds wait);

  // Refuses events from now on and wakes every waiter; what waits can still be taken.
  void close();

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<QueuedEvent> events_;
  bool idle_ = true;
  bool closed_ = false;
};

// A number for a stream of replaceable events that no other stream of this process has.
std::uint64_t new_event_stream();

}  // namespace tandri
