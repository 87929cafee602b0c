/*
 * Carries one window's events from emitting threads to a single deliverer, all under one mutex.
 * push either appends or overwrites a waiting event of the same stream at the back; take_all
 * drains the whole queue. An empty take_all marks the deliverer idle, so the next push reports
 * kQueuedWakeReady. close stops new pushes and wakes both condition variables.
 */
#include "commands/window_event_queue.h"

#include <atomic>
#include <iterator>

namespace tandri {

QueuedEvent QueuedEvent::ready(std::string_view name, std::string payload) {
  return QueuedEvent{std::string(name), std::move(payload), nullptr, 0};
}

QueuedEvent QueuedEvent::replaceable(std::string_view name, std::uint64_t stream,
                                     std::function<ordered_json()> build) {
  return QueuedEvent{std::string(name), std::string(), std::move(build), stream};
}

std::string QueuedEvent::payload_json() const {
  // A replaceable event keeps no text; its JSON is built anew on each call.
  return build ? dump_compact(build()) : payload;
}

WindowEventQueue::Pushed WindowEventQueue::push(QueuedEvent event, bool may_wait) {
  std::unique_lock lock(mutex_);
  auto replaces_last = [&] {
    return event.stream != 0 && !events_.empty() && events_.back().stream == event.stream;
  };
  if (may_wait)
    not_full_.wait(lock, [&] { return closed_ || events_.size() < capacity_ || replaces_last(); });
  if (closed_) return Pushed::kDropped;
  if (replaces_last())
    events_.back() = std::move(event);
  else
    events_.push_back(std::move(event));
  not_empty_.notify_one();
  // Every push clears idle_, so only the first push after an empty take_all asks the caller to
  // wake the deliverer.
  const bool wake = idle_;
  idle_ = false;
  return wake ? Pushed::kQueuedWakeReady : Pushed::kQueued;
}

std::vector<QueuedEvent> WindowEventQueue::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<QueuedEvent> taken(std::make_move_iterator(events_.begin()),
                                 std::make_move_iterator(events_.end()));
  events_.clear();
  if (taken.empty()) idle_ = true;
  // Draining frees every place at once, so all waiting emitters are woken.
  not_full_.notify_all();
  return taken;
}

std::optional<std::vector<QueuedEvent>> WindowEventQueue::wait_and_take(
    std::chrono::milliseconds wait) {
  {
    std::unique_lock lock(mutex_);
    not_empty_.wait_for(lock, wait, [&] { return closed_ || !events_.empty(); });
    // When the wait times out with nothing queued, take_all returns an empty vector and marks the
    // deliverer idle.
    if (closed_ && events_.empty()) return std::nullopt;
  }
  return take_all();
}

void WindowEventQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  not_full_.notify_all();
  not_empty_.notify_all();
}

std::uint64_t new_event_stream() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace tandri
