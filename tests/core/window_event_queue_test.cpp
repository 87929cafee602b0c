#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "commands/window_event_queue.h"

namespace tandri {
namespace {

using Pushed = WindowEventQueue::Pushed;

QueuedEvent ready(const std::string& payload) {
  return QueuedEvent::ready("e", payload);
}

// A text of `stream`; counts how often its payload is built.
QueuedEvent text(std::uint64_t stream, const std::string& content, std::atomic<int>* builds) {
  return QueuedEvent::replaceable("e", stream, [content, builds] {
    if (builds) ++*builds;
    return ordered_json(content);
  });
}

std::vector<std::string> payloads(const std::vector<QueuedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) out.push_back(event.payload_json());
  return out;
}

TEST(WindowEventQueue, OnlyTheNewestOfBackToBackTextsOfOneStreamIsDelivered) {
  std::atomic<int> builds{0};
  WindowEventQueue queue;
  queue.push(ready("1"));
  for (const char* content : {"a", "ab", "abc"}) queue.push(text(7, content, &builds));
  queue.push(ready("2"));  // ends the run of texts: "abc" keeps its place
  queue.push(text(7, "abcd", &builds));
  queue.push(text(8, "x", &builds));  // another stream's text is not a replacement
  queue.push(text(7, "abcde", &builds));
  queue.push(text(7, "abcdef", &builds));

  auto taken = queue.take_all();
  EXPECT_EQ(builds.load(), 0);  // nothing is built before delivery
  EXPECT_EQ(payloads(taken),
            (std::vector<std::string>{"1", R"("abc")", "2", R"("abcd")", R"("x")", R"("abcdef")"}));
  EXPECT_EQ(builds.load(), 4);  // only the delivered texts
  EXPECT_TRUE(queue.take_all().empty());
}

TEST(WindowEventQueue, EmittersWaitWhileTheQueueIsFullButTextsStillReplace) {
  WindowEventQueue queue(3);
  queue.push(ready("1"));
  queue.push(ready("2"));
  queue.push(text(1, "a", nullptr));
  // Full: a newer text of the same stream takes the last place without waiting.
  EXPECT_EQ(queue.push(text(1, "ab", nullptr)), Pushed::kQueued);

  auto blocked = std::async(std::launch::async, [&] { return queue.push(ready("3")); });
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // The deliverer's own thread never waits: its event goes in over the bound.
  EXPECT_EQ(queue.push(ready("own"), false), Pushed::kQueued);

  EXPECT_EQ(payloads(queue.take_all()), (std::vector<std::string>{"1", "2", R"("ab")", "own"}));
  EXPECT_EQ(blocked.get(), Pushed::kQueued);
  EXPECT_EQ(payloads(queue.take_all()), std::vector<std::string>{"3"});
}

TEST(WindowEventQueue, APushWakesTheDelivererOnlyWhenItWentIdle) {
  WindowEventQueue queue;
  EXPECT_EQ(queue.push(ready("1")), Pushed::kQueuedWakeReady);
  EXPECT_EQ(queue.push(ready("2")), Pushed::kQueued);
  EXPECT_EQ(queue.take_all().size(), 2u);
  // Still at work (its batch may be in flight): no second wake-up.
  EXPECT_EQ(queue.push(ready("3")), Pushed::kQueued);
  EXPECT_EQ(queue.take_all().size(), 1u);
  EXPECT_TRUE(queue.take_all().empty());  // now idle
  EXPECT_EQ(queue.push(ready("4")), Pushed::kQueuedWakeReady);
}

TEST(WindowEventQueue, ClosingRefusesNewEventsAndReleasesWaitingEmitters) {
  WindowEventQueue queue(1);
  queue.push(ready("1"));
  auto blocked = std::async(std::launch::async, [&] { return queue.push(ready("2")); });
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  queue.close();
  EXPECT_EQ(blocked.get(), Pushed::kDropped);
  EXPECT_EQ(queue.push(ready("3")), Pushed::kDropped);
  // What waited before the close can still be taken; then the queue reports its end.
  auto rest = queue.wait_and_take(std::chrono::milliseconds(0));
  ASSERT_TRUE(rest);
  EXPECT_EQ(payloads(*rest), std::vector<std::string>{"1"});
  EXPECT_FALSE(queue.wait_and_take(std::chrono::milliseconds(0)));
}

TEST(WindowEventQueue, WaitAndTakeAnswersEmptyWhenNothingCame) {
  WindowEventQueue queue;
  auto none = queue.wait_and_take(std::chrono::milliseconds(10));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.push(ready("1"));
  });
  auto some = queue.wait_and_take(std::chrono::seconds(10));
  later.join();
  ASSERT_TRUE(some);
  EXPECT_EQ(payloads(*some), std::vector<std::string>{"1"});
}

TEST(WindowEventQueue, StreamNumbersAreNeverReused) {
  auto first = new_event_stream();
  auto second = new_event_stream();
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace tandri
