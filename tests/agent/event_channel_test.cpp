#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "agent/event_channel.h"
#include "support/app_fixture.h"

namespace tandri {
namespace {

TEST(AgentEventChannel, SenderWaitsForRoomAndNothingIsLost) {
  auto channel = make_agent_event_channel();
  AgentEventSender sender(channel);
  std::atomic<int> sent{0};
  std::thread producer([&] {
    for (int i = 0; i < 150; ++i) {
      sender.send(agent_event::Text{std::to_string(i)});
      ++sent;
    }
    sender.release();
  });
  // With nobody receiving, the producer stops at the channel's capacity.
  while (sent < 100) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sent.load(), 100);

  auto window = std::make_shared<testing::RecordingWindow>();
  auto consumer = ConsumerTask::start(
      channel, [window](AgentEventChannel& receiver) { forward_agent_events(receiver, window); });
  producer.join();
  consumer.join();
  auto events = window->events();
  ASSERT_EQ(events.size(), 150u);
  for (int i = 0; i < 150; ++i) {
    EXPECT_EQ(events[i].first, "agent-event");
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
  consumer.join();
  // The run goes on: sends no longer wait for anyone.
  for (int i = 0; i < 200; ++i) sender.send(agent_event::Text{"x"});
  EXPECT_TRUE(channel->closed());
}

}  // namespace
}  // namespace tandri
