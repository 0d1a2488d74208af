#include "midi/driver/midi_driver_win32.h"

#include "platform/core/clock.h"

namespace tonvera {

MIDIDriverWin32::MIDIDriverWin32(int32_t queue_size) : MIDIDriver(queue_size) {}

MIDIDriverWin32::~MIDIDriverWin32() {
  StopTimer();
  CloseInputDevice();
  CloseOutputDevice();
}

bool MIDIDriverWin32::HardwareMsgOut(const MIDITimedDataMsg& msg) {
  if (!out_open) return false;
  if (!msg.IsChannelMsg()) return true;
  // A data byte of 0x80 or more can never be sent; dropped, so that it does not hold up
  // the queue behind it for good.
  if (msg.byte1 > 0x7F || (msg.GetLength() == 3 && msg.byte2 > 0x7F)) return true;
  const uint32_t packed = static_cast<uint32_t>(msg.status) | static_cast<uint32_t>(msg.byte1) << 8 |
                          static_cast<uint32_t>(msg.byte2) << 16;
  return platform::midi::sendShortMessage(out_handle, packed);
}

bool MIDIDriverWin32::OpenOutputDevice(int32_t device_id) {
  // Under the lock: the timer thread reads the output state in HardwareMsgOut.
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (out_open) return true;
  platform::midi::OutputHandle h = platform::midi::kNoHandle;
  if (!platform::midi::openOutput(device_id, h)) return false;
  out_handle = h;
  out_open = true;
  return true;
}

bool MIDIDriverWin32::OpenInputDevice(int32_t device_id) {
  if (in_open) return true;
  platform::midi::InputHandle h = platform::midi::kNoHandle;
  if (!platform::midi::openInput(device_id, &MIDIDriverWin32::InputCallback, this, h)) return false;
  if (!platform::midi::startInput(h)) {
    platform::midi::closeInput(h);
    return false;
  }
  in_handle = h;
  in_open = true;
  return true;
}

void MIDIDriverWin32::CloseOutputDevice() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (!out_open) return;
  platform::midi::closeOutput(out_handle);
  out_handle = platform::midi::kNoHandle;
  out_open = false;
  ResetQueues();
}

void MIDIDriverWin32::CloseInputDevice() {
  if (!in_open) return;
  platform::midi::stopInput(in_handle);
  // Refused only from inside the input's own callback; the input then stays open.
  if (!platform::midi::closeInput(in_handle)) return;
  in_handle = platform::midi::kNoHandle;
  in_open = false;
}

void MIDIDriverWin32::ResetOutputDevice() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (out_open) platform::midi::resetOutput(out_handle);
}

bool MIDIDriverWin32::StartTimer(int32_t period_ms) {
  if (timer_open) return true;
  const platform::timer::TimerCaps caps = platform::timer::timerCaps();
  uint32_t res = period_ms < 0 ? 0u : static_cast<uint32_t>(period_ms);
  if (res < caps.periodMin) res = caps.periodMin;
  if (res > caps.periodMax) res = caps.periodMax;
  timer_resolution = res;
  platform::beginTimerPeriod(timer_resolution);
  // The period itself is passed unclamped: a period the timer does not accept is refused.
  timer_open = period_ms > 0 &&
               timer.start(static_cast<uint32_t>(period_ms), &MIDIDriverWin32::TimerCallback, this);
  return timer_open;
}

void MIDIDriverWin32::StopTimer() {
  if (!timer_open) return;
  timer.stop();
  timer_open = false;
}

void MIDIDriverWin32::InputCallback(uint32_t message, uint32_t /*time_ms*/, void* context) {
  MIDIDriverWin32* driver = static_cast<MIDIDriverWin32*>(context);
  MIDITimedDataMsg msg;
  msg.status = static_cast<uint8_t>(message & 0xFF);
  msg.byte1 = static_cast<uint8_t>((message >> 8) & 0xFF);
  msg.byte2 = static_cast<uint8_t>((message >> 16) & 0xFF);
  // Stamped with the clock the timer ticks carry, not the input's own start-relative time.
  msg.SetTime(platform::milliseconds());
  driver->HardwareMsgIn(msg);
}

void MIDIDriverWin32::TimerCallback(uint32_t time_ms, void* context) {
  static_cast<MIDIDriverWin32*>(context)->TimeTick(time_ms);
}

}  // namespace tonvera
