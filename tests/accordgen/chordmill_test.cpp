// Chordmill mode through the main dialog's check boxes: what the results and
// auto-convert dialogs hold afterwards.
#include <string>
#include <vector>

#include "base/dissonance.h"
#include "generator/control_ids.h"
#include "platform/ui/headless.h"
#include "tests/accordgen/dialog_fixture.h"

namespace {

Accord distinctPitches(int count, int first = 30) {
  Accord a = DialogTest::accord({});
  for (int i = 0; i < count; ++i) a.notes[i].pitch = first + 2 * i + (i % 2);
  a.noteCount = count;
  return a;
}

const char* kRefusal = "Mbox|Accord's voices number greater than\n15";

}  // namespace

TEST_F(DialogTest, ThirteenNotesListHalfTheArrangementsUnlessMirrorsAreKept) {
  load(writeAccords("thirteen.daccords", {distinctPitches(13)}));
  EXPECT_FALSE(control(ctl::kAutoConvert).enabled());
  click(ctl::kChordmillMode);
  EXPECT_TRUE(dialogObject(1).window.visible());
  EXPECT_FALSE(dialogObject(2).window.visible());
  EXPECT_TRUE(control(ctl::kAutoConvert).enabled());
  EXPECT_EQ(text(ctl::kAccordLabel, 1), "ACC 1 of 6006");
  EXPECT_EQ(dialogObject(1).accordCount, 6006);
  click(ctl::kMirrorAccords);
  EXPECT_EQ(text(ctl::kAccordLabel, 1), "ACC 1 of 7000");
  // Every result is balanced: six left, six right, one middle.
  const Accord& first = dialogObject(1).sequence[0];
  int left = 0, right = 0;
  for (int i = 0; i < first.noteCount; ++i) {
    if (first.notes[i].pan < 0) ++left;
    if (first.notes[i].pan > 0) ++right;
  }
  EXPECT_EQ(first.noteCount, 13);
  EXPECT_EQ(left, 6);
  EXPECT_EQ(right, 6);
  EXPECT_TRUE(messages().empty());

  click(ctl::kChordmillMode);
  EXPECT_FALSE(dialogObject(1).window.visible());
}

TEST_F(DialogTest, SixteenNotesAreRefusedUnlessARepeatedPitchGoes) {
  load(writeAccords("sixteen.daccords", {distinctPitches(16)}));
  click(ctl::kChordmillMode);
  EXPECT_EQ(messages(), (std::vector<std::string>{kRefusal}));
  EXPECT_EQ(dialogObject(1).accordCount, 0);

  Accord repeated = distinctPitches(16);
  repeated.notes[15].pitch = repeated.notes[2].pitch;
  click(ctl::kChordmillMode);
  load(writeAccords("repeated.daccords", {repeated}));
  click(ctl::kChordmillMode);
  EXPECT_EQ(messages().size(), 1u);
  EXPECT_EQ(text(ctl::kAccordLabel, 1), "ACC 1 of 7000");
  // With the accord's "With Unisons" on the sixteen stay, and are refused.
  click(ctl::kWithUnisonsAccord);
  click(ctl::kMirrorAccords);
  EXPECT_EQ(messages().size(), 2u);
}

TEST_F(DialogTest, TheSliderConvertsTheShownAccord) {
  load(writeAccords("pair.daccords", {accord({{0, 0}}), accord({{0, 0}, {7, 0}})}));
  click(ctl::kChordmillMode);
  EXPECT_EQ(dialogObject(1).accordCount, 1);
  EXPECT_EQ(dialogObject(1).sequence[0].notes[0].pan, 0);
  slide(ctl::kAccordSlider, 2);
  // Two notes of different pitch: one of the two mirror images is listed.
  EXPECT_EQ(dialogObject(1).accordCount, 1);
  click(ctl::kMirrorAccords);
  EXPECT_EQ(dialogObject(1).accordCount, 2);
  EXPECT_EQ(text(ctl::kAccordLabel, 1), "ACC 1 of 2");
  // A command of the results dialog converts nothing.
  click(ctl::kMirrorAccords);
  EXPECT_EQ(dialogObject(1).accordCount, 1);
  click(ctl::kEditSequence, 1);
  EXPECT_EQ(dialogObject(1).accordCount, 1);
  // Esc in the results dialog hides it.
  platform::ui::headless::closeBox(dialogObject(1).window);
  platform::ui::headless::pump();
  EXPECT_FALSE(dialogObject(1).window.visible());
  EXPECT_TRUE(mainDialog().window.visible());
}

TEST_F(DialogTest, AutoConvertKeepsTheLeastDissonantArrangementOfEach) {
  int32_t weights[128] = {};
  for (int d = 0; d < 128; ++d) weights[d] = d % 12 == 1 || d % 12 == 2 ? 10 : 1;
  std::vector<Accord> seq = {accord({{0, 0}, {1, 0}, {12, 0}, {13, 0}}), accord({{0, 0}, {2, 0}})};
  SequenceSettings settings = fileSettings();
  settings.sequenceSpeed = 2.0;
  load(writeAccords("auto.daccords", seq, settings, u"my comment"));
  DissonanceTable.assign(weights, 128);
  click(ctl::kChordmillMode);
  click(ctl::kAutoConvert);
  EXPECT_TRUE(dialogObject(2).window.visible());
  const AccordDialog& ac = dialogObject(2);
  ASSERT_EQ(ac.accordCount, 2);
  EXPECT_EQ(text(ctl::kAccordLabel, 2), "ACC 1 of 2");
  EXPECT_EQ(text(ctl::kComment, 2), "my comment");
  EXPECT_EQ(ac.settings.sequenceSpeed, 2.0);
  // 0 and 1 (weight 10) apart, 12 and 13 apart: the semitones sit in different ears.
  const Accord& a = ac.sequence[0];
  ASSERT_EQ(a.noteCount, 4);
  EXPECT_EQ(a.sortKey, 2);
  EXPECT_NE(a.notes[0].pan, a.notes[1].pan);
  EXPECT_NE(a.notes[2].pan, a.notes[3].pan);
  EXPECT_EQ(ac.sequence[1].noteCount, 2);
  // The results dialog is left with the arrangements of the last accord.
  EXPECT_EQ(dialogObject(1).accordCount, 1);
  EXPECT_EQ(dialogObject(1).sequence[0].notes[1].pitch, 2);
  DissonanceTable.assign(std::vector<int32_t>(128, 0).data(), 128);
}

TEST_F(DialogTest, AutoConvertStopsAtTheFirstRefusedAccord) {
  std::vector<Accord> seq = {accord({{0, 0}, {4, 0}}), accord({{0, 0}, {5, 0}, {9, 0}}), distinctPitches(16)};
  load(writeAccords("refused.daccords", seq));
  click(ctl::kChordmillMode);
  click(ctl::kAutoConvert);
  EXPECT_EQ(messages(), (std::vector<std::string>{kRefusal}));
  const AccordDialog& ac = dialogObject(2);
  EXPECT_EQ(ac.accordCount, 0);
  EXPECT_EQ(ac.sequence[0].noteCount, 2);
  EXPECT_EQ(ac.sequence[1].noteCount, 3);
  EXPECT_EQ(text(ctl::kAccordLabel, 2), "ACC 1 of 1");
  // The results dialog shows the second accord's arrangements.
  EXPECT_EQ(dialogObject(1).accordCount, 3);

  // Auto Convert on: moving the main slider converts nothing; the converter's
  // "With Unisons" converts the whole sequence again.
  slide(ctl::kAccordSlider, 3);
  EXPECT_EQ(messages().size(), 1u);
  EXPECT_EQ(dialogObject(1).accordCount, 3);
  click(ctl::kWithUnisonsConverter);
  EXPECT_EQ(messages().size(), 2u);
}
