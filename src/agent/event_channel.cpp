/*
 * Carries agent events from the loop to the window. AgentEventSender pushes events into a shared
 * channel and closes it when released. ConsumerTask runs a consume function on a joinable thread
 * and closes the channel however that function ends. AgentEventEmitter turns each event into an
 * "agent-event" window emit; text goes out as a replaceable emit on its own stream.
 * forward_agent_events drains a channel into one emitter.
 */
#include "agent/event_channel.h"

#include "commands/dispatcher.h"
#include "commands/window_event_queue.h"

namespace tandri {

AgentEventSender& AgentEventSender::operator=(AgentEventSender&& other) noexcept {
  if (this != &other) {
    // Releasing first closes the channel this sender held before it takes over the other's.
    release();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

void AgentEventSender::send(AgentEvent event) const {
  // A sender without a channel drops the event, and the outcome of send is ignored.
  if (channel_) (void)channel_->send(std::move(event));
}

void AgentEventSender::release() {
  if (channel_) channel_->close();
  channel_.reset();
}

std::shared_ptr<AgentEventChannel> make_agent_event_channel() {
  return std::make_shared<AgentEventChannel>(kAgentEventCapacity);
}

Result<ConsumerTask, std::string> ConsumerTask::spawn_consumer(
    std::shared_ptr<AgentEventChannel> channel, std::function<void(AgentEventChannel&)> consume) {
  // The lambda holds its own copy of the channel pointer, so the channel outlives the caller's
  // handle.
  auto task = spawn_joinable([channel, consume = std::move(consume)] {
    // Closed whichever way the consumer ends, so no sender waits on it.
    struct Close {
      AgentEventChannel& channel;
      ~Close() { channel.close(); }
    } close{*channel};
    consume(*channel);
  });
  // When the thread cannot start, the channel is closed so no sender blocks on it.
  if (!task) {
    channel->close();
    return Err(std::move(task.error()));
  }
  return ConsumerTask(std::move(*task));
}

AgentEventEmitter::AgentEventEmitter(std::shared_ptr<WindowEvents> window)
    : window_(std::move(window)), stream_(new_event_stream()) {}

void AgentEventEmitter::emit(AgentEvent event) {
  constexpr std::string_view kName = "agent-event";
  // Each Text event replaces the remembered text. The window gets a replaceable emit on this
  // emitter's stream, and the lambda holds a copy of the text to build the JSON from.
  if (auto* text = std::get_if<agent_event::Text>(&event)) {
    last_text_ = std::move(text->content);
    if (window_)
      (void)window_->emit_replaceable(
          kName, stream_, [content = last_text_] { return text_event_json(content.str()); });
    return;
  }
  if (window_) (void)window_->emit(kName, to_json(event));
}

void forward_agent_events(AgentEventChannel& receiver,
                          const std::shared_ptr<WindowEvents>& window) {
  AgentEventEmitter emitter(window);
  while (auto event = receiver.receive()) emitter.emit(std::move(*event));
}

}  // namespace tandri
