// The system's clock: its ticks follow its sleeps, and a Stop ends its stoppable sleep at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "foundation/Clock.h"
#include "foundation/TickCount.h"

using namespace std::chrono_literals;

TEST(SystemClock, TicksFollowItsSleeps) {
  TClock& clock = SystemClock();
  const std::uint32_t start = clock.TickCount();
  EXPECT_NE(start, 0u);
  clock.Sleep(30);
  // Only a lower bound is checked, because a sleep may overrun.
  EXPECT_GE(TickDiff(start, clock.TickCount()), 30u);
}

TEST(SystemClock, AStopEndsTheStoppableSleepAtOnce) {
  std::mutex lock;
  std::condition_variable wake;
  bool stopped = false;
  std::atomic<bool> waiting{false};
  auto sleeper = std::async(std::launch::async, [&] {
    std::unique_lock<std::mutex> held(lock);
    waiting = true;
    // The ten minutes far exceed the 60 seconds waited below, so only the wake-up can end the
    // sleep in time. SleepUnless must release the lock while it waits, or the stop could not be
    // set.
    SystemClock().SleepUnless(held, wake, 600000, [&] { return stopped; });
    return stopped;
  });
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!waiting && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(waiting);
  {
    // Since waiting was set under this lock, getting it means the sleeper is already waiting, and
    // the notification cannot be missed.
    std::lock_guard<std::mutex> held(lock);
    stopped = true;
  }
  wake.notify_all();
  ASSERT_EQ(sleeper.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(sleeper.get());
}
