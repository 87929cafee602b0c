#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.h"

namespace tandri::testhost {

// One open event stream: the frames waiting to be written to it.
class EventStream {
 public:
  // The next frame; an empty text when `wait` passed without one; nothing once closed.
  std::optional<std::string> next(std::chrono::milliseconds wait);
  void push(std::string frame);
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> frames_;
  bool closed_ = false;
};

// The window as the test host shows it: every event goes to every open stream as one
// server-sent-event frame `data: {"event": name, "payload": …}`.
class EventHub : public WindowEvents {
 public:
  bool emit(std::string_view event, const ordered_json& payload) override;

  std::shared_ptr<EventStream> open_stream();
  void close_stream(const std::shared_ptr<EventStream>& stream);
  // Ends every stream, now and from now on.
  void close_all();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<EventStream>> streams_;
  bool closed_ = false;
};

}  // namespace tandri::testhost
