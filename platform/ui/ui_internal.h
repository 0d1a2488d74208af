#pragma once
// Internal state of the dialog layer, shared by the core, the script runner
// and the backends. Not for use outside platform/ui.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/file_dialog.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace platform::ui::detail {

struct ControlState {
  ControlKind kind = ControlKind::StaticText;
  int id = 0;
  std::uint32_t style = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::u16string text;
  bool enabled = true;
  bool visible = true;
  bool readOnly = false;
  int check = 0;
  std::vector<std::u16string> items;
  int curSel = -1;
  int minimum = 0, maximum = 100, pos = 0, lineSize = 1, pageSize = 10;
  int buddyId = 0;  // up-down
  void* peer = nullptr;  // the backend's widget
};

struct TimerState {
  int id = 0;
  std::uint32_t period = 0;
  std::uint64_t due = 0;
};

struct DialogState {
  std::uint32_t serial = 0;
  int index = 0;  // creation order
  bool alive = true;
  std::u16string caption;
  int width = 0, height = 0;
  bool visible = false;
  std::shared_ptr<DialogProc> proc;
  std::vector<std::unique_ptr<ControlState>> controls;  // layout order, up-downs appended
  std::unordered_map<int, ControlState*> byId;
  int focusId = 0;
  std::vector<TimerState> timers;
  void* peer = nullptr;

  ControlState* find(int id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  }
};

// What differs between headless and windowed. The headless backend is the
// base class itself: state lives only in memory.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool windowed() const { return false; }
  virtual void dialogCreated(DialogState&) {}
  virtual void dialogDestroyed(DialogState&) {}
  virtual void dialogChanged(DialogState&) {}                 // caption, visibility
  virtual void controlAdded(DialogState&, ControlState&) {}   // a run-time up-down
  virtual void controlChanged(DialogState&, ControlState&) {} // any state of the control
  virtual void focusChanged(DialogState&) {}
  // Takes the toolkit's keyboard focus into DialogState::focusId.
  virtual void pullFocus(DialogState&) {}
  // Blocks until input arrives, the queue is woken, or the timeout passes
  // (negative: no timeout). Called without any lock held.
  virtual void waitEvents(double timeoutSeconds);
  // Handles pending input without blocking.
  virtual void pollEvents() {}
  // From any thread: ends a waitEvents.
  virtual void wake();
  virtual std::int32_t messageBox(Window owner, const std::u16string& text, const std::u16string& caption,
                                  std::uint32_t type);
  virtual bool fileDialog(bool save, const FileDialogOptions& options, std::u16string& path);
};

Backend& backend();
DialogState* findDialog(Window window);
DialogState* findDialog(std::uint32_t serial);
ControlState* findControl(const Control& control, DialogState** dialog = nullptr);
const std::vector<std::unique_ptr<DialogState>>& allDialogs();

// Queues a notification (a user action) for a dialog.
void queueCommand(DialogState& dialog, int id, int code);
void queueScroll(DialogState& dialog, ControlState& control, int code);
void queueKey(Window window, std::uint32_t type, int virtualKey, bool repeat, char16_t character);
// Calls the dialog procedure at once (nested notification).
bool callProc(DialogState& dialog, const Message& message);
void notifyNow(DialogState& dialog, int id, int code);

// Up-down helpers shared by the core and the script runner.
int upDownPos(DialogState& dialog, ControlState& upDown);
// Sets the position (clamped) and writes the buddy; `nested` notifies the
// buddy's change at once, otherwise it is queued.
void upDownSet(DialogState& dialog, ControlState& upDown, int pos, bool nested);
int clampUpDown(const ControlState& upDown, int pos);

// Records a key going down or up; returns whether a key down is an auto-repeat.
bool trackKey(int virtualKey, bool down);
// The user's radio click: checks it and clears the rest of its group.
void clickRadio(DialogState& dialog, ControlState& radio);
// The next state of an automatic check box after a click.
int nextCheckState(const ControlState& check);

// Sets the active dialog (the target of key messages).
void setActive(Window window);
Window active();

// Milliseconds of the timer clock (real or virtual).
std::uint64_t clockNow();

// The script runner (ui_script.cpp).
bool scriptLoaded();
// Runs the next action unless a wait is in progress (then waitUntil is its
// end, in clock ms).
enum class ScriptStep { Ran, Waiting, Ended };
ScriptStep scriptStep(std::uint64_t now, std::uint64_t& waitUntil);
void loadScriptFromEnvironment();
void setScriptText(const std::string& text);
void clearScript();

// Records of the headless backend (also kept by the windowed one for dumps).
void recordMessageBox(Window owner, const std::u16string& caption, const std::u16string& text);
void recordFileDialog(const headless::FileDialogRecord& record);

// The next file-dialog answer; false when none is queued or it is a cancel.
bool popFileAnswer(std::u16string& answer);

// Environment access.
std::string environment(const char* name);

std::string utf8(const std::u16string& text);
std::u16string utf16(const std::string& text);

// The windowed backend, or null when it cannot start (no toolkit, no display).
std::unique_ptr<Backend> makeWindowedBackend();

}  // namespace platform::ui::detail
