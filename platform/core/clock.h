#pragma once
// Clocks and sleeping.
//
// The functions go through a replaceable table (TimeSource) so that tests can
// drive timers with a clock that wraps, runs backwards or refuses a period.
#include <cstdint>

namespace platform {

// Milliseconds of a monotonic clock, wrapping modulo 2^32.
std::uint32_t milliseconds();

// Asks for a timer period of `ms` milliseconds; true when it is granted.
// Linux timers are fine-grained, so every period from 1 ms up is granted.
bool beginTimerPeriod(std::uint32_t ms);

// A high-resolution monotonic counter and its ticks per second
// (a frequency of 0 or less: no counter).
std::int64_t counter();
std::int64_t counterFrequency();

// Sleeps for at least `ms` milliseconds.
void sleepMilliseconds(std::uint32_t ms);

struct TimeSource {
  std::uint32_t (*milliseconds)();
  bool (*beginTimerPeriod)(std::uint32_t ms);
  std::int64_t (*counter)();
  std::int64_t (*counterFrequency)();
};

// The real clocks of the machine.
TimeSource systemTimeSource();

// Installs another time source (for tests) and returns the previous one.
// Not thread-safe: install before any timer runs.
TimeSource installTimeSource(const TimeSource& source);

}  // namespace platform
