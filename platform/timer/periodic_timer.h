#pragma once
// A periodic timer on a thread of its own, for the real-time MIDI driver.
//
// Ticks follow absolute deadlines (start + n × period), so they do not drift;
// a tick that comes late is not made up for: the deadlines it missed are
// skipped rather than run in a burst. Each tick calls the callback with
// platform::milliseconds() (platform/core/clock.h).
#include <cstdint>
#include <memory>

namespace platform::timer {

// The periods a timer accepts, in milliseconds.
struct TimerCaps {
  std::uint32_t periodMin;
  std::uint32_t periodMax;
};
TimerCaps timerCaps();  // {1, 1000000}

class PeriodicTimer {
 public:
  using Callback = void (*)(std::uint32_t timeMs, void* context);

  PeriodicTimer() = default;
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;
  ~PeriodicTimer();  // stop()

  // Starts ticking every periodMs (first tick one period from now). False
  // when already running, when the period is outside timerCaps(), when the
  // callback is null or when no thread, or no memory for the timer, can be had.
  bool start(std::uint32_t periodMs, Callback callback, void* context);

  // Stops ticking. From another thread it waits until a tick in progress has
  // returned, so no tick runs after stop() returns. From inside a tick it
  // only ends the ticking (it never waits on itself).
  void stop();

  bool running() const;

  struct State;  // internal to the implementation

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::timer
