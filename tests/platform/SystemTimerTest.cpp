/*
 * Checks a periodic timer against the real clock: where its ticks run, that Stop ends them and
 * waits for a running one, and that a throwing tick does not end it. The callback and the test
 * share atomics, since they run on different threads.
 */
#include "platform/SystemTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platformtest {
namespace {

using namespace std::chrono_literals;

TEST(SystemTimerTest, TicksOnItsOwnThreadUntilStopped) {
  platform::SystemTimer timer;
  std::atomic<int> ticks{0};
  std::atomic<bool> otherThread{false};
  const auto self = std::this_thread::get_id();
  timer.Start(10ms, [&] {
    otherThread = std::this_thread::get_id() != self;
    ++ticks;
  });
  EXPECT_EQ(ticks.load(), 0);  // the first tick is one period away
  // Polls instead of sleeping a fixed time, so a slow machine only takes longer.
  while (ticks.load() < 3)
    std::this_thread::sleep_for(1ms);
  timer.Stop();
  const int stopped = ticks.load();
  // Four periods, enough for a tick that was missed by Stop to show.
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(ticks.load(), stopped);
  EXPECT_TRUE(otherThread.load());
  EXPECT_FALSE(timer.running());
}

TEST(SystemTimerTest, StopWaitsForARunningTickAndAThrowingTickGoesOn) {
  platform::SystemTimer timer;
  std::atomic<bool> inTick{false}, finished{false};
  std::atomic<int> ticks{0};
  timer.Start(5ms, [&] {
    // Only a later tick can set inTick, so the wait below ends only if the timer outlived this
    // exception.
    if (++ticks == 1) throw std::runtime_error("first tick fails");
    inTick = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  while (!inTick.load())
    std::this_thread::sleep_for(1ms);
  timer.Stop();
  EXPECT_TRUE(finished.load());  // Stop returned only after the running tick ended
  EXPECT_GE(ticks.load(), 2);
}

}  // namespace
}  // namespace platformtest
