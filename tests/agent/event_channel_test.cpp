/*
 * Tests the bounded channel that carries agent events from a run's sender to a consumer thread,
 * which forwards them to a window. The first test shows a sender blocking at 100 unreceived events
 * and then every event reaching the window in order once a consumer drains the channel. The next
 * two show that a consumer that throws, or cannot start at all, leaves the channel closed, so
 * later sends stop waiting. The last test runs forward_task_agent_events into a window that queues
 * events, and checks which texts survive while the window has taken nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "agent/agent_runs.h"
#include "agent/event_channel.h"
#include "commands/window_event_queue.h"
#include "support/app_fixture.h"
#include "support/thread_limit.h"

namespace tandri {
namespace {

TEST(AgentEventChannel, SenderWaitsForRoomAndNothingIsLost) {
  auto channel = make_agent_event_channel();
  AgentEventSender sender(channel);
  std::atomic<int> sent{0};
  // The producer sends 150 events, 50 more than the channel holds, so it must block partway until
  // the consumer below starts draining.
  std::thread producer([&] {
    for (int i = 0; i < 150; ++i) {
      sender.send(agent_event::Text{std::to_string(i)});
      ++sent;
    }
    // release ends the sending side; the consumer's join below relies on it to return once the
    // channel is empty.
    sender.release();
  });
  // With nobody receiving, the producer stops at the channel's capacity.
  while (sent < 100) std::this_thread::yield();
  // The extra wait gives a producer that failed to block time to pass 100, so the check below
  // shows it really stopped there.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sent.load(), 100);

  auto window = std::make_shared<testing::RecordingWindow>();
  // The consumer starts only after the producer is stuck, so the last 50 sends go through only as
  // room frees up.
  auto consumer = ConsumerTask::start(
      channel, [window](AgentEventChannel& receiver) { forward_agent_events(receiver, window); });
  producer.join();
  consumer->join();
  auto events = window->events();
  ASSERT_EQ(events.size(), 150u);
  for (int i = 0; i < 150; ++i) {
    EXPECT_EQ(events[i].first, "agent-event");
    // Each payload's content equals its send index, so this also checks that the wait lost or
    // reordered nothing.
    EXPECT_EQ(events[i].second["content"], std::to_string(i));
  }
}

TEST(AgentEventChannel, ConsumerThatFailsClosesTheChannel) {
  auto channel = make_agent_event_channel();
  AgentEventSender sender(channel);
  auto consumer = ConsumerTask::start(channel, [](AgentEventChannel& receiver) {
    (void)receiver.receive();
    throw std::runtime_error("consumer broke");
  });
  sender.send(agent_event::Done{1});
  consumer->join();
  // The run goes on: sends no longer wait for anyone.
  for (int i = 0; i < 200; ++i) sender.send(agent_event::Text{"x"});
  EXPECT_TRUE(channel->closed());
}

// A consumer that cannot start (the app at its thread limit) is an error, and its channel is
// closed: the run's sends never wait for it.
TEST(AgentEventChannel, ConsumerThatCannotStartClosesTheChannel) {
  if (!testing::thread_limit_binds(0)) GTEST_SKIP() << "no process limit binds here";
  // Only the child process runs under the thread limit, so ConsumerTask::start fails there and not
  // in the test process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto start = [] {
    auto channel = make_agent_event_channel();
    AgentEventSender sender(channel);
    auto consumer = ConsumerTask::start(channel, [](AgentEventChannel&) {});
    for (int i = 0; i < 200; ++i) sender.send(agent_event::Text{"x"});
    // Reports either "started" or the start error, then the channel's closed state; the expected
    // text below pairs the system's thread-creation error with closed: true.
    return fmt::format("{} closed: {}", consumer ? "started" : consumer.error(), channel->closed());
  };
  EXPECT_EXIT(
      testing::finish_with_spare_threads(0, start, "Resource temporarily unavailable closed: true"),
      ::testing::ExitedWithCode(0), "");
}

// A window that queues its events as the app's window does, and delivers them only when
// the test takes them.
class QueueingWindow : public WindowEvents {
 public:
  // Reports failure only when the queue says it dropped the event; any other push result counts as
  // delivered.
  bool emit(std::string_view event, const ordered_json& payload) override {
    return queue.push(QueuedEvent::ready(event, dump_compact(payload))) !=
           WindowEventQueue::Pushed::kDropped;
  }
  // The payload is kept as a function and built later, so a queued event of the same stream can be
  // replaced before anyone builds it.
  bool emit_replaceable(std::string_view event, std::uint64_t stream,
                        std::function<ordered_json()> payload) override {
    return queue.push(QueuedEvent::replaceable(event, stream, std::move(payload))) !=
           WindowEventQueue::Pushed::kDropped;
  }
  WindowEventQueue queue;
};

TEST(AgentEventChannel, AWindowThatFallsBehindGetsTheNewestTextOfEachRunOfTexts) {
  testing::AppFixture app;
  auto channel = make_agent_event_channel();
  AgentEventSender sender(channel);
  auto window = std::make_shared<QueueingWindow>();
  // Records the newest text the forwarder saw, checked once the run ends.
  LastText last_text;
  auto consumer = ConsumerTask::start(channel, [&](AgentEventChannel& receiver) {
    forward_task_agent_events(receiver, window, "no-such-task", *app.state->db, last_text);
  });
  using namespace agent_event;
  const std::vector<AgentEvent> run = {Text{"Let"},
                                       Text{"Let me"},
                                       Plan{{{1, "Look"}}},
                                       StepStart{1},
                                       Text{"Let me"},
                                       ToolStart{"list_dir", json::object()},
                                       ToolEnd{"list_dir", "a", true},
                                       TurnComplete{1},
                                       Text{"Do"},
                                       Text{"Done"},
                                       Text{"Done"},
                                       Done{2}};
  // Everything is sent and forwarded before the test takes anything from the queue, so the window
  // is behind for the whole run.
  for (const auto& event : run) sender.send(event);
  sender.release();
  consumer->join();

  std::vector<std::string> delivered;
  for (const auto& event : window->queue.take_all()) {
    EXPECT_EQ(event.name, "agent-event");
    delivered.push_back(event.payload_json());
  }
  // Consecutive Texts collapse to the last one: "Let" and "Let me" become one event, and "Do",
  // "Done", "Done" become one "Done". The "Let me" after StepStart is kept because Plan and
  // StepStart broke the run of texts.
  EXPECT_EQ(delivered, (std::vector<std::string>{
                           R"({"type":"text","content":"Let me"})",
                           R"({"type":"plan","steps":[{"step":1,"description":"Look"}]})",
                           R"({"type":"step_start","step":1})",
                           R"({"type":"text","content":"Let me"})",
                           R"({"type":"tool_start","tool":"list_dir","input":{}})",
                           R"({"type":"tool_end","tool":"list_dir","result":"a","success":true})",
                           R"({"type":"turn_complete","turn":1})",
                           R"({"type":"text","content":"Done"})",
                           R"({"type":"done","total_turns":2})",
                       }));
  EXPECT_EQ(last_text.get(), "Done");
}

}  // namespace
}  // namespace tandri
