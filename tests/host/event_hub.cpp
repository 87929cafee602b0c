#include "event_hub.h"

#include <algorithm>

#include "platform/json_util.h"

namespace tandri::testhost {

std::optional<std::string> EventStream::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [&] { return closed_ || !frames_.empty(); });
  if (!frames_.empty()) {
    std::string frame = std::move(frames_.front());
    frames_.pop_front();
    return frame;
  }
  if (closed_) return std::nullopt;
  return std::string();
}

void EventStream::push(std::string frame) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  frames_.push_back(std::move(frame));
  ready_.notify_one();
}

void EventStream::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  ready_.notify_all();
}

bool EventHub::emit(std::string_view event, const ordered_json& payload) {
  ordered_json envelope = ordered_json::object();
  envelope["event"] = event;
  envelope["payload"] = payload;
  // dump_compact writes no raw line breaks, so one data line carries the whole event.
  std::string frame = "data: " + dump_compact(envelope) + "\n\n";
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  for (const auto& stream : streams_) stream->push(frame);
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
