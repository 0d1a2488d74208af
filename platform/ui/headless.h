#pragma once
// Driving the dialog layer without a person: what tests and scripted
// whole-program runs use.
//
// The user actions below act as a person would, on either backend: they
// change the control (checks flip, lists select, sliders move) and queue the
// notifications of window.h, which the program's loop then dispatches. They
// do nothing (and return false) for an absent, disabled or hidden control or
// a hidden dialog.
//
// Environment (read by initialize(), message_loop.h):
//   AMBITONE_UI=headless     the headless backend even with a display
//   AMBITONE_UI_SCRIPT=path  run the program from a script (below)
//   AMBITONE_UI_DUMP=path    write the state of every control at the end of
//                            the loop and at each "dump" action
//
// Script: one action per line; blank lines and lines starting with '#' are
// skipped. When the queue is empty, getMessage runs the next action. A
// control is named by its id, or by "D:ID" for the dialog created D-th
// (0-based); by default the first visible dialog that has the id.
//   click ID            a click (buttons, check boxes, radio buttons)
//   key down NAME       key down to the active dialog (repeats while held)
//   key up NAME         key up
//   select ID INDEX     a drop-down list choice
//   type ID TEXT        focus ID, then key down / key up for each character
//                       of TEXT (the rest of the line, UTF-8)
//   slide ID POS        a trackbar drag, or an up-down stepped to POS
//   wait MS             let MS milliseconds of real time pass, handling
//                       messages and timer ticks meanwhile
//   answer-file PATH    the answer of the next file dialog (no PATH: cancel)
//   dump                write the state now
// Key names: Ctrl, Shift, Alt, Insert, Delete, Esc, Tab, Enter, Space,
// Backspace, Left, Right, Up, Down, Home, End, PageUp, PageDown, F1..F12,
// Num0..Num9, 0..9, A..Z.
// After the last action the main dialog (the first created) gets the command
// kCancelId, as its close box would send; once the queue is empty after that,
// getMessage returns false even when the program posted no kQuit.
//
// State dump (UTF-8): for each message box and file dialog so far one line
//   message "caption" "text"
//   file-dialog open|save "title" folder="..." answer="..."
// then per dialog a line
//   dialog D "caption" visible=0|1
// and per control, in layout order (up-downs after them),
//   D ID kind text="..." check=N sel=N pos=N enabled=0|1 visible=0|1
// where kind is button, check, radio, static, edit, combo, trackbar, updown
// or group; sel is -1 for kinds other than combo; texts escape '"' and '\' with
// a backslash and a line break as \n. Snapshots are appended to the file,
// each beginning with "[dump N]" (or "[final]" for the end of the loop); the
// file is emptied when the first snapshot of the run is written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/window.h"

namespace platform::ui::headless {

// True when the headless backend is in use.
bool active();

bool click(Control control);
// The close box of a dialog: kCommand kCancelId.
bool closeBox(Window dialog);
bool select(Control comboBox, int index);
// Trackbar: moves to pos (clamped) and notifies. Up-down: steps towards pos
// as its arrows would, writing the buddy and notifying once.
bool slide(Control control, int pos);
// Key messages to the active dialog (the one last shown or clicked).
void keyDown(int virtualKey, char16_t character = 0);
void keyUp(int virtualKey);
// Focuses the control at once, then queues a key down and key up for each
// character (handle them before focusing another control).
bool type(Control control, std::u16string_view text);
Window activeDialog();

// Answers of the next file dialogs, first in first out (cancel when none).
void answerFile(const std::u16string& path);
void answerFileCancel();

struct MessageBoxRecord {
  Window owner;
  std::u16string caption;
  std::u16string text;
};
struct FileDialogRecord {
  bool save = false;
  std::u16string title;
  std::u16string defaultExtension;
  std::u16string initialFolder;
  std::u16string initialName;
  std::u16string answer;  // the path returned; empty when cancelled
};
std::vector<MessageBoxRecord> messageBoxes();
std::vector<FileDialogRecord> fileDialogs();

// The clock of window timers. Real time by default; with the virtual clock,
// time moves only by advanceClock.
void useVirtualClock(bool on);
void advanceClock(std::uint32_t ms);
std::uint64_t clockMs();

// Dispatches every pending message (due timer ticks included) without
// waiting; returns how many were dispatched.
int pump();

// Runs script text (the format above) instead of AMBITONE_UI_SCRIPT.
void setScript(const std::string& text);

// The state dump of every dialog (the format above, without the [..] line).
std::string dumpState();
// Writes a snapshot to the dump file now (no-op when there is none).
void writeDump(const char* label);
// Replaces AMBITONE_UI_DUMP (empty: no dump file); the next snapshot empties the file.
void setDumpFile(const std::string& path);

// All dialogs in creation order (destroyed ones left out).
std::vector<Window> dialogs();

// Destroys every dialog and forgets queued messages, timers, answers, records
// and the script; the clock goes back to real time. For test set-up.
void reset();

}  // namespace platform::ui::headless
