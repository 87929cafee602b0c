#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/clock.h"
#include "platform/runtime.h"
#include "support/thread_limit.h"

namespace tandri {
namespace {

TEST(Channel, DeliversInOrderAndEndsAfterClose) {
  Channel<int> channel(2);
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) channel.send(i);
    channel.close();
  });
  int expected = 0;
  while (auto item = channel.receive()) EXPECT_EQ(*item, expected++);
  EXPECT_EQ(expected, 100);
  producer.join();
  EXPECT_FALSE(channel.send(1));
}

TEST(Spawn, LongJobsDoNotStarveShortOnes) {
  std::atomic<bool> release{false};
  for (int i = 0; i < 8; ++i)
    EXPECT_TRUE(spawn([&] {
                  while (!release) std::this_thread::yield();
                }).ok());
  std::atomic<bool> short_ran{false};
  EXPECT_TRUE(spawn([&] { short_ran = true; }).ok());
  while (!short_ran) std::this_thread::yield();
  release = true;
  wait_for_spawned_jobs();
}

// Jobs handed over back to back while threads sit idle: each must start at once, not wait
// behind another job for a thread that an earlier hand-over already claimed.
TEST(Spawn, JobsHandedOverTogetherAllStart) {
  for (int round = 0; round < 20; ++round) {
    // Leave some threads idle, then hand over more jobs than there are idle threads.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(spawn([] {}).ok());
    wait_for_spawned_jobs();

    constexpr int kJobs = 12;
    std::mutex mutex;
    std::condition_variable all_started;
    int started = 0;
    bool stranded = false;
    for (int i = 0; i < kJobs; ++i) {
      auto spawned = spawn([&] {
        std::unique_lock lock(mutex);
        ++started;
        all_started.notify_all();
        // Every job waits until all have started: one left in the queue strands them all.
        if (!all_started.wait_for(lock, std::chrono::seconds(20), [&] { return started == kJobs; }))
          stranded = true;
      });
      EXPECT_TRUE(spawned.ok());
    }
    wait_for_spawned_jobs();
    ASSERT_FALSE(stranded) << "round " << round;
  }
}

// At the thread limit a job that finds no idle worker is refused at once and dropped unrun,
// rather than left waiting for a busy worker (which may be the very job that waits for it).
TEST(Spawn, AJobThatGetsNoThreadIsRefusedUnrun) {
  if (!testing::thread_limit_binds(0)) GTEST_SKIP() << "no process limit binds here";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto refused = [] {
    std::atomic<bool> ran{false};
    const auto spawned = spawn([&] { ran = true; });
    const auto joinable = spawn_joinable([&] { ran = true; });
    wait_for_spawned_jobs();
    return fmt::format("{} / {} / ran: {}", spawned ? "started" : spawned.error(),
                       joinable ? "started" : joinable.error(), ran.load());
  };
  EXPECT_EXIT(testing::finish_with_spare_threads(
                  0, refused,
                  "Resource temporarily unavailable / Resource temporarily unavailable / ran: "
                  "false"),
              ::testing::ExitedWithCode(0), "");
}

TEST(FairRwLock, WritersAndReadersExclude) {
  FairRwLock lock;
  int value = 0;
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        std::unique_lock writer(lock);
        int before = value;
        value = before + 1;
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        std::shared_lock reader(lock);
        int a = value;
        int b = value;
        if (a != b) torn = true;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(value, 8000);
  EXPECT_FALSE(torn);
}

TEST(Clock, Rfc3339Fractions) {
  using namespace std::chrono;
  const auto base = sys_days{year{2026} / 12 / 17} + hours{4} + minutes{5} + seconds{6};
  EXPECT_EQ(format_rfc3339(time_point_cast<system_clock::duration>(base)),
            "2026-12-17T04:05:06+00:00");
  EXPECT_EQ(format_rfc3339(time_point_cast<system_clock::duration>(base + milliseconds{120})),
            "2026-12-17T04:05:06.120+00:00");
  EXPECT_EQ(format_rfc3339(time_point_cast<system_clock::duration>(base + nanoseconds{123456700})),
            "2026-12-17T04:05:06.123456700+00:00");
  EXPECT_EQ(format_rfc3339(time_point_cast<system_clock::duration>(base + microseconds{5})),
            "2026-12-17T04:05:06.000005+00:00");
}

}  // namespace
}  // namespace tandri
