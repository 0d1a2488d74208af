#pragma once
// Dialogs and their controls.
//
// A program describes each dialog by a layout table (DialogLayout of
// ControlSpec rows) and creates it modeless with createDialog. Windows and
// controls are reached through small value handles (Window, Control). A
// handle to something that does not exist (a control id the layout lacks, a
// destroyed dialog) is "absent": every operation on it does nothing and every
// query returns its default (0, false, empty text, -1 for a selection).
//
// Notifications. User actions notify the dialog procedure through the message
// queue (see message_loop.h): a click of a button, check box or radio button
// sends kCommand/kClicked (after an automatic check box has changed state); a
// drop-down list choice sends kSelEndOk then kSelChange; typing into an edit
// sends kEditChange; moving a trackbar sends kHScroll (kVScroll for a
// vertical one); an up-down arrow writes its buddy (kEditChange of the buddy)
// and sends kVScroll. Programmatic changes never notify (setCheck, setCurSel,
// setPos of a trackbar), with one exception: setting an edit's text (setText,
// or an up-down writing its buddy) calls the dialog procedure with
// kEditChange at once, nested inside the call, before it returns.
//
// Every function here runs on the dialog thread (the thread of the message
// loop); only postMessage (message_loop.h) may be called from other threads.
// Text is UTF-16.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/ui_hooks.h"

namespace platform::ui {

struct Message;
class Control;

enum class ControlKind : std::uint8_t {
  PushButton,
  CheckBox,     // automatic: a click flips 0 <-> 1 (three-state: 0 -> 1 -> 2 -> 0)
  RadioButton,  // automatic: a click checks it and clears the others of its group
  StaticText,
  Edit,         // single line
  ComboBox,     // drop-down list
  Trackbar,
  UpDown,       // arrows that step an integer shown in a buddy edit
  GroupBox,     // a frame with a caption around other controls; no state
};

// Style bits of ControlSpec::style.
inline constexpr std::uint32_t kStyleDisabled = 1u << 0;    // created disabled
inline constexpr std::uint32_t kStyleHidden = 1u << 1;      // created hidden
inline constexpr std::uint32_t kStylePushLike = 1u << 2;    // check box drawn as a toggle button
inline constexpr std::uint32_t kStyleThreeState = 1u << 3;  // check box with states 0, 1, 2
inline constexpr std::uint32_t kStyleGroup = 1u << 4;       // starts a new radio group
inline constexpr std::uint32_t kStyleReadOnly = 1u << 5;    // edit: the user cannot type
inline constexpr std::uint32_t kStyleNumber = 1u << 6;      // edit: the user can type digits only
inline constexpr std::uint32_t kStyleVertical = 1u << 7;    // trackbar: vertical (notifies kVScroll)
inline constexpr std::uint32_t kStyleAlignLeft = 1u << 8;   // up-down: at the buddy's left edge
inline constexpr std::uint32_t kStyleAlignRight = 1u << 9;  // up-down: at the buddy's right edge
inline constexpr std::uint32_t kStyleNoThousands = 1u << 10;  // up-down: no thousands separators in the buddy

// One control of a layout. Positions and sizes are pixels from the dialog's
// top-left corner. Ids are positive and unique within a dialog.
//
// Radio groups: a group is a run of radio buttons in layout order; it ends at
// any control that is not a radio button and before a radio button that has
// kStyleGroup.
struct ControlSpec {
  ControlKind kind;
  int id;
  const char16_t* caption;  // null: none
  int x, y, width, height;
  std::uint32_t style;
};

struct DialogLayout {
  const char16_t* caption;
  int width, height;
  const ControlSpec* controls;
  int controlCount;
};

// The dialog procedure: called for kInitDialog during createDialog and for
// every message dispatched to the dialog. Its result is passed back by
// dispatchMessage (true: handled).
using DialogProc = std::function<bool(const Message&)>;

// A dialog window (a value handle; copyable; compares equal for the same dialog).
class Window {
 public:
  constexpr Window() = default;
  // The opaque handle used below the dialog layer (platform::WindowHandle) and back.
  static Window fromHandle(platform::WindowHandle handle);
  platform::WindowHandle handle() const;

  bool exists() const;
  explicit operator bool() const { return exists(); }
  bool operator==(const Window& other) const { return serial_ == other.serial_; }
  bool operator!=(const Window& other) const { return serial_ != other.serial_; }

  // The control with this id; absent when the dialog has none.
  Control control(int id) const;

  // Dialogs are created hidden.
  void show(bool visible) const;
  bool visible() const;
  void setCaption(std::u16string_view caption) const;
  std::u16string caption() const;
  // The control that has the keyboard focus; absent when none.
  Control focus() const;
  // Destroys the dialog, its controls and its timers; its pending messages are
  // discarded when they come up.
  void destroy() const;

  std::uint32_t serial() const { return serial_; }
  explicit constexpr Window(std::uint32_t serial) : serial_(serial) {}

 private:
  std::uint32_t serial_ = 0;
};

// Creates a modeless dialog from a layout; the procedure receives kInitDialog
// (with the new window) before this returns. The dialog starts hidden.
// The layout's texts are copied. Absent when the dialog layer cannot create it.
Window createDialog(const DialogLayout& layout, DialogProc procedure);

// A control of a dialog (a value handle).
class Control {
 public:
  constexpr Control() = default;
  constexpr Control(Window dialog, int id) : dialog_(dialog), id_(id) {}

  bool exists() const;
  explicit operator bool() const { return exists(); }
  int id() const { return id_; }
  Window dialog() const { return dialog_; }
  ControlKind kind() const;  // PushButton when absent

  // Caption of buttons, check boxes, radio buttons, statics and group boxes;
  // content of an edit (setText notifies kEditChange at once, nested);
  // text() of a combo box is its selected item (empty when none).
  void setText(std::u16string_view text) const;
  std::u16string text() const;

  void enable(bool on) const;
  bool enabled() const;
  void show(bool visible) const;
  bool visible() const;
  void setFocus() const;

  // Check boxes and radio buttons: 0 clear, 1 checked, 2 indeterminate
  // (three-state boxes only; other boxes take any non-zero state as 1).
  void setCheck(int state) const;
  int check() const;

  // Edits.
  void setReadOnly(bool on) const;
  bool readOnly() const;

  // Drop-down lists. addString appends and returns the new item's index.
  // setCurSel with an index outside the items clears the selection.
  int addString(std::u16string_view text) const;
  void resetContent() const;
  int count() const;
  std::u16string itemText(int index) const;
  void setCurSel(int index) const;
  int curSel() const;  // -1 when nothing is selected

  // Trackbars and up-downs. The position is kept within the range (a
  // trackbar's setRange clamps the current position; the range may be
  // negative). An up-down's range may be empty or reversed (lower > upper);
  // its position is written to the buddy as decimal text, and pos() reads it
  // back from the buddy's text (the last written position when that text is
  // not a number), unclamped.
  void setRange(int minimum, int maximum) const;
  int rangeMin() const;
  int rangeMax() const;
  void setPos(int position) const;
  int pos() const;
  void setLineSize(int size) const;  // trackbar: step of the arrow keys
  void setPageSize(int size) const;  // trackbar: step of a page
  int lineSize() const;
  int pageSize() const;
  Control buddy() const;  // up-down: its buddy edit

  bool operator==(const Control& other) const { return dialog_ == other.dialog_ && id_ == other.id_; }

 private:
  Window dialog_;
  int id_ = 0;
};

// Checks checkId and clears every other radio button with an id in
// first..last; ids in the range that are not radio buttons are left alone.
// Never notifies.
void checkRadioButton(Window dialog, int firstId, int lastId, int checkId);

// An up-down control created at run time, attached to a buddy edit of the
// same dialog. Its position (pos, within lower..upper) is written to the
// buddy at once, which notifies the buddy's kEditChange like any setText.
// With a buddy the up-down sits at the buddy's left or right edge (style
// kStyleAlignLeft / kStyleAlignRight) and x, y, width, height are ignored.
// Absent when the dialog does not exist or already has a control with that id.
struct UpDownSpec {
  int id;
  int buddyId;  // 0 or an id the dialog lacks: no buddy
  int lower, upper, pos;
  std::uint32_t style;
  int x = 0, y = 0, width = 0, height = 0;
};
Control createUpDown(Window dialog, const UpDownSpec& spec);

}  // namespace platform::ui
