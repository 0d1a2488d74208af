/*
 * Implements the stopwatch. init chooses the clock: either the millisecond clock with a requested
 * timer period, or the high-resolution counter. restart records the start reading for that clock,
 * and elapsed subtracts it from a fresh reading. The granted period is kept in the shared
 * acceptedPeriod, so a timer that gets no grant still takes its resolution from a period granted
 * to an earlier one.
 */
#include "base/precision_timer.h"

#include "platform/core/clock.h"

std::uint32_t acceptedPeriod = 0;

PrecisionTimer::PrecisionTimer(std::int32_t kind) { init(kind); }

bool PrecisionTimer::init(std::int32_t kind) {
  secondsPerTick = 0.001;
  usePerformanceCounter = false;
  resolution = 0.01;
  bool result = true;
  bool millisecondPeriod = kind == 1;
  if (kind == 2) {
    if (!detectPerformanceCounter()) {
      result = false;
      millisecondPeriod = true;
    }
  }
  if (millisecondPeriod) {
    secondsPerTick = 0.001;
    bool granted = false;
    // Asks for 1 ms first, then coarser periods up to 100 ms, and stops at the first grant; e.g.
    // with 1 and 2 refused and 3 granted, resolution becomes 0.003 s and kind 1 returns false.
    for (std::uint32_t period = 1; period <= 100 && !granted; ++period) {
      if (platform::beginTimerPeriod(period)) {
        acceptedPeriod = period;
        granted = true;
      }
    }
    if (acceptedPeriod > 0) resolution = acceptedPeriod * 0.001;
    if (!granted || (kind == 1 && acceptedPeriod > 1)) result = false;
  }
  restart();
  return result;
}

bool PrecisionTimer::detectPerformanceCounter() {
  usePerformanceCounter = false;
  const std::int64_t frequency = platform::counterFrequency();
  if (frequency <= 0) return false;
  usePerformanceCounter = true;
  secondsPerTick = 1.0 / static_cast<double>(frequency);
  resolution = secondsPerTick;
  return true;
}

double PrecisionTimer::readMilliseconds(bool setStart) {
  const std::uint32_t t = platform::milliseconds();
  if (setStart) startMilliseconds = t;
  return t * secondsPerTick;
}

double PrecisionTimer::readCounter(bool setStart) {
  // Without a counter no reading is taken and startCounter is left as it was.
  if (!usePerformanceCounter) return 0.0;
  const std::int64_t c = readPerformanceCounter();
  if (setStart) startCounter = c;
  return static_cast<double>(c) * secondsPerTick;
}

// The start is taken from the same clock that elapsed will read, so the two readings are
// comparable.
void PrecisionTimer::restart() { startSeconds = usePerformanceCounter ? readCounter(true) : readMilliseconds(true); }

double PrecisionTimer::elapsed() const {
  double seconds;
  if (usePerformanceCounter) {
    // Wrapping difference: a counter far from zero cannot overflow it.
    const auto ticks = static_cast<std::int64_t>(static_cast<std::uint64_t>(readPerformanceCounter()) -
                                                 static_cast<std::uint64_t>(startCounter));
    seconds = static_cast<double>(ticks) * secondsPerTick;
  } else {
    // The unsigned subtraction wraps: a start of 4294967290 and a reading of 5 give 11 ms.
    const std::uint32_t ms = platform::milliseconds() - startMilliseconds;
    seconds = ms * secondsPerTick;
  }
  // A negative counter difference is reported as 0.
  return seconds < 0.0 ? 0.0 : seconds;
}

std::int64_t PrecisionTimer::readPerformanceCounter() { return platform::counter(); }

std::int32_t drainMessages(platform::WindowHandle window, std::uint32_t messageId) {
  return platform::drainPendingMessages(window, messageId);
}
