#include "event_hub.h"

#include <algorithm>

#include "platform/json_util.h"

namespace tandri::testhost {

std::optional<std::string> EventStream::next(std::chrono::milliseconds wait) {
  auto events = queue_.wait_and_take(wait);
  if (!events) return std::nullopt;
  std::string frames;
  for (const auto& event : *events) {
    // dump_compact writes no raw line breaks, so one data line carries the whole event.
    frames += R"(data: {"event":)";
    frames += dump_compact(json(event.name));
    frames += R"(,"payload":)";
    frames += event.payload_json();
    frames += "}\n\n";
  }
  return frames;
}

bool EventStream::push(QueuedEvent event) {
  return queue_.push(std::move(event)) != WindowEventQueue::Pushed::kDropped;
}

bool EventHub::emit(std::string_view event, const ordered_json& payload) {
  return push(QueuedEvent::ready(event, dump_compact(payload)));
}

bool EventHub::emit_replaceable(std::string_view event, std::uint64_t stream,
                                std::function<ordered_json()> payload) {
  return push(QueuedEvent::replaceable(event, stream, std::move(payload)));
}

bool EventHub::push(const QueuedEvent& event) {
  std::vector<std::shared_ptr<EventStream>> streams;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    streams = streams_;
  }
  // Outside the lock: a full stream holds up only this emitter.
  for (const auto& stream : streams) (void)stream->push(event);
  return true;
}

std::shared_ptr<EventStream> EventHub::open_stream() {
  auto stream = std::make_shared<EventStream>();
  std::lock_guard lock(mutex_);
  if (closed_)
    stream->close();
  else
    streams_.push_back(stream);
  return stream;
}

void EventHub::close_stream(const std::shared_ptr<EventStream>& stream) {
  stream->close();
  std::lock_guard lock(mutex_);
  streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

void EventHub::close_all() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& stream : streams_) stream->close();
  streams_.clear();
}

}  // namespace tandri::testhost
