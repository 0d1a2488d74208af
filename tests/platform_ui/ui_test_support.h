/*
 * Shared setup for the UI tests: fixed control ids, a dialog layout holding one control of each
 * kind, a comparable record of received messages, and a Recorder that opens the layout as a shown
 * dialog and logs each message except the init. useHeadless selects the headless backend through
 * the environment, and the tests then reset and drive it.
 */
#pragma once
// A small dialog with every control kind, and a procedure that records what it receives.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/headless.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace uitest {

using namespace platform::ui;

// These are the ids of the layout's controls; kUpDown has no layout entry and is added at runtime
// with createUpDown, using kBuddy as its buddy.
enum : int {
  kButton = 101,
  kCheck = 102,
  kThree = 103,
  kRadioA = 104,
  kRadioB = 105,
  kStatic = 106,  // sits between two radio groups
  kRadioC = 107,
  kEdit = 108,
  kNumber = 109,
  kReadOnly = 110,
  kCombo = 111,
  kSlider = 112,
  kVSlider = 113,
  kBuddy = 114,
  kUpDown = 115,
};

// The entry order is the Tab order that the loop tests walk.
inline const ControlSpec kControls[] = {
    {ControlKind::PushButton, kButton, u"Go", 10, 10, 80, 24, 0},
    {ControlKind::CheckBox, kCheck, u"Check", 10, 40, 80, 24, 0},
    {ControlKind::CheckBox, kThree, u"Three", 10, 70, 80, 24, kStylePushLike | kStyleThreeState},
    {ControlKind::RadioButton, kRadioA, u"A", 10, 100, 40, 24, kStyleGroup},
    {ControlKind::RadioButton, kRadioB, u"B", 60, 100, 40, 24, 0},
    {ControlKind::StaticText, kStatic, u"Label", 110, 100, 60, 24, 0},
    {ControlKind::RadioButton, kRadioC, u"C", 180, 100, 40, 24, 0},
    {ControlKind::Edit, kEdit, u"", 10, 130, 120, 24, 0},
    {ControlKind::Edit, kNumber, u"", 10, 160, 120, 24, kStyleNumber},
    {ControlKind::Edit, kReadOnly, u"fixed", 10, 190, 120, 24, kStyleReadOnly},
    {ControlKind::ComboBox, kCombo, nullptr, 10, 220, 120, 24, 0},
    {ControlKind::Trackbar, kSlider, nullptr, 10, 250, 200, 24, 0},
    {ControlKind::Trackbar, kVSlider, nullptr, 220, 10, 24, 200, kStyleVertical},
    {ControlKind::Edit, kBuddy, u"", 10, 280, 80, 24, kStyleReadOnly},
};

// The count is taken from the array size, so adding an entry needs no other change.
inline const DialogLayout kLayout = {u"Test dialog", 300, 320, kControls,
                                     static_cast<int>(sizeof kControls / sizeof kControls[0])};

struct Received {
  std::uint32_t type;
  int id;
  int code;
  // Equality and the stream operator below let EXPECT_EQ compare and print Received values and
  // vectors of them.
  bool operator==(const Received& o) const { return type == o.type && id == o.id && code == o.code; }
};

inline std::ostream& operator<<(std::ostream& os, const Received& r) {
  return os << "{type " << r.type << " id " << r.id << " code " << r.code << "}";
}

// Records every message but kInitDialog.
struct Recorder {
  std::vector<Received> got;
  Window window;
  Window create(const DialogLayout& layout = kLayout) {
    // The procedure captures this, so a Recorder must stay in place while its dialog lives; it
    // returns true for every message.
    window = createDialog(layout, [this](const Message& m) {
      if (m.type != kInitDialog) got.push_back({m.type, m.id, m.code});
      return true;
    });
    window.show(true);
    return window;
  }
};

inline void useHeadless() {
  // The last argument 1 overwrites any value already set, and the two unsetenv calls clear the
  // script and dump variables inherited from the environment.
  setenv("AMBITONE_UI", "headless", 1);
  unsetenv("AMBITONE_UI_SCRIPT");
  unsetenv("AMBITONE_UI_DUMP");
}

}  // namespace uitest
