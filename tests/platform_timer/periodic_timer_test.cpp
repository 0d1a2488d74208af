// The periodic timer thread: ticks, stopping while a tick runs, stopping from inside a tick.
#include "platform/timer/periodic_timer.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/address_space.h"
#include "tests/support/sanitized.h"

namespace {

using platform::timer::PeriodicTimer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Milliseconds since `start`.
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Waits until `done()` or 10 s have passed; the bound only ends a run whose
// timer never gets there, however busy the machine.
template <class Done>
void waitUntil(Done done) {
  const auto end = Clock::now() + 10s;
  while (!done() && Clock::now() < end) std::this_thread::sleep_for(1ms);
}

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
  const auto begun = Clock::now();
  ASSERT_TRUE(t.start(5, Counter::tick, &c));
  EXPECT_TRUE(t.running());
  EXPECT_FALSE(t.start(5, Counter::tick, &c)) << "already running";
  std::this_thread::sleep_for(200ms);
  waitUntil([&] { return c.ticks > 5; });  // a busy machine may run the timer late
  t.stop();
  const int seen = c.ticks;
  EXPECT_GT(seen, 5);
  // The deadlines lie 5 ms apart from the start, and none runs ahead of its time.
  EXPECT_LE(seen, msSince(begun) / 5 + 1);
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
  const auto begun = Clock::now();
  ASSERT_TRUE(t.start(10, Counter::tick, &c));
  std::this_thread::sleep_for(165ms);
  t.stop();
  const double took = msSince(begun);
  EXPECT_FALSE(c.inTick) << "stop() returned while a tick ran";
  EXPECT_FALSE(c.overlapped);
  // The first tick is due 10 ms after the start; a tick ends past the next two
  // deadlines, so the next one due is 40 ms after its own, however late either
  // ran (in a burst the missed ones would follow at once, 30 ms apart: 6 ticks
  // in the 165 ms, against 4).
  EXPECT_LE(c.ticks, (took - 10) / 40 + 1) << "missed deadlines are skipped, not run in a burst";
}

TEST(PeriodicTimerTest, StopFromInsideATickDoesNotWaitOnItself) {
  Counter c;
  PeriodicTimer t;
  c.stopFromTick = &t;
  ASSERT_TRUE(t.start(2, Counter::tick, &c));
  waitUntil([&] { return !t.running(); });
  EXPECT_FALSE(t.running());
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(c.ticks, 1);
  c.stopFromTick = nullptr;
  ASSERT_TRUE(t.start(2, Counter::tick, &c)) << "a self-stopped timer starts again";
  t.stop();
}

// A thread that cannot be started (here for want of address space for its stack) is a failed
// start: the timer stays stopped, stopping it returns at once, and it starts once a thread can be had.
TEST(PeriodicTimerTest, NoThreadToBeHadIsAFailedStart) {
#ifdef AMBITONE_SANITIZED
  GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#else
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(30);  // a timer left waiting for a thread that never ran ends the child
    const std::uint64_t mapped = mappedBytes();
    rlimit old{};
    getrlimit(RLIMIT_AS, &old);
    rlimit tight = old;
    // A megabyte above what the process holds: less than any thread's stack.
    tight.rlim_cur = static_cast<rlim_t>(mapped + (1 << 20));
    // Stacks larger than those the earlier tests' threads left for reuse, so a new one is mapped.
    pthread_attr_t defaults, large;
    pthread_getattr_default_np(&defaults);
    pthread_attr_init(&large);
    pthread_attr_setstacksize(&large, size_t{64} << 20);
    Counter c;
    PeriodicTimer t;
    if (mapped == 0 || pthread_setattr_default_np(&large) != 0 || setrlimit(RLIMIT_AS, &tight) != 0) _exit(8);
    const bool started = t.start(5, Counter::tick, &c);
    const bool running = t.running();
    t.stop();
    setrlimit(RLIMIT_AS, &old);
    pthread_setattr_default_np(&defaults);
    const bool restarted = t.start(5, Counter::tick, &c);
    t.stop();
    _exit((started ? 1 : 0) | (running ? 2 : 0) | (restarted ? 0 : 4));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  const int result = WEXITSTATUS(status);
  EXPECT_NE(result, 8) << "no address-space limit could be set";
  EXPECT_EQ(result & 1, 0) << "started without a thread";
  EXPECT_EQ(result & 2, 0) << "running without a thread";
  EXPECT_EQ(result & 4, 0) << "no start once a thread could be had";
#endif
}

}  // namespace
