// The periodic timer thread: ticks, stopping while a tick runs, stopping from inside a tick.
#include "platform/timer/periodic_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using platform::timer::PeriodicTimer;
using namespace std::chrono_literals;

struct Counter {
  std::atomic<int> ticks{0};
  std::atomic<bool> inTick{false};
  std::atomic<bool> overlapped{false};
  std::chrono::milliseconds work{0};
  PeriodicTimer* stopFromTick = nullptr;
  static void tick(std::uint32_t, void* context) {
    auto* c = static_cast<Counter*>(context);
    if (c->inTick.exchange(true)) c->overlapped = true;
    std::this_thread::sleep_for(c->work);
    ++c->ticks;
    if (c->stopFromTick != nullptr) c->stopFromTick->stop();
    c->inTick = false;
  }
};

TEST(PeriodicTimerTest, TicksUntilStoppedAndRefusesBadStarts) {
  Counter c;
  PeriodicTimer t;
  EXPECT_FALSE(t.start(0, Counter::tick, &c));
  EXPECT_FALSE(t.start(10, nullptr, &c));
  ASSERT_TRUE(t.start(5, Counter::tick, &c));
  EXPECT_TRUE(t.running());
  EXPECT_FALSE(t.start(5, Counter::tick, &c)) << "already running";
  std::this_thread::sleep_for(200ms);
  t.stop();
  const int seen = c.ticks;
  EXPECT_GT(seen, 5);   // loose: 40 expected, machines are busy
  EXPECT_LE(seen, 41);  // absolute deadlines never run ahead
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(c.ticks, seen) << "no tick after stop()";
  EXPECT_FALSE(t.running());
  ASSERT_TRUE(t.start(5, Counter::tick, &c)) << "restart";
  t.stop();
}

TEST(PeriodicTimerTest, StopWaitsForTheTickInProgressAndLateTicksAreSkipped) {
  Counter c;
  c.work = 30ms;  // each tick takes three periods
  PeriodicTimer t;
  ASSERT_TRUE(t.start(10, Counter::tick, &c));
  std::this_thread::sleep_for(165ms);
  t.stop();
  EXPECT_FALSE(c.inTick) << "stop() returned while a tick ran";
  EXPECT_FALSE(c.overlapped);
  EXPECT_LE(c.ticks, 6) << "missed deadlines are skipped, not run in a burst";
}

TEST(PeriodicTimerTest, StopFromInsideATickDoesNotWaitOnItself) {
  Counter c;
  PeriodicTimer t;
  c.stopFromTick = &t;
  ASSERT_TRUE(t.start(2, Counter::tick, &c));
  for (int i = 0; i < 200 && t.running(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(t.running());
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(c.ticks, 1);
  c.stopFromTick = nullptr;
  ASSERT_TRUE(t.start(2, Counter::tick, &c)) << "a self-stopped timer starts again";
  t.stop();
}

}  // namespace
