// The dialog model shared by both backends: dialogs, controls, the message
// queue, window timers and the dialog manager.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <set>

#include "platform/core/text_codec.h"
#include "platform/core/ui_hooks.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {
namespace detail {
namespace {

// The queue is the only part touched by other threads.
class Queue {
 public:
  // Appends under the lock, then wakes two kinds of waiter: a thread blocked in wait() on the
  // condition variable, and the backend through wake(), which a windowed backend may need in order
  // to leave its own event wait. The notification comes after the lock is released, so a woken
  // waiter does not block at once on the mutex.
  void push(const Message& message) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(message);
    }
    ready_.notify_all();
    // The atomic pointer is read once into a local, so the null check and the call use the same
    // value. Before initialize() sets the target, a push only notifies the condition variable.
    Backend* target = wakeTarget_;
    if (target != nullptr) target->wake();
  }

  // Window 0 matches any dialog, and first and last both 0 match any type; otherwise the type
  // range is inclusive. removeAll passes (type, type), so a type of 0 would match every message;
  // removeMessages returns early for 0 for that reason.
  static bool matches(const Message& m, std::uint32_t window, std::uint32_t first, std::uint32_t last) {
    if (window != 0 && m.window.serial() != window) return false;
    if (first == 0 && last == 0) return true;
    return m.type >= first && m.type <= last;
  }

  // Scans from the front, so the oldest matching message wins even when older messages of other
  // types or dialogs are skipped. Erasing invalidates the iterator, which is harmless because the
  // function returns right after. With remove false the message is copied and stays queued, which
  // is what peekMessage needs.
  bool take(Message& out, std::uint32_t window, std::uint32_t first, std::uint32_t last, bool remove) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = messages_.begin(); it != messages_.end(); ++it) {
      if (!matches(*it, window, first, last)) continue;
      out = *it;
      if (remove) messages_.erase(it);
      return true;
    }
    return false;
  }

  // The count is the size difference before and after remove_if/erase, so messages of other
  // dialogs or types keep their order.
  int removeAll(std::uint32_t window, std::uint32_t type) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto before = messages_.size();
    messages_.erase(std::remove_if(messages_.begin(), messages_.end(),
                                   [&](const Message& m) { return matches(m, window, type, type); }),
                    messages_.end());
    return static_cast<int>(before - messages_.size());
  }

  bool empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.empty();
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
  }

  // Returns at once when something is queued. A negative timeout waits with no limit. The
  // predicate covers spurious wakeups, and a wakeWaiter call that came before the wait began is
  // not lost, because woken_ stays true until a wait consumes it. Clearing woken_ afterwards means
  // each wake releases only one wait.
  void wait(double timeoutSeconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!messages_.empty()) return;
    if (timeoutSeconds < 0) {
      ready_.wait(lock, [&] { return !messages_.empty() || woken_; });
    } else {
      ready_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                      [&] { return !messages_.empty() || woken_; });
    }
    woken_ = false;
  }

  // The flag is set under the lock so a waiter testing the predicate cannot miss it between its
  // check and its sleep.
  void wakeWaiter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      woken_ = true;
    }
    ready_.notify_all();
  }

  void setWakeTarget(Backend* target) { wakeTarget_ = target; }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Message> messages_;
  bool woken_ = false;
  // Atomic because push() may run on other threads while initialize() sets the target.
  std::atomic<Backend*> wakeTarget_{nullptr};
};

// Function-local static, built on first use (initialization is thread-safe in C++11), so other
// threads can post before initialize() has run.
Queue& queue() {
  static Queue q;
  return q;
}

// All state of the dialog thread. dialogs keeps destroyed entries (alive false) until reset(), so
// pointers to them stay valid and a serial is never reused. Serial 0 means "absent" or "any", so
// nextSerial starts at 1. keysDown holds the keys now down, which drives repeat flags and the
// Shift test for Tab. closeSent makes sure the end-of-script cancel is queued only once.
struct Core {
  std::vector<std::unique_ptr<DialogState>> dialogs;
  std::uint32_t nextSerial = 1;
  std::unique_ptr<Backend> backend;
  bool initialized = false;
  std::uint32_t activeSerial = 0;
  std::set<int> keysDown;
  bool virtualClock = false;
  std::uint64_t virtualMs = 0;
  std::vector<headless::MessageBoxRecord> boxes;
  std::vector<headless::FileDialogRecord> files;
  std::deque<std::u16string> answers;  // an empty answer cancels
  bool closeSent = false;
};

Core& core() {
  static Core c;
  return c;
}

// Milliseconds since the first call, on the steady clock, so changes to the wall clock do not move
// timers.
std::uint64_t realMs() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// The kinds that Tab and focusOn accept. Statics, groups and up-downs never take focus; an up-down
// is stepped through its buddy edit instead.
bool focusable(const ControlState& c) {
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::Edit:
    case ControlKind::ComboBox:
    case ControlKind::Trackbar:
      return true;
    default:
      return false;
  }
}

// Bounds are used as given, with minimum checked before maximum. clampUpDown, by contrast, orders
// them first.
int clampTrackbar(const ControlState& c, int v) {
  if (v < c.minimum) v = c.minimum;
  if (v > c.maximum) v = c.maximum;
  return v;
}

// The magnitude is computed in long long so INT_MIN can be negated without overflow. Commas go
// before each digit whose remaining count is a multiple of three: 1234567 has n=7, so commas land
// before i=1 and i=4, giving "1,234,567". The sign is added last, and each ASCII char is widened
// to UTF-16.
std::u16string formatInt(int value, bool thousands) {
  std::string digits = std::to_string(static_cast<long long>(value) < 0 ? -static_cast<long long>(value)
                                                                         : static_cast<long long>(value));
  std::string out;
  if (thousands) {
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
      if (i > 0 && (n - i) % 3 == 0) out += ',';
      out += digits[i];
    }
  } else {
    out = digits;
  }
  if (value < 0) out = "-" + out;
  return std::u16string(out.begin(), out.end());
}

// Reads a decimal integer (blanks, a sign, digits, thousands commas).
bool parseInt(const std::u16string& text, int& value) {
  // Commas are skipped anywhere among the digits ("1,2" reads 12), and the first other character
  // ends the number. The accumulator is capped at 2^31, so "-2,147,483,648" keeps its exact value
  // while "99999999999" becomes 2^31 and then clamps to INT_MAX. A sign with no digits, or empty
  // text, fails and leaves value untouched.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long v = 0;
  bool any = false;
  for (; i < text.size(); ++i) {
    if (text[i] == u',') continue;
    if (text[i] < u'0' || text[i] > u'9') break;
    any = true;
    v = v * 10 + (text[i] - u'0');
    if (v > 0x7FFFFFFFLL + 1) v = 0x7FFFFFFFLL + 1;
  }
  if (!any) return false;
  if (negative) v = -v;
  v = std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  value = static_cast<int>(v);
  return true;
}

// Picks the earliest due timer among live dialogs (only `window` when nonzero); on equal due times
// the first found wins because the test is strict. Taking a tick reschedules it to now + period,
// not due + period, so a late timer skips its missed ticks. For example, period 100 and due 1000,
// taken at 1350, next falls due at 1450. A tick that is peeked but not removed stays due.
bool takeDueTimer(Message& out, std::uint32_t window, bool remove, std::uint64_t now) {
  TimerState* best = nullptr;
  DialogState* owner = nullptr;
  for (auto& d : core().dialogs) {
    if (!d->alive || (window != 0 && d->serial != window)) continue;
    for (auto& t : d->timers) {
      if (t.due <= now && (best == nullptr || t.due < best->due)) {
        best = &t;
        owner = d.get();
      }
    }
  }
  if (best == nullptr) return false;
  out = Message{};
  out.window = Window(owner->serial);
  out.type = kTimer;
  out.id = best->id;
  out.wparam = static_cast<std::uint64_t>(best->id);
  if (remove) best->due = now + best->period;
  return true;
}

// UINT64_MAX means no timers, which getMessage reads as "wait without timeout".
std::uint64_t nextTimerDue() {
  std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
  for (auto& d : core().dialogs) {
    if (!d->alive) continue;
    for (auto& t : d->timers) next = std::min(next, t.due);
  }
  return next;
}

// Writes the "[final]" snapshot; called both when kQuit arrives and when the script ends.
void finishLoop() { headless::writeDump("final"); }

// The group is the run of adjacent radio buttons around c in layout order, and a control with
// kStyleGroup starts a new run. The walk back stops at a member that has the style, because it
// heads the run; the walk forward stops before one. For [R1(group), R2, R3(group), R4], clicking
// R2 gives {R1, R2}.
void radioGroup(DialogState& d, ControlState& c, std::vector<ControlState*>& group) {
  auto& list = d.controls;
  int index = -1;
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    if (list[i].get() == &c) index = i;
  }
  if (index < 0) return;
  int first = index;
  while (first > 0 && !(list[first]->style & kStyleGroup) && list[first - 1]->kind == ControlKind::RadioButton) {
    --first;
  }
  int last = index;
  while (last + 1 < static_cast<int>(list.size()) && list[last + 1]->kind == ControlKind::RadioButton &&
         !(list[last + 1]->style & kStyleGroup)) {
    ++last;
  }
  for (int i = first; i <= last; ++i) group.push_back(list[i].get());
}

// The precondition of every headless user action: a visible dialog and an enabled, visible
// control.
bool usable(DialogState* d, ControlState* c) { return d != nullptr && c != nullptr && d->visible && c->enabled && c->visible; }

// Kinds that cannot take focus are ignored without error. The backend is told, so a windowed
// widget's focus follows the model.
void focusOn(DialogState& d, ControlState& c) {
  if (!focusable(c)) return;
  d.focusId = c.id;
  backend().focusChanged(d);
}

// Arrow keys of the dialog manager on a focused trackbar.
bool trackbarKey(DialogState& d, ControlState& c, int vk) {
  // Left/Up and Right/Down move by lineSize, and the page keys by pageSize; Home and End jump to a
  // bound and report kScrollThumbPosition. The procedure is called at once, not through the queue.
  // The notification goes out even when clamping leaves pos where it was. Example: pos 10,
  // lineSize 1, Right gives pos 11 with kScrollLineDown.
  int v = c.pos;
  int code = kScrollThumbPosition;
  switch (vk) {
    case key::kLeft:
    case key::kUp:
      v -= c.lineSize;
      code = kScrollLineUp;
      break;
    case key::kRight:
    case key::kDown:
      v += c.lineSize;
      code = kScrollLineDown;
      break;
    case key::kPageUp:
      v -= c.pageSize;
      code = kScrollPageUp;
      break;
    case key::kPageDown:
      v += c.pageSize;
      code = kScrollPageDown;
      break;
    case key::kHome:
      v = c.minimum;
      break;
    case key::kEnd:
      v = c.maximum;
      break;
    default:
      return false;
  }
  c.pos = clampTrackbar(c, v);
  backend().controlChanged(d, c);
  Message m;
  m.window = Window(d.serial);
  m.type = (c.style & kStyleVertical) ? kVScroll : kHScroll;
  m.id = c.id;
  m.code = code;
  m.wparam = static_cast<std::uint64_t>(code);
  callProc(d, m);
  return true;
}

// Up and Down in the buddy of an up-down step it, as its arrows do.
bool upDownKey(DialogState& d, ControlState& buddy, int vk) {
  // Uses the first up-down whose buddy is this edit. The step sign follows the range orientation,
  // so with minimum 10 and maximum 0 Up lowers the number. The current value is read from the
  // buddy's text. The procedure gets kEditChange (through upDownSet) and then kVScroll. Returning
  // true whenever an up-down is found, even at a bound, keeps isDialogMessage from also typing the
  // key into the edit.
  if (vk != key::kUp && vk != key::kDown) return false;
  for (auto& c : d.controls) {
    if (c->kind != ControlKind::UpDown || c->buddyId != buddy.id || buddy.id == 0) continue;
    const int step = (c->maximum >= c->minimum) ? 1 : -1;
    const int from = clampUpDown(*c, upDownPos(d, *c));
    const int to = clampUpDown(*c, from + (vk == key::kUp ? step : -step));
    if (to != from) {
      upDownSet(d, *c, to, true);
      Message m;
      m.window = Window(d.serial);
      m.type = kVScroll;
      m.id = c->id;
      m.code = kScrollThumbPosition;
      m.wparam = kScrollThumbPosition;
      callProc(d, m);
    }
    return true;
  }
  return false;
}

// Backspace removes the last UTF-16 unit. Control characters and DEL are dropped. kStyleNumber
// accepts ASCII digits only, so no minus sign can be typed. Each accepted change notifies
// kEditChange synchronously.
void typeInto(DialogState& d, ControlState& c, const Message& m) {
  if (c.kind != ControlKind::Edit || c.readOnly || !c.enabled) return;
  if (m.id == key::kBackspace) {
    if (c.text.empty()) return;
    c.text.pop_back();
  } else {
    const char16_t ch = m.character;
    if (ch < 0x20 || ch == 0x7F) return;
    if ((c.style & kStyleNumber) && (ch < u'0' || ch > u'9')) return;
    c.text.push_back(ch);
  }
  backend().controlChanged(d, c);
  notifyNow(d, c.id, kEditChange);
}

// The cycle is the enabled, visible, focusable controls in layout order, wrapping at both ends.
// When the current focus is not among them (none, or now disabled), forward starts at the first
// and backwards at the last. Example: n=4, at=0, backwards gives (0+3)%4 = 3.
void moveFocus(DialogState& d, bool backwards) {
  std::vector<ControlState*> order;
  for (auto& c : d.controls) {
    if (focusable(*c) && c->enabled && c->visible) order.push_back(c.get());
  }
  if (order.empty()) return;
  int at = -1;
  for (int i = 0; i < static_cast<int>(order.size()); ++i) {
    if (order[i]->id == d.focusId) at = i;
  }
  const int n = static_cast<int>(order.size());
  const int next = at < 0 ? (backwards ? n - 1 : 0) : (at + (backwards ? n - 1 : 1)) % n;
  focusOn(d, *order[next]);
}

}  // namespace

// The base Backend, which initialize() uses as the headless backend, waits on the queue's
// condition variable and is woken through it.
void Backend::waitEvents(double timeoutSeconds) { queue().wait(timeoutSeconds); }
void Backend::wake() { queue().wakeWaiter(); }

// The headless box has no window: it prints to standard error (the text alone when the caption is
// empty) and answers IDOK without waiting.
std::int32_t Backend::messageBox(Window, const std::u16string& text, const std::u16string& caption, std::uint32_t) {
  const std::string c = utf8(caption);
  const std::string t = utf8(text);
  if (c.empty()) {
    std::fprintf(stderr, "%s\n", t.c_str());
  } else {
    std::fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
  }
  std::fflush(stderr);
  return platform::IDOK;
}

// Initializes lazily, so every caller gets a backend whatever the order of calls.
Backend& backend() {
  initialize();
  return *core().backend;
}

// Serial 0 never names a dialog. A destroyed dialog is still in the list but yields null, so a
// stale Window or Control becomes inert instead of pointing at freed state.
DialogState* findDialog(std::uint32_t serial) {
  if (serial == 0) return nullptr;
  for (auto& d : core().dialogs) {
    if (d->serial == serial) return d->alive ? d.get() : nullptr;
  }
  return nullptr;
}

DialogState* findDialog(Window window) { return findDialog(window.serial()); }

// `dialog`, when given, receives the dialog even when the control id is not found there.
ControlState* findControl(const Control& control, DialogState** dialog) {
  DialogState* d = findDialog(control.dialog());
  if (dialog != nullptr) *dialog = d;
  return d == nullptr ? nullptr : d->find(control.id());
}

const std::vector<std::unique_ptr<DialogState>>& allDialogs() { return core().dialogs; }

// Packs id in the low 16 bits and code in the next 16, the layout postMessage unpacks. Example: id
// 1001, kEditChange 0x0300 gives wparam 0x030003E9. The procedure only sees it when the loop
// dispatches it.
void queueCommand(DialogState& dialog, int id, int code) {
  Message m;
  m.window = Window(dialog.serial);
  m.type = kCommand;
  m.id = id;
  m.code = code;
  m.wparam = (static_cast<std::uint64_t>(code & 0xFFFF) << 16) | static_cast<std::uint64_t>(id & 0xFFFF);
  queue().push(m);
}

// An up-down always reports kVScroll; a trackbar reports kHScroll unless it has kStyleVertical.
void queueScroll(DialogState& dialog, ControlState& control, int code) {
  Message m;
  m.window = Window(dialog.serial);
  const bool vertical =
      control.kind == ControlKind::UpDown || (control.kind == ControlKind::Trackbar && (control.style & kStyleVertical));
  m.type = vertical ? kVScroll : kHScroll;
  m.id = control.id;
  m.code = code;
  m.wparam = static_cast<std::uint64_t>(code);
  queue().push(m);
}

// Bit 30 of lparam is set for an auto-repeat, alongside the repeat flag.
void queueKey(Window window, std::uint32_t type, int virtualKey, bool repeat, char16_t character) {
  Message m;
  m.window = window;
  m.type = type;
  m.id = virtualKey;
  m.repeat = repeat;
  m.character = character;
  m.wparam = static_cast<std::uint64_t>(virtualKey);
  m.lparam = repeat ? (1LL << 30) : 0;
  queue().push(m);
}

// Returns false without calling for a destroyed dialog or an empty procedure. The local shared_ptr
// keeps the callable alive for the whole call even if the DialogState that holds it is freed
// meanwhile, for example by reset().
bool callProc(DialogState& dialog, const Message& message) {
  if (!dialog.alive) return false;
  std::shared_ptr<DialogProc> proc = dialog.proc;  // the procedure may destroy its dialog
  if (!proc || !*proc) return false;
  return (*proc)(message);
}

// Same packing as queueCommand, but the procedure runs now, inside the current call, so it sees
// the notification before the caller continues.
void notifyNow(DialogState& dialog, int id, int code) {
  Message m;
  m.window = Window(dialog.serial);
  m.type = kCommand;
  m.id = id;
  m.code = code;
  m.wparam = (static_cast<std::uint64_t>(code & 0xFFFF) << 16) | static_cast<std::uint64_t>(id & 0xFFFF);
  callProc(dialog, m);
}

// Orders the bounds so a reversed range works: with lower 100 and upper 0, a pos of 150 becomes
// 100.
int clampUpDown(const ControlState& upDown, int pos) {
  const int lo = std::min(upDown.minimum, upDown.maximum);
  const int hi = std::max(upDown.minimum, upDown.maximum);
  return std::clamp(pos, lo, hi);
}

// The buddy's text is the live value, so typing into the edit changes pos. The stored pos is used
// only when there is no buddy or its text does not parse. The parsed value is not clamped here;
// for example, a buddy reading "1,500" gives 1500 whatever the range.
int upDownPos(DialogState& dialog, ControlState& upDown) {
  ControlState* buddy = dialog.find(upDown.buddyId);
  int value = upDown.pos;
  if (buddy != nullptr && upDown.buddyId != 0 && parseInt(buddy->text, value)) return value;
  return upDown.pos;
}

// Clamps and stores the position, then rewrites the buddy with or without thousands commas.
// `nested` picks between notifying kEditChange now and queueing it; headless slide queues it so it
// arrives before the kVScroll queued after it.
void upDownSet(DialogState& dialog, ControlState& upDown, int pos, bool nested) {
  upDown.pos = clampUpDown(upDown, pos);
  backend().controlChanged(dialog, upDown);
  ControlState* buddy = upDown.buddyId != 0 ? dialog.find(upDown.buddyId) : nullptr;
  if (buddy == nullptr) return;
  buddy->text = formatInt(upDown.pos, !(upDown.style & kStyleNoThousands));
  backend().controlChanged(dialog, *buddy);
  if (nested) {
    notifyNow(dialog, buddy->id, kEditChange);
  } else {
    queueCommand(dialog, buddy->id, kEditChange);
  }
}

// A key down reports a repeat when the key is already held, because the set insert fails; a key up
// forgets the key. Example: down A, down A returns false, then true.
bool trackKey(int virtualKey, bool down) {
  if (!down) {
    core().keysDown.erase(virtualKey);
    return false;
  }
  return !core().keysDown.insert(virtualKey).second;
}

// Checks the clicked button and clears every other button of its group, reporting each change to
// the backend.
void clickRadio(DialogState& dialog, ControlState& radio) {
  std::vector<ControlState*> group;
  radioGroup(dialog, radio, group);
  for (ControlState* r : group) {
    r->check = r == &radio ? 1 : 0;
    backend().controlChanged(dialog, *r);
  }
}

// Three-state boxes cycle 0→1→2→0; two-state boxes toggle, and any nonzero value counts as
// checked.
int nextCheckState(const ControlState& check) {
  return (check.style & kStyleThreeState) ? (check.check + 1) % 3 : (check.check != 0 ? 0 : 1);
}

// The active dialog is the target of headless key messages.
void setActive(Window window) { core().activeSerial = window.serial(); }

// Falls back to the first alive, visible dialog in creation order when the remembered one is gone
// or hidden. With none, the absent Window is returned, and key messages sent to it are dropped by
// dispatchMessage.
Window active() {
  DialogState* d = findDialog(core().activeSerial);
  if (d != nullptr && d->visible) return Window(d->serial);
  for (auto& other : core().dialogs) {
    if (other->alive && other->visible) return Window(other->serial);
  }
  return Window();
}

// The virtual clock stands still until advanceClock moves it.
std::uint64_t clockNow() { return core().virtualClock ? core().virtualMs : realMs(); }

// Kept in order for messageBoxes() and the state dump.
void recordMessageBox(Window owner, const std::u16string& caption, const std::u16string& text) {
  core().boxes.push_back({owner, caption, text});
}

void recordFileDialog(const headless::FileDialogRecord& record) { core().files.push_back(record); }

// An unset variable and an empty one read the same.
std::string environment(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string utf8(const std::u16string& text) { return platform::encodeUtf8(text); }
std::u16string utf16(const std::string& text) { return platform::decodeUtf8(text); }

// Answers are used first in, first out. False both when none is queued and when the popped answer
// is empty, so a caller treats both as cancel; an empty answer is used up all the same.
bool popFileAnswer(std::u16string& answer) {
  if (core().answers.empty()) return false;
  answer = core().answers.front();
  core().answers.pop_front();
  return !answer.empty();
}

}  // namespace detail

using namespace detail;

// ---- initialization ----

bool initialize() {
  // Idempotent once initialized. A windowed backend is tried only when AMBITONE_UI is not
  // "headless" and DISPLAY is non-empty, and the factory may still return null (without the
  // toolkit it always does); in that case the base Backend serves headlessly.
  Core& c = core();
  if (c.initialized) return c.backend->windowed();
  const std::string mode = environment("AMBITONE_UI");
  const std::string display = environment("DISPLAY");
  if (mode != "headless" && !display.empty()) c.backend = makeWindowedBackend();
  if (!c.backend) c.backend = std::make_unique<Backend>();
  // Only with a backend in place: a start that ran out of memory before it is begun again.
  c.initialized = true;
  // Set only now that the backend exists; pushes made earlier only notify the condition variable.
  queue().setWakeTarget(c.backend.get());
  headless::setDumpFile(environment("AMBITONE_UI_DUMP"));
  platform::installMessageBoxHook(
      [](platform::WindowHandle owner, const char16_t* text, const char16_t* caption, std::uint32_t type) {
        // Null C strings from platform/core become empty views.
        return messageBox(Window::fromHandle(owner), text != nullptr ? std::u16string_view(text) : std::u16string_view(),
                          caption != nullptr ? std::u16string_view(caption) : std::u16string_view(), type);
      });
  // The drain hook removes the messages and returns how many went.
  platform::installDrainHook([](platform::WindowHandle window, std::uint32_t messageId) -> std::int32_t {
    return removeMessages(Window::fromHandle(window), messageId);
  });
  // A script from the environment forces real time, so its "wait MS" lets actual milliseconds pass
  // even if useVirtualClock ran before initialize().
  loadScriptFromEnvironment();
  if (scriptLoaded()) c.virtualClock = false;
  return c.backend->windowed();
}

bool windowed() { return backend().windowed(); }

// ---- Window ----

Window Window::fromHandle(platform::WindowHandle handle) {
  // A Window handle is the serial in pointer form, not a pointer to any window object; handle()
  // below is the inverse.
  return Window(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)));
}

platform::WindowHandle Window::handle() const {
  return reinterpret_cast<platform::WindowHandle>(static_cast<std::uintptr_t>(serial_));
}

bool Window::exists() const { return findDialog(*this) != nullptr; }

Control Window::control(int id) const { return Control(*this, id); }

// Showing makes the dialog the target of key messages. Hiding leaves activeSerial alone, but
// active() skips hidden dialogs.
void Window::show(bool visible) const {
  DialogState* d = findDialog(*this);
  if (d == nullptr) return;
  d->visible = visible;
  if (visible) setActive(*this);
  backend().dialogChanged(*d);
}

bool Window::visible() const {
  DialogState* d = findDialog(*this);
  return d != nullptr && d->visible;
}

void Window::setCaption(std::u16string_view caption) const {
  DialogState* d = findDialog(*this);
  if (d == nullptr) return;
  d->caption = std::u16string(caption);
  backend().dialogChanged(*d);
}

std::u16string Window::caption() const {
  DialogState* d = findDialog(*this);
  return d == nullptr ? std::u16string() : d->caption;
}

Control Window::focus() const {
  // focusId 0 means no control has the focus.
  DialogState* d = findDialog(*this);
  if (d == nullptr || d->focusId == 0) return Control();
  return Control(*this, d->focusId);
}

void Window::destroy() const {
  // The backend is told while the state is still intact. The entry stays in the list with alive
  // false, so its serial is never reused. Messages already queued for it remain, and
  // dispatchMessage drops them because findDialog fails.
  DialogState* d = findDialog(*this);
  if (d == nullptr) return;
  backend().dialogDestroyed(*d);
  d->alive = false;
  d->visible = false;
  d->timers.clear();
}

Window createDialog(const DialogLayout& layout, DialogProc procedure) {
  // index is the position in the list, destroyed dialogs included; the script's "D:ID" refers to
  // it. Controls are copied in layout order. byId keeps only the first control with each positive
  // id. The backend learns of the dialog before kInitDialog reaches the procedure synchronously,
  // so the procedure runs before createDialog returns.
  initialize();
  Core& c = core();
  auto d = std::make_unique<DialogState>();
  d->serial = c.nextSerial++;
  d->index = static_cast<int>(c.dialogs.size());
  d->caption = layout.caption != nullptr ? std::u16string(layout.caption) : std::u16string();
  d->width = layout.width;
  d->height = layout.height;
  d->proc = std::make_shared<DialogProc>(std::move(procedure));
  for (int i = 0; i < layout.controlCount && layout.controls != nullptr; ++i) {
    const ControlSpec& s = layout.controls[i];
    auto cs = std::make_unique<ControlState>();
    cs->kind = s.kind;
    cs->id = s.id;
    cs->style = s.style;
    cs->x = s.x;
    cs->y = s.y;
    cs->width = s.width;
    cs->height = s.height;
    cs->text = s.caption != nullptr ? std::u16string(s.caption) : std::u16string();
    cs->enabled = !(s.style & kStyleDisabled);
    cs->visible = !(s.style & kStyleHidden);
    cs->readOnly = (s.style & kStyleReadOnly) != 0;
    if (s.id > 0 && d->byId.find(s.id) == d->byId.end()) d->byId[s.id] = cs.get();
    d->controls.push_back(std::move(cs));
  }
  DialogState& ref = *d;
  c.dialogs.push_back(std::move(d));
  c.backend->dialogCreated(ref);
  Message init;
  init.window = Window(ref.serial);
  init.type = kInitDialog;
  callProc(ref, init);
  return Window(ref.serial);
}

// ---- Control ----

bool Control::exists() const { return findControl(*this) != nullptr; }

ControlKind Control::kind() const {
  // An absent control reports PushButton, just like a real button, so only exists() tells them
  // apart.
  ControlState* c = findControl(*this);
  return c == nullptr ? ControlKind::PushButton : c->kind;
}

void Control::setText(std::u16string_view text) const {
  // Combo boxes, trackbars and up-downs ignore this, since their text comes from items or numbers.
  // An edit notifies kEditChange synchronously even when the change comes from code, so a
  // procedure that sets text while handling kEditChange re-enters itself.
  DialogState* d = nullptr;
  ControlState* c = findControl(*this, &d);
  if (c == nullptr || c->kind == ControlKind::ComboBox || c->kind == ControlKind::Trackbar ||
      c->kind == ControlKind::UpDown) {
    return;
  }
  c->text = std::u16string(text);
  backend().controlChanged(*d, *c);
  if (c->kind == ControlKind::Edit) notifyNow(*d, c->id, kEditChange);
}

std::u16string Control::text() const {
  // A combo box returns its selected item, or empty when nothing is selected.
  ControlState* c = findControl(*this);
  if (c == nullptr) return {};
  if (c->kind == ControlKind::ComboBox) {
    return c->curSel >= 0 && c->curSel < static_cast<int>(c->items.size()) ? c->items[c->curSel] : std::u16string();
  }
  return c->text;
}

void Control::enable(bool on) const {
  DialogState* d = nullptr;
  ControlState* c = findControl(*this, &d);
  if (c == nullptr) return;
  c->enabled = on;
  backend().controlChanged(*d, *c);
}

bool Control::enabled() const {
  ControlState* c = findControl(*this);
  return c != nullptr && c->enabled;
}

void Control::show(bool visible) const {
  DialogState* d = nullptr;
  ControlState* c = findControl(*this, &d);
  if (c == nullptr) return;
  c->visible = visible;
  backend().controlChanged(*d, *c);
}

bool Control::visible() const {
  ControlState* c = findControl(*this);
  return c != nullptr && c->visible;
}

void Control::setFocus() const {
  DialogState* d = nullptr;
  ControlState* c = findControl(*this, &d);
  if (c != nullptr) focusOn(*d, *c);
}

void Control::setCheck(int state) const {
  // Zero or less clears. 2 and above become 2 only for a three-state check box, and 1 otherwise.
  DialogState* d = nullptr;
  ControlState* c = findControl(*this, &d);
  if (c == nullptr || (c->kind != ControlKind::CheckBox && c->kind != ControlKind::RadioButton)) return;
  if (state <= 0) {
    c->check = 0;
  } else if (state >= 2 && c->kind == ControlKind::CheckBox && (c->style & kStyleThreeState)) {
    c->check = 2;
  } else {
    c->check = 1;
  }
  backend().controlChanged(*d, *c);
}

int Control::check() const {
  ControlState* c = findControl(*this);
  if (c == nullptr || (c->kind != ControlKind::CheckBox && c->kind != ControlKind::RadioButton)) return 0;
  return c->check;
}

void Control::setReadOnly(bool on) const {
  DialogState* d = nullptr;
  ControlState* c = findControl(*this, &d);
  if (c == nullptr || c->kind != ControlKind::Edit) return;
  c->readOnly = on;
  backend().controlChanged(*d, *c);
}

bool Control::readOnly() const {
  ControlState* c = findControl(*this);
  return c != nullptr && c->kind == ControlKind::Edit && c->readOnly;
}

int Control::addString(std::u16string_view text) const {
  // Appends without sorting and returns the new index, or -1 for a control that is not a combo
  // box.
  DialogState* d = nullptr;
  ControlState* c = findControl(*this, &d);
  if (c == nullptr || c->kind != ControlKind::ComboBox) return -1;
  c->items.emplace_back(text);
  backend().controlChanged(*d, *c);
  return static_cast<int>(c->items.size()) - 1;
}

void Control::resetContent() const {
  DialogState* d = nullptr;
  ControlState* c = findControl(*this, &d);
  if (c == nullptr || c->kind != ControlKind::ComboBox) return;
  c->items.clear();
  // The selection is cleared along with the items, since its index would no longer name anything.
  c->curSel = -1;
  backend().controlChanged(*d, *c);
}

int Control::count() const {
  ControlState* c = findControl(*this);
  return c == nullptr || c->kind != ControlKind::ComboBox ? 0 : static_cast<int>(c->items.size());
}

std::u16string Control::itemText(int index) const {
  ControlState* c = findControl(*this);
  if (c == nullptr || c->kind != ControlKind::ComboBox || index < 0 || index >= static_cast<int>(c->items.size())) {
    return {};
  }
  return c->items[index];
}

void Control::setCurSel(int index) const {
  DialogState* d = nullptr;
  ControlState* c = findControl(*this, &d);
  if (c == nullptr || c->kind != ControlKind::ComboBox) return;
  // An out-of-range index clears the selection. No notification is sent, unlike headless select.
  c->curSel = (index >= 0 && index < static_cast<int>(c->items.size())) ? index : -1;
  backend().controlChanged(*d, *c);
}

int Control::curSel() const {
  ControlState* c = findControl(*this);
  return c == nullptr || c->kind != ControlKind::ComboBox ? -1 : c->curSel;
}

void Control::setRange(int minimum, int maximum) const {
  // A trackbar's pos is re-clamped to the new range. An up-down's stored pos and its buddy text
  // are left as they are; the range applies at the next step or setPos.
  DialogState* d = nullptr;
  ControlState* c = findControl(*this, &d);
  if (c == nullptr || (c->kind != ControlKind::Trackbar && c->kind != ControlKind::UpDown)) return;
  c->minimum = minimum;
  c->maximum = maximum;
  if (c->kind == ControlKind::Trackbar) c->pos = clampTrackbar(*c, c->pos);
  backend().controlChanged(*d, *c);
}

int Control::rangeMin() const {
  ControlState* c = findControl(*this);
  return c == nullptr || (c->kind != ControlKind::Trackbar && c->kind != ControlKind::UpDown) ? 0 : c->minimum;
}

int Control::rangeMax() const {
  ControlState* c = findControl(*this);
  return c == nullptr || (c->kind != ControlKind::Trackbar && c->kind != ControlKind::UpDown) ? 0 : c->maximum;
}

void Control::setPos(int position) const {
  // An up-down rewrites its buddy and notifies kEditChange synchronously, while a trackbar changes
  // silently. Other kinds ignore the call.
  DialogState* d = nullptr;
  ControlState* c = findControl(*this, &d);
  if (c == nullptr) return;
  if (c->kind == ControlKind::Trackbar) {
    c->pos = clampTrackbar(*c, position);
    backend().controlChanged(*d, *c);
  } else if (c->kind == ControlKind::UpDown) {
    upDownSet(*d, *c, position, true);
  }
}

int Control::pos() const {
  // For an up-down this is the buddy text value (unclamped) when it parses.
  DialogState* d = nullptr;
  ControlState* c = findControl(*this, &d);
  if (c == nullptr) return 0;
  if (c->kind == ControlKind::Trackbar) return c->pos;
  if (c->kind == ControlKind::UpDown) return upDownPos(*d, *c);
  return 0;
}

void Control::setLineSize(int size) const {
  // Stored without checks and without telling the backend; zero or negative sizes reach
  // trackbarKey as they are.
  ControlState* c = findControl(*this);
  if (c != nullptr && c->kind == ControlKind::Trackbar) c->lineSize = size;
}

void Control::setPageSize(int size) const {
  ControlState* c = findControl(*this);
  if (c != nullptr && c->kind == ControlKind::Trackbar) c->pageSize = size;
}

int Control::lineSize() const {
  ControlState* c = findControl(*this);
  return c != nullptr && c->kind == ControlKind::Trackbar ? c->lineSize : 0;
}

int Control::pageSize() const {
  ControlState* c = findControl(*this);
  return c != nullptr && c->kind == ControlKind::Trackbar ? c->pageSize : 0;
}

Control Control::buddy() const {
  ControlState* c = findControl(*this);
  if (c == nullptr || c->kind != ControlKind::UpDown || c->buddyId == 0) return Control();
  // Null for any control that is not an up-down, or for an up-down with no buddy.
  return Control(dialog_, c->buddyId);
}

void checkRadioButton(Window dialog, int firstId, int lastId, int checkId) {
  // Works on an id range (inclusive, in either order), not on layout groups. A checkId outside the
  // range clears every radio button in it.
  DialogState* d = findDialog(dialog);
  if (d == nullptr) return;
  const int lo = std::min(firstId, lastId);
  const int hi = std::max(firstId, lastId);
  for (auto& c : d->controls) {
    if (c->kind != ControlKind::RadioButton || c->id < lo || c->id > hi) continue;
    c->check = c->id == checkId ? 1 : 0;
    backend().controlChanged(*d, *c);
  }
}

Control createUpDown(Window dialog, const UpDownSpec& spec) {
  // Fails for a non-positive or already used id. With an align style the up-down takes a slice of
  // the buddy: w = min(16, max(width/2, 1)). A buddy 60 wide gives w = 16, so with AlignLeft the
  // up-down sits at the buddy's x and the buddy moves 16 right and shrinks to 44. It is appended
  // after the layout controls, which is why dumps list up-downs last.
  DialogState* d = findDialog(dialog);
  if (d == nullptr || spec.id <= 0 || d->find(spec.id) != nullptr) return Control();
  auto up = std::make_unique<ControlState>();
  up->kind = ControlKind::UpDown;
  up->id = spec.id;
  up->style = spec.style;
  up->minimum = spec.lower;
  up->maximum = spec.upper;
  up->x = spec.x;
  up->y = spec.y;
  up->width = spec.width;
  up->height = spec.height;
  ControlState* buddy = spec.buddyId > 0 ? d->find(spec.buddyId) : nullptr;
  if (buddy != nullptr) {
    up->buddyId = buddy->id;
    if (spec.style & (kStyleAlignLeft | kStyleAlignRight)) {
      const int w = std::min(16, std::max(buddy->width / 2, 1));
      up->width = w;
      up->height = buddy->height;
      up->y = buddy->y;
      if (spec.style & kStyleAlignLeft) {
        up->x = buddy->x;
        buddy->x += w;
      } else {
        up->x = buddy->x + buddy->width - w;
      }
      buddy->width -= w;
      backend().controlChanged(*d, *buddy);
    }
  }
  ControlState& ref = *up;
  d->byId[spec.id] = up.get();
  d->controls.push_back(std::move(up));
  backend().controlAdded(*d, ref);
  // The initial position goes through upDownSet, so the buddy shows it and the procedure gets
  // kEditChange synchronously.
  upDownSet(*d, ref, spec.pos, true);
  return Control(dialog, spec.id);
}

// ---- message loop ----

bool getMessage(Message& message) {
  // Each pass gives priority in this order: queued messages, a due timer, new backend events, one
  // script action, and then a wait. So a timer or script action comes only when the queue is
  // empty. A kQuit ends the loop with the final dump.
  initialize();
  Core& c = core();
  for (;;) {
    if (queue().take(message, 0, 0, 0, true)) {
      if (message.type == kQuit) {
        finishLoop();
        return false;
      }
      return true;
    }
    std::uint64_t now = clockNow();
    if (takeDueTimer(message, 0, true, now)) return true;
    c.backend->pollEvents();
    if (!queue().empty()) continue;
    std::uint64_t wakeAt = nextTimerDue();
    if (scriptLoaded()) {
      std::uint64_t waitUntil = 0;
      const ScriptStep step = scriptStep(now, waitUntil);
      if (step == ScriptStep::Ran) continue;
      if (step == ScriptStep::Waiting) wakeAt = std::min(wakeAt, waitUntil);
      // At the end of the script, the first empty queue gets one kCancelId click queued for the
      // first alive dialog, as its close box would send. The next time the queue is empty the loop
      // ends, even without a kQuit.
      if (step == ScriptStep::Ended) {
        if (!c.closeSent) {
          c.closeSent = true;
          for (auto& d : c.dialogs) {
            if (d->alive) {
              queueCommand(*d, kCancelId, kClicked);
              break;
            }
          }
          continue;
        }
        finishLoop();
        return false;
      }
    }
    // -1 waits with no limit. Under the virtual clock there is never a timeout, because time only
    // moves through advanceClock. Example: now 1000 and wakeAt 1250 give a wait of 0.25 s.
    double timeout = -1;
    if (wakeAt != std::numeric_limits<std::uint64_t>::max() && !c.virtualClock) {
      timeout = wakeAt > now ? static_cast<double>(wakeAt - now) / 1000.0 : 0.0;
    }
    c.backend->waitEvents(timeout);
  }
}

bool peekMessage(Message& message, Window window, std::uint32_t firstType, std::uint32_t lastType, bool remove) {
  // Backend events are polled first so they can be seen. Queued messages win over timers, and
  // timers are considered only when the type range is unfiltered or includes kTimer.
  initialize();
  core().backend->pollEvents();
  if (queue().take(message, window.serial(), firstType, lastType, remove)) return true;
  const bool timersWanted = (firstType == 0 && lastType == 0) || (kTimer >= firstType && kTimer <= lastType);
  return timersWanted && takeDueTimer(message, window.serial(), remove, clockNow());
}

int removeMessages(Window window, std::uint32_t type) {
  // Type 0 would match every message in Queue::matches, so it removes nothing.
  if (type == 0) return 0;
  int removed = queue().removeAll(window.serial(), type);
  // Each due timer is taken once: taking it moves due to now + period, which is past now because
  // setTimer refuses period 0, so the loop ends.
  if (type == kTimer) {
    Message m;
    const std::uint64_t now = clockNow();
    while (takeDueTimer(m, window.serial(), true, now)) ++removed;
  }
  return removed;
}

bool postMessage(Window window, std::uint32_t type, std::uint64_t wparam, std::int64_t lparam) {
  // Type 0 is refused, since it is the "any type" filter of peekMessage.
  if (type == 0) return false;
  Message m;
  m.window = window;
  m.type = type;
  m.wparam = wparam;
  m.lparam = lparam;
  if (type == kCommand) {
    m.id = static_cast<int>(wparam & 0xFFFF);
    m.code = static_cast<int>((wparam >> 16) & 0xFFFF);
  } else if (type == kTimer || type == kKeyDown || type == kKeyUp) {
    m.id = static_cast<int>(wparam);
  }
  queue().push(m);
  return true;
}

// kQuit is a thread message: its window is absent, so no window filter other than "any" takes it.
void postQuitMessage() { postMessage(Window(), kQuit); }

bool dispatchMessage(const Message& message) {
  // kQuit and kKeyUp never reach a procedure.
  if (message.type == kQuit || message.type == kKeyUp) return false;
  // pullFocus lets the backend bring focusId up to date before it is read.
  DialogState* d = findDialog(message.window);
  if (d == nullptr) return false;
  if (message.type == kKeyDown) {
    // The focused control takes the keys it moves by: a trackbar its arrows
    // and page keys, an up-down's buddy Up and Down. Nothing else happens.
    backend().pullFocus(*d);
    ControlState* focused = d->focusId != 0 ? d->find(d->focusId) : nullptr;
    if (focused == nullptr || !focused->enabled) return false;
    if (focused->kind == ControlKind::Trackbar) return trackbarKey(*d, *focused, message.id);
    if (focused->kind == ControlKind::Edit) return upDownKey(*d, *focused, message.id);
    return false;
  }
  return callProc(*d, message);
}

// The message's window must equal `dialog` exactly. Key ups are swallowed. Shift+Tab relies on
// Shift being in keysDown as trackKey recorded it. Esc calls the procedure synchronously. For a
// focused edit, Up and Down step its up-down first, and any other key is typed.
bool isDialogMessage(Window dialog, const Message& message) {
  DialogState* d = findDialog(dialog);
  if (d == nullptr || message.window != dialog) return false;
  if (message.type == kKeyUp) return true;
  if (message.type != kKeyDown) {
    dispatchMessage(message);
    return true;
  }
  backend().pullFocus(*d);
  ControlState* focused = d->focusId != 0 ? d->find(d->focusId) : nullptr;
  switch (message.id) {
    case key::kTab:
      moveFocus(*d, core().keysDown.count(key::kShift) != 0);
      return true;
    case key::kEscape:
      notifyNow(*d, kCancelId, kClicked);
      return true;
    default:
      break;
  }
  if (focused == nullptr || !focused->enabled) return true;
  if (focused->kind == ControlKind::Trackbar) {
    trackbarKey(*d, *focused, message.id);
    return true;
  }
  if (focused->kind == ControlKind::Edit) {
    if (upDownKey(*d, *focused, message.id)) return true;
    typeInto(*d, *focused, message);
  }
  return true;
}

bool cancelOnEscape(const Message& message) {
  // Esc goes to the dialog the message names, whatever has the focus; auto-repeats count too,
  // since the repeat flag is not checked.
  if (message.type != kKeyDown || message.id != key::kEscape) return false;
  DialogState* d = findDialog(message.window);
  if (d == nullptr) return false;
  notifyNow(*d, kCancelId, kClicked);
  return true;
}

bool setTimer(Window dialog, int timerId, std::uint32_t periodMs) {
  // Due times count from the current clock. Restarting an existing id updates its period and due
  // time. Only a new timer wakes the backend, so a getMessage that is waiting recomputes its
  // timeout.
  DialogState* d = findDialog(dialog);
  if (d == nullptr || periodMs == 0) return false;
  const std::uint64_t due = clockNow() + periodMs;
  for (auto& t : d->timers) {
    if (t.id == timerId) {
      t.period = periodMs;
      t.due = due;
      return true;
    }
  }
  d->timers.push_back({timerId, periodMs, due});
  core().backend->wake();
  return true;
}

void killTimer(Window dialog, int timerId) {
  // Removes every timer with that id; an unknown id or dialog is a no-op.
  DialogState* d = findDialog(dialog);
  if (d == nullptr) return;
  d->timers.erase(std::remove_if(d->timers.begin(), d->timers.end(), [&](const TimerState& t) { return t.id == timerId; }),
                  d->timers.end());
}

// ---- message boxes ----

std::int32_t messageBox(Window owner, std::u16string_view text, std::u16string_view caption, std::uint32_t type) {
  // Recorded before it is shown, so messageBoxes() includes boxes shown by the windowed backend as
  // well.
  initialize();
  const std::u16string t(text);
  const std::u16string c(caption);
  recordMessageBox(owner, c, t);
  return core().backend->messageBox(owner, t, c, type);
}

// ---- headless driving ----

namespace headless {

bool active() { return !windowed(); }

// Makes the dialog active. The control's state changes at once while kClicked is only queued, so
// the procedure sees the new check state when it handles the click. Edits, combo boxes and
// trackbars are only focused; statics, groups and up-downs return false.
bool click(Control control) {
  DialogState* d = nullptr;
  ControlState* c = findControl(control, &d);
  if (!usable(d, c)) return false;
  setActive(Window(d->serial));
  switch (c->kind) {
    case ControlKind::PushButton:
      focusOn(*d, *c);
      queueCommand(*d, c->id, kClicked);
      return true;
    case ControlKind::CheckBox:
      focusOn(*d, *c);
      c->check = nextCheckState(*c);
      backend().controlChanged(*d, *c);
      queueCommand(*d, c->id, kClicked);
      return true;
    case ControlKind::RadioButton: {
      focusOn(*d, *c);
      clickRadio(*d, *c);
      queueCommand(*d, c->id, kClicked);
      return true;
    }
    case ControlKind::Edit:
    case ControlKind::ComboBox:
    case ControlKind::Trackbar:
      focusOn(*d, *c);
      return true;
    default:
      return false;
  }
}

bool closeBox(Window dialog) {
  // Needs only a visible dialog; the cancel arrives through the queue like any click.
  DialogState* d = findDialog(dialog);
  if (d == nullptr || !d->visible) return false;
  queueCommand(*d, kCancelId, kClicked);
  return true;
}

bool select(Control comboBox, int index) {
  // The index must be in range. kSelEndOk is queued before kSelChange, and curSel is already set
  // when either is handled.
  DialogState* d = nullptr;
  ControlState* c = findControl(comboBox, &d);
  if (!usable(d, c) || c->kind != ControlKind::ComboBox) return false;
  if (index < 0 || index >= static_cast<int>(c->items.size())) return false;
  setActive(Window(d->serial));
  focusOn(*d, *c);
  c->curSel = index;
  backend().controlChanged(*d, *c);
  queueCommand(*d, c->id, kSelEndOk);
  queueCommand(*d, c->id, kSelChange);
  return true;
}

bool slide(Control control, int pos) {
  // A trackbar takes the focus and queues kScrollThumbPosition. An up-down's queued kEditChange
  // (for its buddy) comes before its kVScroll.
  DialogState* d = nullptr;
  ControlState* c = findControl(control, &d);
  if (!usable(d, c)) return false;
  setActive(Window(d->serial));
  if (c->kind == ControlKind::Trackbar) {
    focusOn(*d, *c);
    c->pos = clampTrackbar(*c, pos);
    backend().controlChanged(*d, *c);
    queueScroll(*d, *c, kScrollThumbPosition);
    return true;
  }
  if (c->kind == ControlKind::UpDown) {
    upDownSet(*d, *c, pos, false);
    queueScroll(*d, *c, kScrollThumbPosition);
    return true;
  }
  return false;
}

// The key goes to the dialog that is active at this moment, which may be absent; the repeat flag
// comes from trackKey.
void keyDown(int virtualKey, char16_t character) {
  initialize();
  const bool repeat = trackKey(virtualKey, true);
  queueKey(detail::active(), kKeyDown, virtualKey, repeat, character);
}

void keyUp(int virtualKey) {
  initialize();
  trackKey(virtualKey, false);
  queueKey(detail::active(), kKeyUp, virtualKey, false, 0);
}

// Lower-case letters map to the upper-case key, digits and capitals to themselves, and space to
// kSpace; any other character is sent with key 0 and its character, so typeInto still types it.
// Focus moves now while the keys are only queued, and they are handled by whichever control has
// the focus when they are dispatched.
bool type(Control control, std::u16string_view text) {
  DialogState* d = nullptr;
  ControlState* c = findControl(control, &d);
  if (!usable(d, c)) return false;
  setActive(Window(d->serial));
  focusOn(*d, *c);
  for (char16_t ch : text) {
    int vk = 0;
    if (ch >= u'a' && ch <= u'z') {
      vk = ch - u'a' + 'A';
    } else if ((ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9')) {
      vk = ch;
    } else if (ch == u' ') {
      vk = key::kSpace;
    }
    keyDown(vk, ch);
    keyUp(vk);
  }
  return true;
}

Window activeDialog() { return detail::active(); }

// An empty path would also cancel, as popFileAnswer treats it like answerFileCancel.
void answerFile(const std::u16string& path) { core().answers.push_back(path); }
void answerFileCancel() { core().answers.push_back(std::u16string()); }

std::vector<MessageBoxRecord> messageBoxes() { return core().boxes; }
std::vector<FileDialogRecord> fileDialogs() { return core().files; }

// Switching on starts from the current real time so the clock does not jump backwards. Switching
// off returns to real time.
void useVirtualClock(bool on) {
  Core& c = core();
  if (on && !c.virtualClock) c.virtualMs = realMs();
  c.virtualClock = on;
}

// Ignored while the real clock runs.
void advanceClock(std::uint32_t ms) {
  if (core().virtualClock) core().virtualMs += ms;
}

std::uint64_t clockMs() { return clockNow(); }

// peekMessage counts due timer ticks, and each taken tick is rescheduled past now, so the loop
// ends. A kQuit taken here is posted again and stops the pump, so the program's getMessage still
// sees it.
int pump() {
  int n = 0;
  Message m;
  while (peekMessage(m)) {
    if (m.type == kQuit) {
      postQuitMessage();
      break;
    }
    dispatchMessage(m);
    ++n;
  }
  return n;
}

// Destroyed dialogs are left out, so positions here can differ from the "D:ID" index.
std::vector<Window> dialogs() {
  std::vector<Window> out;
  for (auto& d : core().dialogs) {
    if (d->alive) out.push_back(Window(d->serial));
  }
  return out;
}

// Live dialogs are destroyed first so the backend removes their windows; then the list is freed,
// leaving old Window values inert. nextSerial is not reset, so new dialogs never reuse an old
// serial, while dialog indexes start again at 0. The backend, initialization and the dump file
// stay as they were.
void reset() {
  initialize();
  Core& c = core();
  for (auto& d : c.dialogs) {
    if (d->alive) Window(d->serial).destroy();
  }
  c.dialogs.clear();
  queue().clear();
  c.activeSerial = 0;
  c.keysDown.clear();
  c.virtualClock = false;
  c.virtualMs = 0;
  c.boxes.clear();
  c.files.clear();
  c.answers.clear();
  c.closeSent = false;
  clearScript();
}

}  // namespace headless
}  // namespace platform::ui
