#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/window_event_queue.h"

namespace tandri::testhost {

// One open event stream: the events waiting to be written to it, in the window's own queue.
class EventStream {
 public:
  // The frames of every event that waited; an empty text when `wait` passed without one;
  // nothing once closed.
  std::optional<std::string> next(std::chrono::milliseconds wait);
  // Waits while the stream's queue is full; false once the stream is closed.
  bool push(QueuedEvent event);
  void close() { queue_.close(); }

 private:
  WindowEventQueue queue_;
};

// The window as the test host shows it: every event goes to every open stream as one
// server-sent-event frame `data: {"event": name, "payload": …}`. Each stream queues and
// replaces texts as the app's window does.
class EventHub : public WindowEvents {
 public:
  bool emit(std::string_view event, const ordered_json& payload) override;
  bool emit_replaceable(std::string_view event, std::uint64_t stream,
                        std::function<ordered_json()> payload) override;

  std::shared_ptr<EventStream> open_stream();
  void close_stream(const std::shared_ptr<EventStream>& stream);
  // Ends every stream, now and from now on.
  void close_all();

 private:
  bool push(const QueuedEvent& event);

  std::mutex mutex_;
  std::vector<std::shared_ptr<EventStream>> streams_;
  bool closed_ = false;
};

}  // namespace tandri::testhost
