#pragma once
// A sequencer notifier that posts every event as a message to a dialog's queue.

#include <atomic>
#include <cstdint>

#include "midi/midi_notifier.h"
#include "platform/ui/window.h"

namespace tonvera {

class MIDISequencerGUIEventNotifierWin32 : public MIDISequencerGUIEventNotifier {
 public:
  // Posts (msg, wparam, event value as lparam) to hwnd; enabled from construction.
  MIDISequencerGUIEventNotifierWin32(platform::ui::Window hwnd, uint32_t msg, uint64_t wparam);

  // Callable from any thread (the driver's timer thread posts through it).
  void Notify(const MIDISequencer* seq, MIDISequencerGUIEvent e) override;
  bool GetEnable() const override { return enable.load(); }
  void SetEnable(bool f) override { enable.store(f); }

 private:
  platform::ui::Window hwnd;
  uint32_t msg;
  uint64_t wparam;
  std::atomic<bool> enable;
};

}  // namespace tonvera
