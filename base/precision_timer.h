#pragma once
// PrecisionTimer: a stopwatch in seconds, read from the millisecond clock (at
// the finest timer period granted between 1 and 100 ms) or from the
// high-resolution counter. drainMessages removes queued dialog messages.
#include <cstdint>

#include "platform/core/ui_hooks.h"

// The last timer period (ms) granted to any timer; 0 until one is granted.
extern std::uint32_t acceptedPeriod;

struct PrecisionTimer {
  bool usePerformanceCounter = false;
  std::int64_t startCounter = 0;
  std::uint32_t startMilliseconds = 0;
  double secondsPerTick = 0.001;
  double startSeconds = 0.0;
  double resolution = 0.01;

  // init(kind); the result is not used.
  explicit PrecisionTimer(std::int32_t kind);

  // Kind 1: the millisecond clock after asking for the finest period from
  // 1 ms up; false when the finest grant is coarser than 1 ms or no period was
  // granted at all. Kind 2: the high-resolution counter; without one, false
  // and the kind 1 clock instead. Any other kind: the millisecond clock at
  // whatever period the system runs, no setting changed. Takes the start.
  bool init(std::int32_t kind);

  bool detectPerformanceCounter();
  double readMilliseconds(bool setStart);
  double readCounter(bool setStart);
  void restart();
  // Seconds since the start, never negative. The millisecond clock is read
  // modulo 2^32, so one wrap of the count between start and now is harmless.
  double elapsed() const;
  static std::int64_t readPerformanceCounter();
};

// Removes every pending message `messageId` for `window` from the dialog
// layer's queue without dispatching it; returns how many were removed.
std::int32_t drainMessages(platform::WindowHandle window, std::uint32_t messageId);
