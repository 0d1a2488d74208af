// Pressing, releasing and re-sounding accords, the voice channels and the
// sequence player, checked on the exact bytes the MIDI output receives.
#include <algorithm>
#include <string>
#include <vector>

#include "generator/control_ids.h"
#include "platform/ui/headless.h"
#include "tests/accordgen/dialog_fixture.h"

using Bytes = std::vector<std::string>;

TEST_F(DialogTest, PressSendsPanThenNoteOnPerVoiceAndReleaseSendsNoteOffs) {
  click(ctl::kGenerateAccord);
  // Each voice takes its own channel: a pan control change (Bn 0A) and then a note-on (9n) at
  // velocity 0x64 = 100; the accord 0,4,7 plus Transposition 60 gives notes 0x3C, 0x40 and 0x43,
  // with pans 0x00, 0x40 and 0x7F for the left, middle and right voices.
  EXPECT_EQ(midi(), (Bytes{"B0 0A 00", "90 3C 64", "B1 0A 40", "91 40 64", "B2 0A 7F", "92 43 64"}));
  EXPECT_EQ(text(ctl::kLeftText), "Left:    0, ");
  EXPECT_EQ(text(ctl::kMidText), "Mid:    4, ");
  EXPECT_EQ(text(ctl::kRightText), "Right:  7, ");
  EXPECT_EQ(text(ctl::kDissonanceText), "Dichotic Diss  0");
  EXPECT_EQ(text(ctl::kUniqueText), "Unique Notes  3");
  EXPECT_EQ(mainDialog().keyState, Sounding);

  // A second press while sounding changes nothing.
  mainDialog().requestSound(PressRequested);
  EXPECT_TRUE(midi().empty());

  click(ctl::kGenerateAccord);
  // The release sends a note-off with velocity 0 on each voice's channel in the same order, with
  // no pan messages.
  EXPECT_EQ(midi(), (Bytes{"80 3C 00", "81 40 00", "82 43 00"}));
  EXPECT_EQ(mainDialog().keyState, Idle);
  mainDialog().requestSound(ReleaseRequested);
  EXPECT_TRUE(midi().empty());
}

// Stereo width and the "Mute Sound" states scale what is sent for the left voice.
TEST_F(DialogTest, StereoAndMuteSoundScalePanAndVelocity) {
  struct Case {
    int stereo;
    int muteClicks;
    int volume;
    const char* pan;
    const char* noteOn;
    const char* muteCaption;
  };
  // Stereo 50 brings the left pan halfway to the centre (0x20), stereo 0 puts it at the centre
  // (0x40); "Mute Sound" sends velocity 0x28 = 40 and "Soundless" 0x0A = 10 at volume 100, and at
  // volume 4 Soundless sends 0.
  const Case cases[] = {
      {100, 0, 100, "B0 0A 00", "90 3C 64", "Don't Mute"},
      {50, 0, 100, "B0 0A 20", "90 3C 64", "Don't Mute"},
      {0, 1, 100, "B0 0A 40", "90 3C 28", "Mute Sound"},
      {100, 2, 100, "B0 0A 00", "90 3C 0A", "Soundless"},
      {100, 2, 4, "B0 0A 00", "90 3C 00", "Soundless"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noteOn);
    // SetUp and TearDown are called again for each case, so every case starts from a fresh dialog
    // while the fixture's own calls still run around the whole test.
    SetUp();
    slide(ctl::kStereoSlider, c.stereo);
    slide(ctl::kVolumeSlider, c.volume);
    for (int i = 0; i < c.muteClicks; ++i) click(ctl::kMuteSound);
    EXPECT_EQ(text(ctl::kMuteSound), c.muteCaption);
    EXPECT_EQ(text(ctl::kMuteSound, 1), c.muteCaption);  // every dialog follows
    // Clears the messages sent by the sliders and mute clicks, so only the press is compared.
    midi();
    click(ctl::kGenerateAccord);
    Bytes sent = midi();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], c.pan);
    EXPECT_EQ(sent[1], c.noteOn);
    // The second click releases the accord before the case ends.
    click(ctl::kGenerateAccord);
    TearDown();
  }
}

TEST_F(DialogTest, ChangesWhileSoundingResoundTheAccord) {
  click(ctl::kGenerateAccord);
  midi();
  // Moving the transposition while sounding sends note-offs for the old notes, then re-sounds
  // every voice two semitones higher (0x3E, 0x42, 0x45) with its pan.
  slide(ctl::kTranspositionSlider, 62);
  EXPECT_EQ(midi(), (Bytes{"80 3C 00", "81 40 00", "82 43 00", "B0 0A 00", "90 3E 64", "B1 0A 40", "91 42 64",
                           "B2 0A 7F", "92 45 64"}));
  // The ear switch of the middle mutes the middle voice.
  click(ctl::kMiddleEar);
  // After the note-offs only the left and right voices are sent again, and the middle figure is
  // cleared.
  EXPECT_EQ(midi(), (Bytes{"80 3E 00", "81 42 00", "82 45 00", "B0 0A 00", "90 3E 64", "B2 0A 7F", "92 45 64"}));
  EXPECT_EQ(text(ctl::kMidText), "Mid:    ");
  // "No Sound": the figures change, nothing is sent; the release still ends the notes.
  click(ctl::kNoSound);
  // Only the note-offs for the two voices still sounding go out; with "No Sound" the re-sound adds
  // nothing, and the release below sends the same note-offs again.
  EXPECT_EQ(midi(), (Bytes{"80 3E 00", "82 45 00"}));
  click(ctl::kGenerateAccord);
  EXPECT_EQ(midi(), (Bytes{"80 3E 00", "82 45 00"}));
}

TEST_F(DialogTest, NotesOutsideTheMidiRangeAreMutedOrSilent) {
  std::string path = writeAccords("range.daccords", {accord({{70, 0}, {-50, -1}, {0, 1}})});
  load(path);
  midi();
  click(ctl::kGenerateAccord);
  // 70 + 60 is past 127: muted, not sent; -50 + 60 = 10 is below 12: only its pan.
  EXPECT_EQ(midi(), (Bytes{"B1 0A 00", "B2 0A 7F", "92 3C 64"}));
  EXPECT_EQ(text(ctl::kMidText), "Mid:    ");
  click(ctl::kGenerateAccord);
  // The release ends only the note that sounded; the low note, which received only its pan, gets
  // no note-off.
  EXPECT_EQ(midi(), (Bytes{"82 3C 00"}));
}

TEST_F(DialogTest, FifteenVoicesUseEveryChannelButNine) {
  Accord a = accord({});
  for (int i = 0; i < 15; ++i) {
    // Pitches -20 to -6 plus Transposition 60 give notes 40 to 54 (0x28 to 0x36), all in range,
    // each centred at 0x40.
    a.notes[i].pitch = i - 20;
    a.notes[i].pan = 0;
  }
  a.noteCount = 15;
  load(writeAccords("fifteen.daccords", {a}));
  midi();
  click(ctl::kGenerateAccord);
  Bytes sent = midi();
  ASSERT_EQ(sent.size(), 30u);
  // The fifteen channels skip 9, the percussion channel in General MIDI.
  const char* channels = "012345678ABCDEF";
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(sent[2 * i], std::string("B") + channels[i] + " 0A 40");
    char note[3];
    snprintf(note, sizeof note, "%02X", 40 + i);
    EXPECT_EQ(sent[2 * i + 1], std::string("9") + channels[i] + " " + note + " 64");
  }

  // An instrument chosen in the list reaches the same channels.
  EXPECT_TRUE(platform::ui::headless::select(control(ctl::kInstrumentCombo), 5));
  platform::ui::headless::pump();
  sent = midi();
  // Choosing item 5 sends a program change (Cn 05) on each of the fifteen voice channels first,
  // and the combo in dialog 2 follows the choice.
  Bytes programs(sent.begin(), sent.begin() + 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(programs[i], std::string("C") + channels[i] + " 05");
  EXPECT_EQ(control(ctl::kInstrumentCombo, 2).curSel(), 5);
}

TEST_F(DialogTest, ProgramsAndPansFromFilesAreClampedWhereUsed) {
  Accord a = accord({{0, 1000}, {4, -7}}, 1, 1, 200);
  load(writeAccords("wild.daccords", {a}));
  // The instrument is shown and sent as the last program; the stored accord keeps 200.
  EXPECT_EQ(control(ctl::kInstrumentCombo).curSel(), 127);
  Bytes sent = midi();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "C0 7F"), sent.end());
  EXPECT_EQ(mainDialog().sequence[0].instrument, 200);
  click(ctl::kGenerateAccord);
  // Pan 1000 is sent as 0x7F and pan -7 as 0x00.
  EXPECT_EQ(midi(), (Bytes{"B0 0A 7F", "90 3C 64", "B1 0A 00", "91 40 64"}));
}

TEST_F(DialogTest, PlayerStepsThroughTheSequenceOnTheClock) {
  // Durations 1, 2, 1 beats at 1 beat per second; Seq Speed 1.0.
  std::vector<Accord> seq = {accord({{0, -1}}, 1), accord({{2, 0}}, 2), accord({{4, 1}}, 1)};
  load(writeAccords("three.daccords", seq));
  EXPECT_EQ(text(ctl::kAccordLabel), "ACC 1 of 3");
  midi();
  click(ctl::kPlaySeq);
  EXPECT_EQ(text(ctl::kPlaySeq), "Stop Seq");
  // The three accords last 4 s in total, so 4200 ms covers the whole run; pan messages are
  // interleaved, so only note-ons and note-offs are kept for timing.
  run(4200);
  auto sent = midiTimed();
  std::vector<std::string> notes;
  std::vector<uint32_t> at;
  for (auto& [ms, bytes] : sent) {
    if (bytes[0] == '9' || bytes[0] == '8') {
      notes.push_back(bytes);
      at.push_back(ms);
    }
  }
  ASSERT_EQ(notes, (Bytes{"90 3C 64", "80 3C 00", "90 3E 64", "80 3E 00", "90 40 64", "80 40 00"}));
  // Each note-off lands one accord's duration after its note-on, within one 10 ms timer step.
  EXPECT_NEAR(at[1] - at[0], 1000, 10);
  EXPECT_NEAR(at[3] - at[2], 2000, 10);
  EXPECT_NEAR(at[5] - at[4], 1000, 10);
  // Loop off: back on the first accord, stopped.
  EXPECT_EQ(mainDialog().playState, Stopped);
  EXPECT_EQ(text(ctl::kPlaySeq), "Play Seq");
  EXPECT_EQ(text(ctl::kAccordLabel), "ACC 1 of 3");
  // Once stopped, a further 2 s of virtual time sends nothing.
  run(2000);
  EXPECT_TRUE(midi().empty());

  // Loop on: the sequence starts again after the last accord.
  click(ctl::kLoopSequence);
  click(ctl::kPlaySeq);
  // 4200 ms passes the 4 s end, so with looping the first accord's note-on appears twice.
  run(4200);
  int firstAccord = 0;
  for (auto& bytes : midi()) firstAccord += bytes == "90 3C 64";
  EXPECT_EQ(firstAccord, 2);
  EXPECT_NE(mainDialog().playState, Stopped);
  click(ctl::kPlaySeq);
  EXPECT_EQ(mainDialog().playState, Stopped);
}

TEST_F(DialogTest, SeqSpeedScalesTheDuration) {
  load(writeAccords("two.daccords", {accord({{0, 0}}), accord({{2, 0}})}));
  slide(ctl::kSeqSpeedSlider, 100);  // factor 10: 0.1 s per accord
  EXPECT_EQ(text(ctl::kSeqSpeedLabel), "Seq Speed  10");
  midi();
  click(ctl::kPlaySeq);
  run(400);
  std::vector<uint32_t> ons;
  for (auto& [ms, bytes] : midiTimed()) {
    if (bytes[0] == '9') ons.push_back(ms);
  }
  ASSERT_EQ(ons.size(), 2u);
  // At factor 10 a one-beat accord at 1 beat per second lasts 1000 / 10 = 100 ms; two accords
  // without looping give exactly two note-ons.
  EXPECT_NEAR(ons[1] - ons[0], 100, 10);
}

TEST_F(DialogTest, PlayingAnEmptySequenceStopsAtOnce) {
  // Two empty accords: Sort Seq Diss leaves none.
  load(writeAccords("empty.daccords", {accord({}), accord({})}));
  click(ctl::kSortSeqDiss);
  EXPECT_EQ(mainDialog().accordCount, 0);
  EXPECT_EQ(text(ctl::kAccordLabel), "ACC 1 of 1");
  midi();
  click(ctl::kPlaySeq);
  run(50);
  // With no accords left, playing stops within the first 50 ms and no note-on is sent.
  EXPECT_EQ(mainDialog().playState, Stopped);
  EXPECT_EQ(text(ctl::kPlaySeq), "Play Seq");
  for (auto& bytes : midi()) EXPECT_NE(bytes[0], '9');
}

// Each manipulator check box, from its default state, changes what the press sends.
TEST_F(DialogTest, ManipulatorCheckBoxesShapeThePressedAccord) {
  struct Case {
    int checkBox;
    std::vector<FileNote> notes;
    Bytes sent;
  };
  // Dichotic output off centres every pan; Swap mirrors left and right; an ear switch drops that
  // voice while the others keep their channels; One Octave folds 16 to 4 and 12 to 0; With Unisons
  // keeps the repeated 0 that is otherwise muted; sorting sends 0 on channel 0 before 7.
  const Case cases[] = {
      {ctl::kDichoticOutput,
       {{0, -1}, {4, 0}, {7, 1}},
       {"B0 0A 40", "90 3C 64", "B1 0A 40", "91 40 64", "B2 0A 40", "92 43 64"}},
      {ctl::kSwapOutput,
       {{0, -1}, {4, 0}, {7, 1}},
       {"B0 0A 7F", "90 3C 64", "B1 0A 40", "91 40 64", "B2 0A 00", "92 43 64"}},
      {ctl::kLeftEar, {{0, -1}, {4, 0}, {7, 1}}, {"B1 0A 40", "91 40 64", "B2 0A 7F", "92 43 64"}},
      {ctl::kRightEar, {{0, -1}, {4, 0}, {7, 1}}, {"B0 0A 00", "90 3C 64", "B1 0A 40", "91 40 64"}},
      {ctl::kOneOctave,
       {{0, -1}, {16, 0}, {12, 1}},
       {"B0 0A 00", "90 3C 64", "B1 0A 40", "91 40 64", "B2 0A 7F", "92 3C 64"}},
      {ctl::kWithUnisonsAccord, {{0, 0}, {0, -1}}, {"B0 0A 40", "90 3C 64", "B1 0A 00", "91 3C 64"}},
      {ctl::kShowSortedNotes, {{7, 1}, {0, -1}}, {"B0 0A 00", "90 3C 64", "B1 0A 7F", "91 43 64"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checkBox);
    // Fresh dialog per case, as in the stereo test above.
    SetUp();
    Accord a = accord({});
    for (const FileNote& n : c.notes) {
      a.notes[a.noteCount].pitch = n.pitch;
      a.notes[a.noteCount++].pan = n.pan;
    }
    load(writeAccords("manipulated.daccords", {a}));
    click(c.checkBox);
    midi();
    click(ctl::kGenerateAccord);
    EXPECT_EQ(midi(), c.sent);
    TearDown();
  }
}

TEST_F(DialogTest, DisplayShowsZeroGroundNotesAndMarksUnisons) {
  load(writeAccords("display.daccords", {accord({{60, -1}, {67, -1}, {48, 0}}), accord({{5, 0}, {5, -1}})}));
  click(ctl::kGenerateAccord);
  EXPECT_EQ(text(ctl::kLeftText), "Left:    60, 67, ");
  click(ctl::kNotesShow);  // "Zero Ground Notes": re-sounds and shows notes from the lowest
  // "Zero Ground Notes" shifts every note down by the lowest, 48: 60 → 12, 67 → 19, 48 → 0.
  EXPECT_EQ(text(ctl::kLeftText), "Left:    12, 19, ");
  EXPECT_EQ(text(ctl::kMidText), "Mid:    0, ");
  EXPECT_EQ(text(ctl::kUniqueText), "Unique Notes  3");
  click(ctl::kGenerateAccord);
  // A unison kept by "With Unisons" is marked behind the dissonance.
  click(ctl::kWithUnisonsAccord);
  slide(ctl::kAccordSlider, 2);
  click(ctl::kGenerateAccord);
  // In the second accord 5 at pan 0 followed by 5 at pan -1 is a unison; kept, it is marked with
  // "?" and counts once among the unique notes.
  EXPECT_EQ(text(ctl::kDissonanceText), "Dichotic Diss  0 ?");
  EXPECT_EQ(text(ctl::kUniqueText), "Unique Notes  1");
}
