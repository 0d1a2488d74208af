// Controls and their notifications in the headless backend.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/keys.h"
#include "tests/platform_ui/ui_test_support.h"

namespace {

using namespace uitest;

// Every test gets a fresh headless dialog. Its combo holds "zero", "one" and "two", its slider
// runs from -10 to 10, and an up-down drives kBuddy over 1..15 from position 3. Notifications
// raised while these are set up are cleared, so only the test's own are seen.
class DialogTest : public ::testing::Test {
 public:
  void SetUp() override {
    useHeadless();
    headless::reset();
    rec.create();
    Control combo = rec.window.control(kCombo);
    combo.addString(u"zero");
    combo.addString(u"one");
    combo.addString(u"two");
    rec.window.control(kSlider).setRange(-10, 10);
    up = createUpDown(rec.window, {kUpDown, kBuddy, 1, 15, 3, kStyleAlignRight | kStyleNoThousands});
    rec.got.clear();
  }
  Control c(int id) { return rec.window.control(id); }
  Recorder rec;
  Control up;
};

TEST_F(DialogTest, UserActionsNotifyThroughTheQueueProgrammaticChangesNever) {
  struct Case {
    const char* what;
    std::function<void(DialogTest&)> act;
    // Notifications from user actions wait for pump(). Some programmatic changes, such as setting
    // edit text, notify at once, inside the call itself.
    std::vector<Received> nested;  // received before pump()
    std::vector<Received> queued;  // received by pump()
  };
  const Case cases[] = {
      {"click button", [](DialogTest& t) { headless::click(t.c(kButton)); }, {}, {{kCommand, kButton, kClicked}}},
      {"click check", [](DialogTest& t) { headless::click(t.c(kCheck)); }, {}, {{kCommand, kCheck, kClicked}}},
      {"click radio", [](DialogTest& t) { headless::click(t.c(kRadioB)); }, {}, {{kCommand, kRadioB, kClicked}}},
      {"select list item", [](DialogTest& t) { headless::select(t.c(kCombo), 2); }, {},
       {{kCommand, kCombo, kSelEndOk}, {kCommand, kCombo, kSelChange}}},
      {"slide horizontal", [](DialogTest& t) { headless::slide(t.c(kSlider), 4); }, {},
       {{kHScroll, kSlider, kScrollThumbPosition}}},
      {"slide vertical", [](DialogTest& t) { headless::slide(t.c(kVSlider), 4); }, {},
       {{kVScroll, kVSlider, kScrollThumbPosition}}},
      {"up-down arrows", [](DialogTest& t) { headless::slide(t.up, 5); }, {},
       {{kCommand, kBuddy, kEditChange}, {kVScroll, kUpDown, kScrollThumbPosition}}},
      {"set edit text", [](DialogTest& t) { t.c(kEdit).setText(u"abc"); }, {{kCommand, kEdit, kEditChange}}, {}},
      {"set up-down position", [](DialogTest& t) { t.up.setPos(7); }, {{kCommand, kBuddy, kEditChange}}, {}},
      {"set static text", [](DialogTest& t) { t.c(kStatic).setText(u"x"); }, {}, {}},
      {"set check", [](DialogTest& t) { t.c(kCheck).setCheck(1); }, {}, {}},
      {"set selection", [](DialogTest& t) { t.c(kCombo).setCurSel(1); }, {}, {}},
      {"set slider", [](DialogTest& t) { t.c(kSlider).setPos(3); }, {}, {}},
      {"set caption", [](DialogTest& t) { t.c(kButton).setText(u"Stop"); }, {}, {}},
      {"enable", [](DialogTest& t) { t.c(kButton).enable(false); }, {}, {}},
  };
  for (const Case& k : cases) {
    // SetUp runs again for each case, so every case starts from the same controls and an empty
    // record.
    SetUp();
    k.act(*this);
    EXPECT_EQ(rec.got, k.nested) << k.what;
    rec.got.clear();
    headless::pump();
    EXPECT_EQ(rec.got, k.queued) << k.what;
  }
}

TEST_F(DialogTest, AutomaticCheckBoxesChangeBeforeTheyNotify) {
  int seen = -1;
  Window w = createDialog(kLayout, [&](const Message& m) {
    // The state is read inside the handler. A value of 1 shows the box was already checked when
    // its notification arrived.
    if (m.type == kCommand && m.id == kCheck) seen = m.window.control(kCheck).check();
    return true;
  });
  w.show(true);
  headless::click(w.control(kCheck));
  headless::pump();
  EXPECT_EQ(seen, 1);

  std::vector<int> states;
  for (int i = 0; i < 4; ++i) {
    headless::click(c(kThree));
    // A three-state box goes 0, 1, 2 and back to 0 on each click. From 0, four clicks give 1, 2,
    // 0, 1.
    states.push_back(c(kThree).check());
  }
  EXPECT_EQ(states, (std::vector<int>{1, 2, 0, 1}));
  c(kCheck).setCheck(2);  // a two-state box takes 2 as checked
  EXPECT_EQ(c(kCheck).check(), 1);
}

TEST_F(DialogTest, RadioGroupsEndAtOtherControlsAndAtGroupStyle) {
  headless::click(c(kRadioC));
  headless::click(c(kRadioA));
  EXPECT_EQ(c(kRadioA).check(), 1);
  EXPECT_EQ(c(kRadioB).check(), 0);
  // kRadioC stays checked because the static text between the buttons splits them into separate
  // groups.
  EXPECT_EQ(c(kRadioC).check(), 1) << "the static between them ends the group";
  headless::click(c(kRadioB));
  EXPECT_EQ(c(kRadioA).check(), 0);

  // The range covers the static text, which is left alone.
  checkRadioButton(rec.window, kRadioA, kRadioC, kRadioA);
  // checkRadioButton checks the given id and clears the other radio buttons in the range, without
  // notifying.
  EXPECT_EQ(c(kRadioA).check(), 1);
  EXPECT_EQ(c(kRadioB).check(), 0);
  EXPECT_EQ(c(kRadioC).check(), 0);
  EXPECT_EQ(c(kStatic).text(), u"Label");
  headless::pump();
  // Only the three clicks notify. checkRadioButton added nothing, as the count after pump() shows.
  EXPECT_EQ(rec.got.size(), 3u) << "only the three clicks notify";
}

TEST_F(DialogTest, AbsentControlsIgnoreEverything) {
  Control none = rec.window.control(999);
  EXPECT_FALSE(none.exists());
  none.setText(u"x");
  none.setCheck(1);
  none.setPos(5);
  none.setCurSel(0);
  // An absent control returns -1 from addString and curSel, an empty text, 0 for check and pos,
  // and false for enabled.
  EXPECT_EQ(none.addString(u"x"), -1);
  EXPECT_EQ(none.text(), u"");
  EXPECT_EQ(none.check(), 0);
  EXPECT_EQ(none.pos(), 0);
  EXPECT_EQ(none.curSel(), -1);
  EXPECT_FALSE(none.enabled());
  EXPECT_FALSE(headless::click(none));

  // Once destroyed, the window and its controls report absent, and writes to them raise no
  // notification.
  Window gone = createDialog(kLayout, {});
  gone.destroy();
  EXPECT_FALSE(gone.exists());
  EXPECT_FALSE(gone.control(kButton).exists());
  gone.control(kEdit).setText(u"x");  // no crash, no effect
  headless::pump();
  EXPECT_TRUE(rec.got.empty());
}

TEST_F(DialogTest, ListSelection) {
  Control combo = c(kCombo);
  EXPECT_EQ(combo.curSel(), -1);
  EXPECT_EQ(combo.text(), u"");
  combo.setCurSel(1);
  EXPECT_EQ(combo.curSel(), 1);
  EXPECT_EQ(combo.text(), u"one");
  // A selection out of range, whether past the three items or negative, clears it to -1.
  for (int outside : {3, -1, 100}) {
    combo.setCurSel(1);
    combo.setCurSel(outside);
    EXPECT_EQ(combo.curSel(), -1) << outside;
  }
  // Index 3 is one past the last of the three items, so the user selection fails.
  EXPECT_FALSE(headless::select(combo, 3));
  combo.resetContent();
  EXPECT_EQ(combo.count(), 0);
}

TEST_F(DialogTest, TrackbarKeepsItsPositionInRange) {
  Control s = c(kSlider);  // range -10..10
  struct {
    int set, expect;
  } cases[] = {{-4, -4}, {-11, -10}, {11, 10}, {0, 0}};
  for (auto k : cases) {
    s.setPos(k.set);
    EXPECT_EQ(s.pos(), k.expect) << k.set;
  }
  s.setPos(8);
  s.setRange(-20, 5);
  // The position 8 is above the new maximum of 5, so it becomes 5.
  EXPECT_EQ(s.pos(), 5) << "a new range clamps the position";
  EXPECT_EQ(s.rangeMin(), -20);
  s.setLineSize(2);
  s.setPageSize(7);
  EXPECT_EQ(s.lineSize(), 2);
  EXPECT_EQ(s.pageSize(), 7);
  // A slide far below the range stops at the new minimum, -20.
  headless::slide(s, -100);
  EXPECT_EQ(s.pos(), -20);
}

TEST_F(DialogTest, UpDownWritesAndReadsItsBuddy) {
  EXPECT_EQ(c(kBuddy).text(), u"3");
  EXPECT_EQ(up.buddy(), c(kBuddy));
  up.setPos(40);
  // 40 is clamped to the maximum, 15, before it is written to the buddy as text.
  EXPECT_EQ(c(kBuddy).text(), u"15");
  // pos() reads the buddy back as it stands, outside the range too.
  c(kBuddy).setText(u"  -27");
  EXPECT_EQ(up.pos(), -27);
  c(kBuddy).setText(u"abc");
  // "abc" does not parse, so pos() returns 15, the last value written.
  EXPECT_EQ(up.pos(), 15) << "not a number: the last written position";

  // An empty range (1..0, an empty chain) and thousands separators.
  Control chain = createUpDown(rec.window, {201, kNumber, 1, 0, 1, kStyleAlignLeft});
  // The range is 1..0 and the position is 1. Sliding up keeps it at 1, and sliding down reaches 0.
  EXPECT_EQ(chain.pos(), 1);
  headless::slide(chain, 5);
  EXPECT_EQ(chain.pos(), 1);
  headless::slide(chain, -5);
  EXPECT_EQ(chain.pos(), 0);
  Control big = createUpDown(rec.window, {202, kEdit, 0, 100000, 32767, kStyleAlignRight});
  // kStyleNoThousands is not set here, so 32767 is written with a separator, and pos() still reads
  // it back as a number.
  EXPECT_EQ(c(kEdit).text(), u"32,767");
  EXPECT_EQ(big.pos(), 32767);
  // kButton is already an id in this window, so no up-down is created.
  EXPECT_FALSE(createUpDown(rec.window, {kButton, kEdit, 0, 1, 0, 0}).exists()) << "id in use";
}

TEST_F(DialogTest, DisabledAndHiddenControlsTakeNoClicks) {
  c(kButton).enable(false);
  c(kCheck).show(false);
  EXPECT_FALSE(headless::click(c(kButton)));
  EXPECT_FALSE(headless::click(c(kCheck)));
  rec.window.show(false);
  EXPECT_FALSE(headless::click(c(kRadioA)));
  headless::pump();
  EXPECT_TRUE(rec.got.empty());
  // The refused click on the hidden box left it unchecked.
  EXPECT_EQ(c(kCheck).check(), 0);
}

TEST_F(DialogTest, InitDialogRunsBeforeCreateReturns) {
  Window seen;
  bool ran = false;
  Window w = createDialog(kLayout, [&](const Message& m) {
    // The init message arrives inside createDialog, before it returns. Text set here is already
    // there when the caller gets the window, and the dialog is not yet shown.
    if (m.type == kInitDialog) {
      ran = true;
      seen = m.window;
      m.window.control(kEdit).setText(u"init");
    }
    return true;
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(seen, w);
  EXPECT_EQ(w.control(kEdit).text(), u"init");
  EXPECT_FALSE(w.visible());
  EXPECT_EQ(w.caption(), u"Test dialog");
  // Going from the window to its handle and back gives the same window.
  EXPECT_EQ(Window::fromHandle(w.handle()), w);
}

}  // namespace
