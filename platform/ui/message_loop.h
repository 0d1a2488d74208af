#pragma once
// The message queue and loop of the dialog thread.
//
// A program creates its dialogs, then runs
//     Message m;
//     while (getMessage(m)) { ...hot keys...; dispatchMessage(m); }
// or hands each message to isDialogMessage first when keys should reach the
// focused control (Tab, typing into an edit, Esc).
//
// Message types carry the numbers of the original platform, so code below the
// dialog layer (platform::drainPendingMessages) can name them by value.
//
// Key messages (kKeyDown, kKeyUp) come to the loop whatever control has the
// focus. Dispatched, a key down moves a focused trackbar (arrows, page keys,
// Home, End) or steps the up-down of a focused buddy edit (Up, Down), with the
// usual notification; the dialog procedure never gets key messages.
// Characters reach an edit only through isDialogMessage.
//
// Window timers: setTimer makes the loop produce one kTimer message for the
// dialog each time the period has passed and the queue has nothing else to
// give; at most one tick per timer is ever pending, and a late timer does not
// catch up.
#include <cstdint>

#include "platform/ui/window.h"

namespace platform::ui {

inline constexpr std::uint32_t kQuit = 0x0012;
inline constexpr std::uint32_t kKeyDown = 0x0100;
inline constexpr std::uint32_t kKeyUp = 0x0101;
inline constexpr std::uint32_t kInitDialog = 0x0110;
inline constexpr std::uint32_t kCommand = 0x0111;
inline constexpr std::uint32_t kTimer = 0x0113;
inline constexpr std::uint32_t kHScroll = 0x0114;
inline constexpr std::uint32_t kVScroll = 0x0115;
// First number of the program's own messages (kUser, kUser + 1, ...).
inline constexpr std::uint32_t kUser = 0x0400;

// kCommand notification codes (Message::code).
inline constexpr int kClicked = 0;
inline constexpr int kSelChange = 1;
inline constexpr int kSelEndOk = 9;
inline constexpr int kEditChange = 0x0300;

// The command id of Esc (through isDialogMessage) and of the window's close box.
inline constexpr int kCancelId = 2;

// Scroll codes (Message::code of kHScroll / kVScroll).
inline constexpr int kScrollLineUp = 0;
inline constexpr int kScrollLineDown = 1;
inline constexpr int kScrollPageUp = 2;
inline constexpr int kScrollPageDown = 3;
inline constexpr int kScrollThumbPosition = 4;
inline constexpr int kScrollThumbTrack = 5;
inline constexpr int kScrollEnd = 8;

struct Message {
  Window window;  // the dialog it is for; absent for a thread message (kQuit)
  std::uint32_t type = 0;
  // kCommand, kHScroll, kVScroll: the control id; kTimer: the timer id;
  // kKeyDown, kKeyUp: the virtual-key code (keys.h).
  int id = 0;
  // kCommand: the notification code; kHScroll, kVScroll: the scroll code.
  int code = 0;
  // kKeyDown: the key was already down (an auto-repeat).
  bool repeat = false;
  // kKeyDown: the character the key types (0: none).
  char16_t character = 0;
  // The values given to postMessage (for kCommand also id | code << 16).
  std::uint64_t wparam = 0;
  std::int64_t lparam = 0;
};

// Chooses the backend (windowed when a display is present and AMBITONE_UI is
// not "headless"; headless otherwise) and installs the message-box and drain
// hooks of platform/core. Called by every other function when needed; calling
// it first is optional. Returns true for the windowed backend.
bool initialize();
bool windowed();

// Waits for the next message; false when it is kQuit (the loop should end).
bool getMessage(Message& message);

// Takes the oldest message for `window` (absent: any) whose type lies in
// firstType..lastType (both 0: any type) without waiting; `remove` false
// leaves it queued. A due window timer counts as a pending kTimer message.
bool peekMessage(Message& message, Window window = {}, std::uint32_t firstType = 0, std::uint32_t lastType = 0,
                 bool remove = true);

// Removes every pending message of `type` for `window` without dispatching it
// (due timer ticks included); returns how many were removed.
int removeMessages(Window window, std::uint32_t type);

// Queues a message. Safe from any thread, never blocks on the dialog thread,
// and wakes a waiting getMessage. For kCommand, id and code are taken from
// wparam (id in the low 16 bits, code in the next 16). False only when the
// type is 0.
bool postMessage(Window window, std::uint32_t type, std::uint64_t wparam = 0, std::int64_t lparam = 0);
void postQuitMessage();

// Hands a message to its dialog's procedure and returns the procedure's
// result; key messages act as described above (true when a control moved);
// false for thread messages and absent dialogs.
bool dispatchMessage(const Message& message);

// The dialog manager. When the message belongs to `dialog` it is handled here
// and true returned: Tab / Shift+Tab move the focus between the enabled,
// visible controls in layout order; Esc sends kCommand kCancelId to the
// procedure; a key down with a character types it into the focused edit
// (unless read-only; digits only for kStyleNumber; Backspace deletes), which
// notifies kEditChange; any other message is dispatched. False when the
// message is not for `dialog`.
bool isDialogMessage(Window dialog, const Message& message);

// For a loop that does not hand keys to isDialogMessage: an Esc key down
// (auto-repeats too) sends kCommand kCancelId to the procedure of the dialog
// it is for, as the dialog manager does, and true is returned; any other
// message is left alone (false).
bool cancelOnEscape(const Message& message);

// Window timers of a dialog; setting an existing id restarts it. False when
// the dialog does not exist or the period is 0.
bool setTimer(Window dialog, int timerId, std::uint32_t periodMs);
void killTimer(Window dialog, int timerId);

}  // namespace platform::ui
