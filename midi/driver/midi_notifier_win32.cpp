/*
 * Forwards each sequencer event to a window by posting a message, so a notify made on the driver's
 * timer thread does not wait for the window to handle it.
 */
#include "midi/driver/midi_notifier_win32.h"

#include "platform/ui/message_loop.h"

namespace tonvera {

MIDISequencerGUIEventNotifierWin32::MIDISequencerGUIEventNotifierWin32(platform::ui::Window w, uint32_t m,
                                                                       uint64_t wp)
    : hwnd(w), msg(m), wparam(wp), enable(true) {}

void MIDISequencerGUIEventNotifierWin32::Notify(const MIDISequencer* /*seq*/, MIDISequencerGUIEvent e) {
  // A disabled notifier drops the event; the atomic flag lets another thread switch it while ticks
  // run.
  if (!enable.load()) return;
  platform::ui::postMessage(hwnd, msg, wparam, static_cast<int64_t>(e.bits));
}

}  // namespace tonvera
