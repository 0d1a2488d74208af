/*
 * Checks the platform clock functions. The millisecond count and the high-resolution counter both
 * advance across a 20 ms sleep, yet never by more than a steady clock measured around it. Timer
 * periods of 1 and 100 ms are granted and 0 is refused. installTimeSource swaps in a TimeSource
 * whose milliseconds function replaces the system reading, and returns the previous source so it
 * can be put back.
 */
#include "platform/core/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(Clock, MillisecondsAndCounterAdvanceAcrossASleep) {
  const auto before = std::chrono::steady_clock::now();
  const std::uint32_t ms0 = platform::milliseconds();
  const std::int64_t c0 = platform::counter();
  platform::sleepMilliseconds(20);
  const std::uint32_t ms = platform::milliseconds() - ms0;  // modulo 2^32, like the clock
  const std::int64_t c = platform::counter() - c0;
  // However long the sleep took on a busy machine, neither clock ran ahead of real time.
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  // 19 rather than 20 leaves a millisecond for reads that fall at the edges of a tick.
  EXPECT_GE(ms, 19u);
  EXPECT_LE(ms, took * 1000 + 1);
  ASSERT_GT(platform::counterFrequency(), 0);
  const double seconds = static_cast<double>(c) / static_cast<double>(platform::counterFrequency());
  EXPECT_GE(seconds, 0.019);
  EXPECT_LE(seconds, took);
}

TEST(Clock, TimerPeriodsFromOneMillisecondAreGranted) {
  EXPECT_TRUE(platform::beginTimerPeriod(1));
  EXPECT_TRUE(platform::beginTimerPeriod(100));
  EXPECT_FALSE(platform::beginTimerPeriod(0));
}

std::uint32_t fixedMs() { return 42; }

TEST(Clock, AnInstalledTimeSourceReplacesTheSystemClocks) {
  // Starting from the system source keeps every other reading real, so only milliseconds is faked.
  platform::TimeSource fake = platform::systemTimeSource();
  fake.milliseconds = fixedMs;
  const platform::TimeSource previous = platform::installTimeSource(fake);
  EXPECT_EQ(platform::milliseconds(), 42u);
  platform::installTimeSource(previous);
  EXPECT_NE(platform::milliseconds(), 42u);
}

}  // namespace
