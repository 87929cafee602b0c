#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "agent/events.h"
#include "platform/runtime.h"

namespace tandri {

class WindowEvents;

// Room in a run's event queue: once this many events wait, the run waits for its consumer.
inline constexpr std::size_t kAgentEventCapacity = 100;

using AgentEventChannel = Channel<AgentEvent>;

// The one sending end of a run's event channel. Releasing it (destruction or release())
// closes the channel, so the consumer ends once it has taken what is queued.
class AgentEventSender {
 public:
  explicit AgentEventSender(std::shared_ptr<AgentEventChannel> channel)
      : channel_(std::move(channel)) {}
  AgentEventSender(AgentEventSender&&) = default;
  AgentEventSender& operator=(AgentEventSender&& other) noexcept;
  AgentEventSender(const AgentEventSender&) = delete;
  AgentEventSender& operator=(const AgentEventSender&) = delete;
  ~AgentEventSender() { release(); }

  // Waits for room. An event the consumer can no longer take is lost; the run goes on.
  void send(AgentEvent event) const;
  void release();

 private:
  std::shared_ptr<AgentEventChannel> channel_;
};

// A new channel of capacity kAgentEventCapacity.
std::shared_ptr<AgentEventChannel> make_agent_event_channel();

// Spawns `consume(channel)` on the worker pool and hands back a handle that waits for it.
// The channel is closed when the consumer returns or throws, or when it cannot start (see
// spawn), so a sender never waits on a consumer that is gone.
class ConsumerTask {
 public:
  template <class Consume>
  static Result<ConsumerTask, std::string> start(std::shared_ptr<AgentEventChannel> channel,
                                                 Consume consume);

  // Blocks until the consumer has returned.
  void join() { task_.join(); }

 private:
  explicit ConsumerTask(JoinHandle task) : task_(std::move(task)) {}
  static Result<ConsumerTask, std::string> spawn_consumer(
      std::shared_ptr<AgentEventChannel> channel, std::function<void(AgentEventChannel&)> consume);
  JoinHandle task_;
};

template <class Consume>
Result<ConsumerTask, std::string> ConsumerTask::start(std::shared_ptr<AgentEventChannel> channel,
                                                      Consume consume) {
  return spawn_consumer(std::move(channel),
                        std::function<void(AgentEventChannel&)>(std::move(consume)));
}

// Hands the events of one run to its window as "agent-event", in order; a refused emit is
// dropped. A "text" event goes as a replaceable event of the run's own stream, its content
// still shared: while the window is behind, it delivers only the newest of the texts that
// wait back to back, and copies out and writes JSON only for that one.
class AgentEventEmitter {
 public:
  // `window` may be null: the events then go nowhere.
  explicit AgentEventEmitter(std::shared_ptr<WindowEvents> window);

  void emit(AgentEvent event);

  // The content of the last "text" event emitted; empty when there was none.
  std::string last_text() const { return last_text_.str(); }

 private:
  std::shared_ptr<WindowEvents> window_;
  std::uint64_t stream_;
  TextSoFar last_text_;
};

// The consumer of a run that stores nothing: every event reaches the window unchanged and
// in order. Returns when the channel is closed and drained.
void forward_agent_events(AgentEventChannel& receiver, const std::shared_ptr<WindowEvents>& window);

}  // namespace tandri
