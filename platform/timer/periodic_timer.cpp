#include "platform/timer/periodic_timer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "platform/core/clock.h"
#include "platform/core/thread_start.h"

namespace platform::timer {

struct PeriodicTimer::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  std::thread::id tickThread;
  bool running = false;
  bool stopRequested = false;
  bool finished = true;
};

namespace {

using Clock = std::chrono::steady_clock;

void tickLoop(std::shared_ptr<PeriodicTimer::State> s, std::uint32_t periodMs, PeriodicTimer::Callback callback,
              void* context);

}  // namespace

TimerCaps timerCaps() { return {1, 1000000}; }

PeriodicTimer::~PeriodicTimer() {
  stop();
  if (!state_) return;
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (state_->thread.joinable()) {
    // Destroyed from inside its own tick: the thread ends by itself and keeps the state alive.
    state_->thread.detach();
  }
}

bool PeriodicTimer::start(std::uint32_t periodMs, Callback callback, void* context) {
  const TimerCaps caps = timerCaps();
  if (callback == nullptr || periodMs < caps.periodMin || periodMs > caps.periodMax) return false;
  if (!state_) {
    // No memory for the state is a failed start, as no thread is.
    try {
      state_ = std::make_shared<State>();
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.running) return false;
  if (s.thread.joinable()) {
    // A previous run stopped from inside its tick: its thread has ended or is ending.
    if (s.thread.get_id() == std::this_thread::get_id()) {
      s.thread.detach();
    } else {
      s.changed.wait(lock, [&] { return s.finished; });
      std::thread old = std::move(s.thread);
      lock.unlock();
      old.join();
      lock.lock();
      if (s.running) return false;
    }
  }
  s.running = true;
  s.stopRequested = false;
  s.finished = false;
  if (!startThread(s.thread, [state = state_, periodMs, callback, context] {
        tickLoop(state, periodMs, callback, context);
      })) {
    // No thread to be had (threads or memory exhausted): the timer is not running.
    s.running = false;
    s.finished = true;
    return false;
  }
  s.tickThread = s.thread.get_id();
  return true;
}

void PeriodicTimer::stop() {
  if (!state_) return;
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.stopRequested = true;
  s.running = false;
  s.changed.notify_all();
  if (s.tickThread == std::this_thread::get_id()) return;  // never wait on ourselves
  s.changed.wait(lock, [&] { return s.finished; });
  std::thread t = std::move(s.thread);
  lock.unlock();
  if (t.joinable()) t.join();
}

bool PeriodicTimer::running() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->running;
}

namespace {

void tickLoop(std::shared_ptr<PeriodicTimer::State> state, std::uint32_t periodMs, PeriodicTimer::Callback callback,
              void* context) {
  PeriodicTimer::State& s = *state;
  const auto period = std::chrono::milliseconds(periodMs);
  auto deadline = Clock::now() + period;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    if (s.changed.wait_until(lock, deadline, [&] { return s.stopRequested; })) break;
    lock.unlock();
    callback(platform::milliseconds(), context);
    lock.lock();
    if (s.stopRequested) break;
    deadline += period;
    const auto now = Clock::now();
    if (deadline <= now) {
      // Late: skip the deadlines already missed instead of ticking in a burst.
      const auto missed = (now - deadline) / period + 1;
      deadline += missed * period;
    }
  }
  s.finished = true;
  s.changed.notify_all();
}

}  // namespace
}  // namespace platform::timer
