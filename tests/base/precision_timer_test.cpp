/*
 * Tests PrecisionTimer against a scripted clock installed through platform::installTimeSource.
 * msNow, countNow and frequency return globals that the test sets, and grant records each period
 * request and accepts any period of at least finestPeriod. The fixture resets these globals and
 * the shared acceptedPeriod before installing its source, and puts the previous source back
 * afterwards. Kind 1 asks for a millisecond period; kind 2 uses the counter when its frequency is
 * nonzero and otherwise falls back to milliseconds; other kinds request nothing.
 */
#include "base/precision_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/clock.h"

namespace {

// A scripted clock: the test sets the readings and the finest granted period.
std::uint32_t fakeMs = 0;
std::int64_t fakeCount = 0;
std::int64_t fakeFrequency = 0;
std::uint32_t finestPeriod = 1;  // 0: no period is ever granted
std::vector<std::uint32_t> periodRequests;

std::uint32_t msNow() { return fakeMs; }
std::int64_t countNow() { return fakeCount; }
std::int64_t frequency() { return fakeFrequency; }
bool grant(std::uint32_t ms) {
  periodRequests.push_back(ms);
  return finestPeriod != 0 && ms >= finestPeriod;
}

class Timer : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeMs = 1000;
    fakeCount = 0;
    fakeFrequency = 0;
    finestPeriod = 1;
    periodRequests.clear();
    // acceptedPeriod is shared by every timer, so each test starts it at 0.
    acceptedPeriod = 0;
    previous_ = platform::installTimeSource({msNow, grant, countNow, frequency});
  }
  void TearDown() override { platform::installTimeSource(previous_); }
  platform::TimeSource previous_{};
};

TEST_F(Timer, MillisecondKindTakesTheFinestGrantedPeriod) {
  struct Case {
    std::uint32_t finest;
    bool result;
    double resolution;
    std::uint32_t accepted;
  };
  // A finest period of 1 gives true and resolution 0.001. A finest period of 10 or 100 is granted,
  // but init returns false and the resolution is finest / 1000. With no grant, the resolution is
  // 0.01 and acceptedPeriod stays 0.
  const Case cases[] = {
      {1, true, 0.001, 1},
      {10, false, 0.01, 10},
      {100, false, 0.1, 100},
      {0, false, 0.01, 0},  // nothing granted: reported, period unchanged
  };
  for (const auto& c : cases) {
    finestPeriod = c.finest;
    acceptedPeriod = 0;
    PrecisionTimer t(0);
    EXPECT_EQ(t.init(1), c.result) << c.finest;
    EXPECT_DOUBLE_EQ(t.resolution, c.resolution) << c.finest;
    EXPECT_EQ(acceptedPeriod, c.accepted) << c.finest;
    EXPECT_FALSE(t.usePerformanceCounter);
  }
}

TEST_F(Timer, NoGrantKeepsAnEarlierPeriodButReportsFailure) {
  PrecisionTimer first(1);
  ASSERT_EQ(acceptedPeriod, 1u);
  // first holds period 1; the refused request from second keeps that period, so second's
  // resolution is 0.001.
  finestPeriod = 0;
  PrecisionTimer second(0);
  EXPECT_FALSE(second.init(1));
  EXPECT_EQ(acceptedPeriod, 1u);
  EXPECT_DOUBLE_EQ(second.resolution, 0.001);
}

TEST_F(Timer, CounterKindAndItsFallback) {
  fakeFrequency = 1000000;
  fakeCount = 5000000;
  PrecisionTimer counter(0);
  EXPECT_TRUE(counter.init(2));
  EXPECT_TRUE(counter.usePerformanceCounter);
  EXPECT_DOUBLE_EQ(counter.resolution, 1e-6);
  // 5000000 counts at 1000000 per second give a start of 5.0 s, and no period is requested.
  EXPECT_DOUBLE_EQ(counter.startSeconds, 5.0);
  EXPECT_TRUE(periodRequests.empty());
  fakeCount += 250000;
  // 250000 counts later, the elapsed time is 250000 / 1000000 = 0.25 s.
  EXPECT_DOUBLE_EQ(counter.elapsed(), 0.25);
  fakeCount -= 500000;  // the counter seems to run backwards
  EXPECT_EQ(counter.elapsed(), 0.0);

  fakeFrequency = 0;  // no counter: the millisecond clock with a raised period
  PrecisionTimer fallback(0);
  EXPECT_FALSE(fallback.init(2));
  EXPECT_FALSE(fallback.usePerformanceCounter);
  // Without a counter, the first request is for 1 ms.
  EXPECT_EQ(periodRequests.front(), 1u);
  EXPECT_DOUBLE_EQ(fallback.resolution, 0.001);
  fakeMs += 40;
  EXPECT_DOUBLE_EQ(fallback.elapsed(), 0.04);
}

TEST_F(Timer, OtherKindsChangeNoSettingAndReadMilliseconds) {
  for (std::int32_t kind : {0, -1, 3}) {
    PrecisionTimer t(0);
    EXPECT_TRUE(t.init(kind));
    EXPECT_FALSE(t.usePerformanceCounter);
    EXPECT_DOUBLE_EQ(t.resolution, 0.01);
    // Kinds 0, -1 and 3 read the millisecond clock, so the start is fakeMs * 0.001 and the
    // resolution 0.01.
    EXPECT_DOUBLE_EQ(t.startSeconds, fakeMs * 0.001);
  }
  EXPECT_TRUE(periodRequests.empty());
}

TEST_F(Timer, MillisecondElapsedSurvivesTheWrapOfTheCount) {
  fakeMs = 0xFFFFFFFFu - 499;  // 500 ms before the wrap
  PrecisionTimer t(1);
  // 4294966796 + 1500 wraps to 1000, and the unsigned difference from the start is still 1500 ms.
  fakeMs += 1500;              // wraps to 1000
  EXPECT_DOUBLE_EQ(t.elapsed(), 1.5);
  t.restart();
  EXPECT_EQ(t.startMilliseconds, 1000u);
  fakeMs += 20;
  EXPECT_DOUBLE_EQ(t.elapsed(), 0.02);
}

TEST_F(Timer, ReadingsSetTheStartOnlyWhenAsked) {
  PrecisionTimer t(1);
  fakeMs = 5000;
  // readMilliseconds returns the reading itself in seconds, 5000 ms as 5.0, not the time since the
  // start.
  EXPECT_DOUBLE_EQ(t.readMilliseconds(false), 5.0);
  EXPECT_EQ(t.startMilliseconds, 1000u);
  EXPECT_DOUBLE_EQ(t.readMilliseconds(true), 5.0);
  EXPECT_EQ(t.startMilliseconds, 5000u);
  EXPECT_EQ(t.readCounter(true), 0.0);  // no counter in use
}

// Uses the real clock: the fixture is not used here, so no scripted source is installed.
TEST(RealTimer, MeasuresASleep) {
  PrecisionTimer ms(1);
  PrecisionTimer counter(2);
  EXPECT_TRUE(counter.usePerformanceCounter);
  platform::sleepMilliseconds(30);
  EXPECT_GE(ms.elapsed(), 0.029);
  EXPECT_GE(counter.elapsed(), 0.029);
}

// A stand-in for the dialog layer's queue: (window, id) pairs.
std::vector<std::pair<platform::WindowHandle, std::uint32_t>> queue;

// Removes and counts matching pairs; erase returns the next element, so the loop continues without
// skipping one.
std::int32_t drainQueue(platform::WindowHandle window, std::uint32_t id) {
  std::int32_t removed = 0;
  for (auto it = queue.begin(); it != queue.end();) {
    if (it->first == window && it->second == id) {
      it = queue.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

TEST(DrainMessages, RemovesOnlyTheGivenKindForTheGivenWindow) {
  int a = 0, b = 0;
  EXPECT_EQ(drainMessages(&a, 0x113), 0);  // no dialog layer: nothing queued
  platform::installDrainHook(drainQueue);
  queue = {{&a, 0x113}, {&b, 0x113}, {&a, 0x100}, {&a, 0x113}};
  // Two of the four entries match &a with 0x113; the &b entry and the 0x100 entry stay.
  EXPECT_EQ(drainMessages(&a, 0x113), 2);
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(drainMessages(&a, 0x113), 0);
  // Removes the hook so later tests see no dialog layer.
  platform::installDrainHook(nullptr);
}

}  // namespace
