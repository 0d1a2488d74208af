// The message loop: dialog manager, keys, window timers, posting from threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/ui_hooks.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_box.h"
#include "tests/platform_ui/ui_test_support.h"

namespace {

using namespace uitest;

// Every test starts with the headless backend reset and a shown Recorder dialog whose procedure
// logs what is dispatched to it.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useHeadless();
    headless::reset();
    rec.create();
  }
  Control c(int id) { return rec.window.control(id); }
  // Hands every pending message to the dialog manager (as "Text Editing" does) or only dispatches it.
  void run(bool dialogManager) {
    Message m;
    while (peekMessage(m)) {
      // When isDialogMessage returns true the dialog manager has taken the message, so it is not
      // dispatched a second time.
      if (!dialogManager || !isDialogMessage(rec.window, m)) dispatchMessage(m);
    }
  }
  Recorder rec;
};

TEST_F(LoopTest, CharactersReachAnEditOnlyThroughTheDialogManager) {
  headless::type(c(kEdit), u"ab1");
  run(false);
  EXPECT_EQ(c(kEdit).text(), u"");
  EXPECT_TRUE(rec.got.empty()) << "key messages are not dispatched to the dialog";

  headless::type(c(kEdit), u"ab1");
  run(true);
  EXPECT_EQ(c(kEdit).text(), u"ab1");
  // One edit-change command arrives per typed character, three for "ab1".
  EXPECT_EQ(rec.got, (std::vector<Received>(3, {kCommand, kEdit, kEditChange})));

  headless::keyDown(key::kBackspace);
  headless::keyUp(key::kBackspace);
  run(true);
  EXPECT_EQ(c(kEdit).text(), u"ab");

  // The number style keeps only digits: "4x-2" loses the x and the minus and becomes "42"; the
  // read-only edit keeps its text "fixed".
  headless::type(c(kNumber), u"4x-2");
  run(true);
  headless::type(c(kReadOnly), u"zz");
  run(true);
  EXPECT_EQ(c(kNumber).text(), u"42");
  EXPECT_EQ(c(kReadOnly).text(), u"fixed");
}

TEST_F(LoopTest, TabMovesFocusAndEscCancels) {
  // Tab follows the order of kControls: from the button to the check box, then past the disabled
  // kThree to kRadioA.
  c(kButton).setFocus();
  headless::keyDown(key::kTab);
  run(true);
  EXPECT_EQ(rec.window.focus(), c(kCheck));
  c(kThree).enable(false);
  headless::keyDown(key::kTab);
  run(true);
  EXPECT_EQ(rec.window.focus(), c(kRadioA)) << "disabled controls are skipped";
  // Shift is held while Tab is pressed to move backwards, again past the disabled kThree, and
  // released afterwards so later keys are unshifted.
  headless::keyDown(key::kShift);
  headless::keyDown(key::kTab);
  run(true);
  headless::keyUp(key::kShift);
  EXPECT_EQ(rec.window.focus(), c(kCheck));

  rec.got.clear();
  headless::keyDown(key::kEscape);
  run(false);
  EXPECT_TRUE(rec.got.empty()) << "Esc means nothing outside the dialog manager";
  headless::keyDown(key::kEscape);
  run(true);
  // Through the dialog manager Esc becomes a click of the cancel id.
  EXPECT_EQ(rec.got, (std::vector<Received>{{kCommand, kCancelId, kClicked}}));
  // A loop without the dialog manager can take Esc as cancel too; only the
  // key down counts, auto-repeats included.
  rec.got.clear();
  headless::keyDown(key::kEscape);
  headless::keyDown(key::kEscape);
  headless::keyUp(key::kEscape);
  headless::keyDown(key::kTab);
  Message m;
  int taken = 0;
  while (peekMessage(m)) taken += cancelOnEscape(m) ? 1 : 0;
  EXPECT_EQ(taken, 2);
  EXPECT_EQ(rec.got, (std::vector<Received>(2, {kCommand, kCancelId, kClicked})));
  rec.got.clear();
  // Closing the dialog's box also arrives as the cancel click, even without the dialog manager.
  headless::closeBox(rec.window);
  run(false);
  EXPECT_EQ(rec.got, (std::vector<Received>{{kCommand, kCancelId, kClicked}}));
}

TEST_F(LoopTest, KeysReachTheLoopWithVirtualKeysAndRepeatFlags) {
  c(kEdit).setFocus();
  const int keys[] = {key::kControl, key::kInsert, key::numpad(0), key::numpad(6), '5', 'P', key::function(8),
                      key::kEscape};
  for (int k : keys) {
    // Each key goes down twice and up once: the first down is fresh, the second carries the repeat
    // flag, and the up follows.
    headless::keyDown(k);
    headless::keyDown(k);
    headless::keyUp(k);
    Message m;
    ASSERT_TRUE(getMessage(m));
    EXPECT_EQ(m.type, kKeyDown);
    EXPECT_EQ(m.id, k);
    EXPECT_FALSE(m.repeat);
    EXPECT_EQ(m.window, rec.window);
    ASSERT_TRUE(getMessage(m));
    EXPECT_TRUE(m.repeat) << k;
    ASSERT_TRUE(getMessage(m));
    EXPECT_EQ(m.type, kKeyUp);
    EXPECT_EQ(m.id, k);
  }
}

TEST_F(LoopTest, UpDownArrowKeysInTheBuddyStepIt) {
  // The up-down runs from 1 to 3 and starts at 3, so one Down gives 2 and two Ups stop at 3.
  Control up = createUpDown(rec.window, {kUpDown, kBuddy, 1, 3, 3, kStyleAlignRight});
  c(kBuddy).setFocus();
  rec.got.clear();
  headless::keyDown(key::kDown);
  run(true);
  EXPECT_EQ(up.pos(), 2);
  // The buddy's text change is reported before the up-down's thumb-position scroll.
  EXPECT_EQ(rec.got, (std::vector<Received>{{kCommand, kBuddy, kEditChange}, {kVScroll, kUpDown, kScrollThumbPosition}}));
  rec.got.clear();
  headless::keyDown(key::kUp);
  headless::keyDown(key::kUp);
  run(true);
  EXPECT_EQ(up.pos(), 3);
  // Only the first Up moves (2 to 3) and yields two messages; the second finds the end of the
  // range and yields none.
  EXPECT_EQ(rec.got.size(), 2u) << "no notification at the end of the range";
}

TEST_F(LoopTest, AFocusedControlMovesByItsKeysAlsoWithoutTheDialogManager) {
  Control up = createUpDown(rec.window, {kUpDown, kBuddy, 1, 3, 1, kStyleAlignRight});
  Control slider = c(kSlider);  // 0..100
  slider.setLineSize(5);
  slider.setPageSize(20);
  slider.setFocus();
  rec.got.clear();
  for (int k : {key::kRight, key::kRight, key::kPageDown, key::kLeft}) headless::keyDown(k);
  run(false);
  // Line steps are 5 and a page is 20; the expected sum 5 + 5 + 20 - 5 is 25, with the slider
  // starting at 0.
  EXPECT_EQ(slider.pos(), 5 + 5 + 20 - 5);
  EXPECT_EQ(rec.got, (std::vector<Received>{{kHScroll, kSlider, kScrollLineDown},
                                            {kHScroll, kSlider, kScrollLineDown},
                                            {kHScroll, kSlider, kScrollPageDown},
                                            {kHScroll, kSlider, kScrollLineUp}}));
  headless::keyDown(key::kEnd);
  run(false);
  EXPECT_EQ(slider.pos(), 100);
  c(kBuddy).setFocus();
  headless::keyDown(key::kUp);
  run(false);
  // With the buddy focused, Up steps the up-down from 1 to 2 without the dialog manager.
  EXPECT_EQ(up.pos(), 2);
  c(kButton).setFocus();
  rec.got.clear();
  headless::keyDown(key::kUp);
  headless::keyDown(key::kSpace, u' ');
  run(false);
  EXPECT_TRUE(rec.got.empty()) << "other controls ignore keys";
}

TEST_F(LoopTest, TimersTickOnceWhenDueAndNeverPileUp) {
  headless::useVirtualClock(true);
  ASSERT_TRUE(setTimer(rec.window, 1, 10));
  Message m;
  headless::advanceClock(9);
  EXPECT_FALSE(peekMessage(m));
  headless::advanceClock(1);
  // The last argument false leaves the tick queued, so the unfiltered peek after it takes the same
  // tick; then nothing is queued until the next period.
  ASSERT_TRUE(peekMessage(m, rec.window, kTimer, kTimer, false));
  EXPECT_EQ(m.id, 1);
  EXPECT_TRUE(peekMessage(m));
  EXPECT_EQ(m.type, kTimer);
  EXPECT_FALSE(peekMessage(m)) << "the next tick is a period away";

  headless::advanceClock(100);  // ten periods late: still one tick
  // removeMessages returns the number of messages it removed, here the single late tick.
  EXPECT_EQ(removeMessages(rec.window, kTimer), 1);
  EXPECT_FALSE(peekMessage(m));
  headless::advanceClock(100);
  EXPECT_EQ(platform::drainPendingMessages(rec.window.handle(), kTimer), 1) << "the hook of platform/core";

  // Two dialogs' timers are told apart; a killed timer is gone.
  Recorder other;
  other.create();
  setTimer(other.window, 7, 10);
  // After 10 ms both dialogs' timers are due; removing the other dialog's tick leaves exactly
  // rec's, which pump dispatches as {kTimer, 1, 0}.
  headless::advanceClock(10);
  EXPECT_EQ(removeMessages(other.window, kTimer), 1);
  EXPECT_EQ(headless::pump(), 1);
  EXPECT_EQ(rec.got, (std::vector<Received>{{kTimer, 1, 0}}));
  killTimer(rec.window, 1);
  headless::advanceClock(50);
  // After killTimer no tick is produced over 50 ms, and a zero period is refused.
  EXPECT_EQ(removeMessages(rec.window, kTimer), 0);
  EXPECT_FALSE(setTimer(rec.window, 2, 0));
}

TEST_F(LoopTest, PostedMessagesFromOtherThreadsArriveInOrderAndWakeTheLoop) {
  constexpr int kCount = 2000;
  std::thread poster([&] {
    // Each posted message carries i in wparam and -i in lparam, so the order can be checked on
    // arrival.
    for (int i = 0; i < kCount; ++i) postMessage(rec.window, kUser + 1, static_cast<std::uint64_t>(i), -i);
  });
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The command packs the notification code in the high 16 bits and the control id in the low
    // ones; the loop reads them back as m.code and m.id.
    postMessage(rec.window, kCommand, (kEditChange << 16) | kEdit);
    postQuitMessage();
  });
  Message m;
  int next = 0;
  bool ordered = true;
  int commands = 0;
  while (getMessage(m)) {  // blocks until the late thread posts
    if (m.type == kUser + 1) {
      // ordered turns false at the first message out of sequence and stays false.
      ordered = ordered && m.wparam == static_cast<std::uint64_t>(next) && m.lparam == -next;
      ++next;
    } else if (m.type == kCommand) {
      EXPECT_EQ(m.id, kEdit);
      EXPECT_EQ(m.code, kEditChange);
      ++commands;
    }
    dispatchMessage(m);
  }
  poster.join();
  late.join();
  EXPECT_EQ(next, kCount);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(commands, 1);
}

TEST_F(LoopTest, PeekRemovesOnlyTheKindAndWindowAsked) {
  Recorder other;
  other.create();
  postMessage(rec.window, kUser, 1);
  postMessage(other.window, kUser, 2);
  postMessage(rec.window, kUser + 5, 3);
  // Only rec's kUser message is removed; the other window's kUser message and rec's kUser + 5
  // message stay.
  EXPECT_EQ(removeMessages(rec.window, kUser), 1);
  EXPECT_EQ(removeMessages(rec.window, kUser), 0);
  Message m;
  ASSERT_TRUE(peekMessage(m, other.window));
  EXPECT_EQ(m.wparam, 2u);
  ASSERT_TRUE(peekMessage(m));
  EXPECT_EQ(m.wparam, 3u);
  EXPECT_FALSE(peekMessage(m));
}

TEST_F(LoopTest, MessageBoxesAreRecordedAndAnsweredOk) {
  // The headless backend answers the boxes with IDOK and records owner, caption and text, with
  // non-ASCII text kept intact.
  EXPECT_EQ(messageBox(rec.window, u"Невозможно открыть устройство ввода", u"MBox"), platform::IDOK);
  // systemMessageBox of platform/core, called with a null owner, reaches the same record.
  EXPECT_EQ(platform::systemMessageBox(nullptr, u"through the hook", u"Mbox", platform::MB_OK), platform::IDOK);
  const auto boxes = headless::messageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].owner, rec.window);
  EXPECT_EQ(boxes[0].caption, u"MBox");
  EXPECT_EQ(boxes[0].text, u"Невозможно открыть устройство ввода");
  EXPECT_EQ(boxes[1].text, u"through the hook");
}

}  // namespace
