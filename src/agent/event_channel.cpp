#include "agent/event_channel.h"

#include "commands/dispatcher.h"

namespace tandri {

AgentEventSender& AgentEventSender::operator=(AgentEventSender&& other) noexcept {
  if (this != &other) {
    release();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

void AgentEventSender::send(AgentEvent event) const {
  if (channel_) (void)channel_->send(std::move(event));
}

void AgentEventSender::release() {
  if (channel_) channel_->close();
  channel_.reset();
}

std::shared_ptr<AgentEventChannel> make_agent_event_channel() {
  return std::make_shared<AgentEventChannel>(kAgentEventCapacity);
}

ConsumerTask ConsumerTask::spawn_consumer(std::shared_ptr<AgentEventChannel> channel,
                                          std::function<void(AgentEventChannel&)> consume) {
  return ConsumerTask(spawn_joinable([channel = std::move(channel), consume = std::move(consume)] {
    // Closed whichever way the consumer ends, so no sender waits on it.
    struct Close {
      AgentEventChannel& channel;
      ~Close() { channel.close(); }
    } close{*channel};
    consume(*channel);
  }));
}

void emit_agent_event(WindowEvents& window, const AgentEvent& event) {
  (void)window.emit("agent-event", to_json(event));
}

void forward_agent_events(AgentEventChannel& receiver,
                          const std::shared_ptr<WindowEvents>& window) {
  while (auto event = receiver.receive()) {
    if (window) emit_agent_event(*window, *event);
  }
}

}  // namespace tandri
