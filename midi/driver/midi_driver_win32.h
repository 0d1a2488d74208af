#pragma once
// The driver on the platform's MIDI devices: one output device, one input device whose
// messages arrive on the platform's input thread, and a periodic timer whose ticks run the
// driver on the timer thread.

#include <cstdint>

#include "midi/driver/midi_driver.h"
#include "platform/midi/midi_devices.h"
#include "platform/timer/periodic_timer.h"

namespace tonvera {

class MIDIDriverWin32 : public MIDIDriver {
 public:
  explicit MIDIDriverWin32(int32_t queue_size);
  // Stops the timer before it closes the devices, so no tick reaches a half-destroyed driver.
  ~MIDIDriverWin32() override;

  // Channel messages go to the device; system, meta and service messages are dropped
  // (true). False when the output is closed or the device refuses the message.
  bool HardwareMsgOut(const MIDITimedDataMsg& msg) override;

  // A second open while a device is open does nothing and reports success.
  bool OpenOutputDevice(int32_t device_id);  // -1: the default output
  bool OpenInputDevice(int32_t device_id);
  // Closing the output also empties both queues and the note counts.
  void CloseOutputDevice();
  void CloseInputDevice();
  void ResetOutputDevice();

  // Ticks every period_ms milliseconds; false when the timer was refused.
  bool StartTimer(int32_t period_ms);
  void StopTimer();

  bool IsOutputOpen() const { return out_open; }
  bool IsInputOpen() const { return in_open; }
  bool IsTimerOpen() const { return timer_open; }
  uint32_t GetTimerResolution() const { return timer_resolution; }

 protected:
  static void InputCallback(uint32_t message, uint32_t time_ms, void* context);
  static void TimerCallback(uint32_t time_ms, void* context);

  platform::midi::InputHandle in_handle = platform::midi::kNoHandle;
  platform::midi::OutputHandle out_handle = platform::midi::kNoHandle;
  platform::timer::PeriodicTimer timer;
  uint32_t timer_resolution = 0;
  bool in_open = false;
  bool out_open = false;
  bool timer_open = false;
};

}  // namespace tonvera
