/*
 * Forwards the clock and timer-period calls through one table of function pointers that starts out
 * holding the steady-clock functions below; installTimeSource swaps the table and returns the old
 * one, so a test can put its own clock in and restore the real one afterwards.
 */
#include "platform/core/clock.h"

#include <cerrno>
#include <chrono>
#include <ctime>

namespace platform {
namespace {

using Steady = std::chrono::steady_clock;

std::uint32_t systemMilliseconds() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch());
  // Going through uint64_t and keeping the low 32 bits is what makes the value wrap modulo 2^32,
  // about every 49.7 days.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms.count()));
}

// Grants every period of 1 ms or more and refuses only 0.
bool systemBeginTimerPeriod(std::uint32_t ms) { return ms >= 1; }

std::int64_t systemCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

// The counter counts nanoseconds, so it ticks 10^9 times a second.
std::int64_t systemCounterFrequency() { return 1000000000; }

TimeSource current = {systemMilliseconds, systemBeginTimerPeriod, systemCounter, systemCounterFrequency};

}  // namespace

std::uint32_t milliseconds() { return current.milliseconds(); }
bool beginTimerPeriod(std::uint32_t ms) { return current.beginTimerPeriod(ms); }
std::int64_t counter() { return current.counter(); }
std::int64_t counterFrequency() { return current.counterFrequency(); }

void sleepMilliseconds(std::uint32_t ms) {
  // The milliseconds are split into seconds and nanoseconds, for example 2500 ms into {2,
  // 500000000}.
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // On a signal, nanosleep writes the time still left into `left`, so the retry sleeps only the
  // rest and not the whole span again.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

TimeSource systemTimeSource() {
  return {systemMilliseconds, systemBeginTimerPeriod, systemCounter, systemCounterFrequency};
}

TimeSource installTimeSource(const TimeSource& source) {
  const TimeSource previous = current;
  current = source;
  return previous;
}

}  // namespace platform
