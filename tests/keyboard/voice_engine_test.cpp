// Played notes -> exact MIDI bytes and display values of the voice engine.

#include "keyboard/voice_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "keyboard/weights.h"
#include "tests/keyboard/engine_capture.h"

namespace {

using keyboard::VoiceEngine;
using keyboard_test::Capture;
using keyboard_test::pack;

// Packs a note-on for the first channel (status 0x90). The engine's note-ons go out with velocity
// 0x64 whatever velocity is given here; the velocity-1 case shows this.
std::uint32_t key(int note, int velocity = 0x7F) { return pack(0x90, note, velocity); }
// A note-on with velocity 0. The engine treats it as a release, in the same way as a note-off
// (0x80).
std::uint32_t keyUp(int note) { return pack(0x90, note, 0); }

// "zero=60 L=4 M=0 R=7 aver=6 max=10 total=4": the display values relative to zero.
std::string displayOf(const keyboard::DisplayValues& v) {
  // Writes each note as its distance from v.zero, with commas between. A count of zero gives an
  // empty string, so an empty group shows as "L=". For example, zero 60 with notes 60, 64 and 67
  // gives "0,4,7".
  auto list = [&](const int* notes, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      if (i) text += ',';
      text += std::to_string(notes[i] - v.zero);
    }
    return text;
  };
  return "zero=" + std::to_string(v.zero) + " L=" + list(v.left, v.leftCount) + " M=" +
         list(v.middle, v.middleCount) + " R=" + list(v.right, v.rightCount) +
         " aver=" + std::to_string(v.aver) + " max=" + std::to_string(v.max) +
         " total=" + std::to_string(v.total);
}

// One input message and the exact bytes it must produce. A null out leaves the step unchecked, and
// an empty string means nothing was sent.
struct Step {
  std::uint32_t input;
  const char* out;  // the bytes sent for this input
};

// setup configures the engine before the first step. A null display skips the display check.
struct PlacementCase {
  const char* name;
  void (*setup)(VoiceEngine&);
  std::vector<Step> steps;
  const char* display;  // display values after the last step
};

void defaults(VoiceEngine&) {}
// With the three-voice threshold at 0, the triad's values (max 10) exceed it and the chord is
// split. Under the defaults the same triad stays in the centre.
void threeVoicesSplit(VoiceEngine& e) { e.setThreshold(3, 0); }
// Two panorama points give only the pans 02 and 7F, with no centre. DontSort keeps the slot order
// when choosing which side gets the single note.
void twoPointsDontSort(VoiceEngine& e) {
  e.setThreshold(3, 0);
  e.setPanoramaPoints(2);
  e.setSortMode(keyboard::DontSort);
}
void twoPointsIncrease(VoiceEngine& e) {
  e.setThreshold(3, 0);
  e.setPanoramaPoints(2);
}
void twoPointsDecrease(VoiceEngine& e) {
  twoPointsIncrease(e);
  e.setSortMode(keyboard::Decrease);
}
void threePointsDecrease(VoiceEngine& e) {
  e.setThreshold(3, 0);
  e.setSortMode(keyboard::Decrease);
}
// With one panorama point, every note stays at pan 40, even though both thresholds are 0.
void onePoint(VoiceEngine& e) {
  e.setThreshold(3, 0);
  e.setThreshold(2, 0);
  e.setPanoramaPoints(1);
}
void dontSort(VoiceEngine& e) { e.setSortMode(keyboard::DontSort); }
void decrease(VoiceEngine& e) { e.setSortMode(keyboard::Decrease); }
// Each pan becomes 127 minus its normal value: 40 becomes 3F, 02 becomes 7D, and 7F becomes 00.
void swapSpeakers(VoiceEngine& e) { e.setSwapSpeakers(true); }
void averageHigh(VoiceEngine& e) {
  // 60/64/67: aver 6, max 10; a threshold of 7 centres on the average only.
  e.setThreshold(3, 7);
  e.setAnalysisMode(keyboard::Average);
}
// Without Average mode, the maximum (10 for 60/64/67) is compared with 7, so the triad splits.
void maximumAtSeven(VoiceEngine& e) { e.setThreshold(3, 7); }
// Both press and release are shifted by the transposition: key 60 sounds as 0x48.
void transposeUp(VoiceEngine& e) { e.setTransposition(12); }
// Key 103 sounds as 127; key 104 would be 128, which is out of range, so it is dropped.
void transposeTop(VoiceEngine& e) { e.setTransposition(24); }
// Key 24 sounds as 0; key 23 would be -1, so it is dropped.
void transposeBottom(VoiceEngine& e) { e.setTransposition(-24); }
// A third key finds no free slot and is dropped. After a release frees a slot, the same key is
// placed again.
void twoVoicesMax(VoiceEngine& e) { e.setMaxVoices(2); }
void rePressDontSort(VoiceEngine& e) {
  e.setAutoRePress(true);
  e.setSortMode(keyboard::DontSort);
}
void rePressIncrease(VoiceEngine& e) { e.setAutoRePress(true); }

// The first key always takes slot 0 on channel 0. A centre pan (controller 0x0A, value 0x40) is
// sent before its note-on.
const char* const kFirst60 = "B0 0A 40 | 90 3C 64";

// Messages are written as hex bytes joined by " | ". A placed press sends the centre pan and
// note-on for the new slot's channel. When two or more slots sound, it then re-sends the pan of
// every sounding slot in slot order. A key more than 12 semitones from the lowest or highest held
// note is ignored.
const PlacementCase kCases[] = {
    {"FirstNoteCentreVelocity100", defaults, {{key(60, 1), kFirst60}}, "zero=60 L= M=0 R= aver=0 max=0 total=0"},
    {"MajorTriadBelowThresholdStaysCentre", defaults,
     {{key(60), kFirst60},
      {key(64), "B1 0A 40 | 91 40 64 | B0 0A 40 | B1 0A 40"},
      {key(67), "B2 0A 40 | 92 43 64 | B0 0A 40 | B1 0A 40 | B2 0A 40"}},
     "zero=60 L= M=0,4,7 R= aver=6 max=10 total=18"},
    {"ThreePointsSplitsMostDissonantPair", threeVoicesSplit,
     {{key(60), kFirst60}, {key(64), "B1 0A 40 | 91 40 64 | B0 0A 40 | B1 0A 40"},
      {key(67), "B2 0A 40 | 92 43 64 | B0 0A 40 | B1 0A 02 | B2 0A 7F"}},
     "zero=60 L=4 M=0 R=7 aver=6 max=10 total=4"},
    {"ThreePointsDecreasePutsLowerRight", threePointsDecrease,
     {{key(60), kFirst60}, {key(64), nullptr},
      {key(67), "B2 0A 40 | 92 43 64 | B0 0A 40 | B1 0A 7F | B2 0A 02"}},
     "zero=60 L=7 M=0 R=4 aver=6 max=10 total=4"},
    {"TwoPointsDontSortSingleLeft", twoPointsDontSort,
     {{key(60), kFirst60}, {key(64), nullptr},
      {key(67), "B2 0A 40 | 92 43 64 | B0 0A 7F | B1 0A 02 | B2 0A 7F"}},
     "zero=60 L=4 M= R=0,7 aver=6 max=10 total=2"},
    {"TwoPointsIncreaseHighSingleRight", twoPointsIncrease,
     {{key(60), kFirst60}, {key(64), nullptr},
      {key(67), "B2 0A 40 | 92 43 64 | B0 0A 02 | B1 0A 7F | B2 0A 02"}},
     "zero=60 L=0,7 M= R=4 aver=6 max=10 total=2"},
    {"TwoPointsDecreaseHighSingleLeft", twoPointsDecrease,
     {{key(60), kFirst60}, {key(64), nullptr},
      {key(67), "B2 0A 40 | 92 43 64 | B0 0A 7F | B1 0A 02 | B2 0A 7F"}},
     nullptr},
    {"OnePointKeepsEverythingCentre", onePoint,
     {{key(60), kFirst60}, {key(61), "B1 0A 40 | 91 3D 64 | B0 0A 40 | B1 0A 40"},
      {key(66), "B2 0A 40 | 92 42 64 | B0 0A 40 | B1 0A 40 | B2 0A 40"}},
     nullptr},
    {"AverageBelowThresholdCentres", averageHigh,
     {{key(60), kFirst60}, {key(64), nullptr},
      {key(67), "B2 0A 40 | 92 43 64 | B0 0A 40 | B1 0A 40 | B2 0A 40"}},
     nullptr},
    {"MaximumAboveThresholdSplits", maximumAtSeven,
     {{key(60), kFirst60}, {key(64), nullptr},
      {key(67), "B2 0A 40 | 92 43 64 | B0 0A 40 | B1 0A 02 | B2 0A 7F"}},
     nullptr},
    {"TwoVoicesDissonantIncrease", defaults,
     {{key(60), kFirst60}, {key(61), "B1 0A 40 | 91 3D 64 | B0 0A 02 | B1 0A 7F"}},
     "zero=60 L=0 M= R=1 aver=22 max=22 total=0"},
    {"TwoVoicesDissonantIncreaseHigherFirst", defaults,
     {{key(61), "B0 0A 40 | 90 3D 64"}, {key(60), "B1 0A 40 | 91 3C 64 | B0 0A 7F | B1 0A 02"}},
     "zero=60 L=0 M= R=1 aver=22 max=22 total=0"},
    {"TwoVoicesDissonantDontSortHigherFirst", dontSort,
     {{key(61), "B0 0A 40 | 90 3D 64"}, {key(60), "B1 0A 40 | 91 3C 64 | B0 0A 02 | B1 0A 7F"}},
     nullptr},
    {"TwoVoicesDissonantDecrease", decrease,
     {{key(60), kFirst60}, {key(61), "B1 0A 40 | 91 3D 64 | B0 0A 7F | B1 0A 02"}},
     nullptr},
    {"TwoVoicesEqualNotesKeepFirstLeft", [](VoiceEngine& e) { e.setThreshold(2, 0); },
     {{key(60), kFirst60}, {key(60), "B1 0A 40 | 91 3C 64 | B0 0A 02 | B1 0A 7F"}},
     nullptr},
    {"TwoVoicesConsonantStayCentre", defaults,
     {{key(60), kFirst60}, {key(67), "B1 0A 40 | 91 43 64 | B0 0A 40 | B1 0A 40"}},
     "zero=60 L= M=0,7 R= aver=2 max=2 total=2"},
    {"SpanOfTwelveAccepted", defaults,
     {{key(60), kFirst60}, {key(72), "B1 0A 40 | 91 48 64 | B0 0A 40 | B1 0A 40"}}, nullptr},
    {"SpanOfThirteenIgnoredAbove", defaults, {{key(60), kFirst60}, {key(73), ""}},
     "zero=60 L= M=0 R= aver=0 max=0 total=0"},
    {"SpanOfThirteenIgnoredBelow", defaults, {{key(60), kFirst60}, {key(47), ""}}, nullptr},
    {"SpanCountsFromHighestToo", defaults,
     {{key(60), kFirst60}, {key(70), nullptr}, {key(57), ""}}, nullptr},
    {"MaxVoicesTwoIgnoresThirdUntilRelease", twoVoicesMax,
     {{key(60), kFirst60}, {key(67), nullptr}, {key(64), ""}, {keyUp(67), "91 43 00"},
      {key(64), "B1 0A 40 | 91 40 64 | B0 0A 40 | B1 0A 40"}},
     nullptr},
    {"VelocityZeroFreesEverySlotOfTheNote", defaults,
     {{key(60), kFirst60}, {key(60), nullptr}, {keyUp(60), "90 3C 00 | 91 3C 00"},
      {key(62), "B0 0A 40 | 90 3E 64"}},
     nullptr},
    {"NoteOffFreesEverySlotOfTheNoteWhateverItsVelocity", defaults,
     {{key(60), kFirst60}, {key(60), nullptr}, {pack(0x80, 60, 0x40), "90 3C 00 | 91 3C 00"},
      {key(62), "B0 0A 40 | 90 3E 64"}, {pack(0x80, 62, 0), "90 3E 00"}, {pack(0x80, 62, 0x7F), ""}},
     nullptr},
    {"NoteOffAddsTheTransposition", transposeUp,
     {{key(60), "B0 0A 40 | 90 48 64"}, {pack(0x80, 72, 0x40), ""}, {pack(0x80, 60, 0x40), "90 48 00"}},
     nullptr},
    {"NoteOffOfOtherChannelsPassesUnchanged", defaults,
     {{key(60), kFirst60}, {pack(0x81, 60, 0x40), "81 3C 40"}, {pack(0x8F, 60, 0), "8F 3C 00"},
      {key(61), "B1 0A 40 | 91 3D 64 | B0 0A 02 | B1 0A 7F"}},
     nullptr},
    {"ActiveSensingDropped", defaults, {{0xFE, ""}}, nullptr},
    {"OtherMessagesPassUnchanged", defaults,
     {{pack(0xB0, 7, 100), "B0 07 64"}, {pack(0x91, 60, 100), "91 3C 64"}, {pack(0xC3, 5), "C3 05"},
      {0xF8, "F8"}, {pack(0xE0, 0, 0x40), "E0 00 40"}},
     nullptr},
    {"SwapSpeakersMirrorsPans", swapSpeakers,
     {{key(60), "B0 0A 3F | 90 3C 64"}, {key(61), "B1 0A 3F | 91 3D 64 | B0 0A 7D | B1 0A 00"}},
     nullptr},
    {"TranspositionAddsToKey", transposeUp, {{key(60), "B0 0A 40 | 90 48 64"}, {keyUp(60), "90 48 00"}},
     "zero=72 L= M=0 R= aver=0 max=0 total=0"},
    {"TranspositionAboveRangeDropped", transposeTop, {{key(103), "B0 0A 40 | 90 7F 64"}, {key(104), ""}},
     nullptr},
    {"TranspositionBelowRangeDropped", transposeBottom, {{key(23), ""}, {key(24), "B0 0A 40 | 90 00 64"}},
     nullptr},
    {"AutoRePressDontSortRestrikesInPlace", rePressDontSort,
     {{key(64), "B0 0A 40 | 90 40 64"},
      {key(60), "B1 0A 40 | 91 3C 64 | 90 40 00 | 90 40 64 | 91 3C 00 | 91 3C 64 | B0 0A 40 | B1 0A 40"}},
     nullptr},
    {"AutoRePressSortOrdersNotesOverSlots", rePressIncrease,
     {{key(64), "B0 0A 40 | 90 40 64"},
      {key(61), "B1 0A 40 | 91 3D 64 | 90 40 00 | 91 3D 00 | 90 3D 64 | 91 40 64 | B0 0A 40 | B1 0A 40"},
      {keyUp(64), "91 40 00"}},
     nullptr},
};

// Each case runs on a fresh engine, so no state carries over between cases.
class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, SendsExactBytesAndRecordsDisplay) {
  const PlacementCase& c = GetParam();
  VoiceEngine engine;
  Capture capture;
  engine.swapOutput(capture.sink());
  // The sink is swapped in before setup, so any bytes a setter sent would show in the first step's
  // capture.
  c.setup(engine);
  int index = 0;
  for (const Step& step : c.steps) {
    engine.handleInput(step.input);
    // take() empties the capture. Because of this, each step's expected bytes hold only what that
    // input sent, even after an unchecked step.
    std::string sent = capture.take();
    if (step.out) {
      EXPECT_EQ(step.out, sent) << "step " << index;
    }
    ++index;
  }
  // takeDisplay reads the values recorded by the last placement. A release does not change them.
  if (c.display) {
    EXPECT_EQ(c.display, displayOf(engine.takeDisplay()));
  }
}

// Each test is named after the case name, so names must be unique and valid test-name characters.
INSTANTIATE_TEST_SUITE_P(Keys, Placement, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceEngine, PanLawOfTheThreeAngles) {
  // These are the three pan bytes in the cases above: 02 left, 40 centre, 7F right.
  EXPECT_EQ(2, keyboard::panValueOfAngle(-90));
  EXPECT_EQ(64, keyboard::panValueOfAngle(0));
  EXPECT_EQ(127, keyboard::panValueOfAngle(90));
}

// This engine has no output sink, so only the slot state is checked.
TEST(VoiceEngine, CountsAndFreesSlots) {
  VoiceEngine engine;
  engine.handleInput(key(60));
  engine.handleInput(key(64));
  engine.handleInput(pack(0x81, 64, 0));  // another channel's: passed through, frees nothing
  // There are three slots. Slot i stays on channel i, whether or not it sounds.
  keyboard::VoiceSlot slots[3];
  int sounding = 0;
  engine.voices(slots, sounding);
  EXPECT_EQ(2, sounding);
  EXPECT_EQ(1, slots[1].active);
  engine.handleInput(keyUp(64));
  engine.voices(slots, sounding);
  EXPECT_EQ(1, sounding);
  EXPECT_EQ(0, slots[1].active);
  engine.handleInput(pack(0x80, 60, 0x40));
  engine.voices(slots, sounding);
  EXPECT_EQ(0, sounding);
  EXPECT_EQ(0, slots[0].active);
  EXPECT_EQ(1, slots[0].channel == 0 && slots[1].channel == 1 && slots[2].channel == 2);
}

// The first note is placed while no sink is open. When the second note comes, slot 0's new pan
// (02) is still sent, although its note-on never was.
TEST(VoiceEngine, NoSendWhileOutputClosedButStateGoesOn) {
  VoiceEngine engine;
  Capture capture;
  engine.handleInput(key(60));  // no output yet
  engine.swapOutput(capture.sink());
  engine.handleInput(key(61));
  EXPECT_EQ("B1 0A 40 | 91 3D 64 | B0 0A 02 | B1 0A 7F", capture.take());
  // Swapping in an empty sink closes the output. The call hands back the capture's sink, which is
  // still open.
  keyboard::MidiSink old = engine.swapOutput({});
  EXPECT_TRUE(old.isOpen());
  engine.handleInput(keyUp(60));
  EXPECT_EQ("", capture.take());
}

// setProgram only stores the program. sendProgramChanges then sends it to channels 0 to 2: 43 is
// 0x2B.
TEST(VoiceEngine, ProgramChangeOnTheThreeChannels) {
  VoiceEngine engine;
  Capture capture;
  engine.swapOutput(capture.sink());
  engine.setProgram(43);
  EXPECT_EQ("", capture.take());
  engine.sendProgramChanges();
  EXPECT_EQ("C0 2B | C1 2B | C2 2B", capture.take());
  EXPECT_EQ(43, engine.program());
  engine.setProgram(-1);  // e.g. an instrument list without a selection
  // Values outside 0 to 127 leave the stored program at 43.
  engine.setProgram(128);
  EXPECT_EQ(43, engine.program());
}

// A key held while the transposition changes is freed by its release: the
// release takes the note of the press, not the key plus the new transposition.
TEST(VoiceEngine, ReleaseFreesTheNoteOfThePressAcrossATranspositionChange) {
  VoiceEngine engine;
  Capture capture;
  engine.swapOutput(capture.sink());
  engine.handleInput(key(60));
  engine.setTransposition(12);
  engine.handleInput(key(62));  // 74 lies 14 above the held 60: ignored
  EXPECT_EQ("B0 0A 40 | 90 3C 64", capture.take());
  engine.handleInput(pack(0x80, 60, 0x40));  // a note-off releases as a velocity-0 note-on does
  EXPECT_EQ("90 3C 00", capture.take());
  engine.handleInput(keyUp(60));  // released already: key + transposition, nothing sounds there
  EXPECT_EQ("", capture.take());

  // Key 62 with transposition 12 sounds as 74 (0x4A). After the change to -12, the release still
  // frees 74, not 50.
  engine.handleInput(key(62));
  engine.setTransposition(-12);
  engine.handleInput(keyUp(62));
  EXPECT_EQ("B0 0A 40 | 90 4A 64 | 90 4A 00", capture.take());
  keyboard::VoiceSlot slots[3];
  // Starting at -1 shows that voices() writes the count even when no note sounds.
  int sounding = -1;
  engine.voices(slots, sounding);
  EXPECT_EQ(0, sounding);

  // A release without a press frees key + transposition, as before: here a
  // generated note of that pitch.
  engine.noteOn(50);
  engine.handleInput(keyUp(62));
  EXPECT_EQ("B0 0A 40 | 90 32 64 | 90 32 00", capture.take());
}

// The average of three pair weights is summed in 64 bits and truncated
// toward zero, for any weights "drfile.txt" can hold.
TEST(VoiceEngine, AverageOfLargeWeightsDoesNotOverflow) {
  struct Case {
    std::int32_t semitone, wholeTone;  // weights of intervals 1 and 2
    int aver, max;
  };
  // Notes 60, 61 and 62 form two semitone pairs and one whole-tone pair. The sum is 2*semitone +
  // wholeTone, divided by 3. For INT32_MAX and INT32_MAX - 1 the sum is 3*INT32_MAX - 1, and
  // dividing by 3 gives INT32_MAX - 1.
  const Case cases[] = {
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
      {INT32_MAX, INT32_MAX - 1, INT32_MAX - 1, INT32_MAX},
      {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
      {INT32_MIN, INT32_MAX, -715827883, INT32_MAX},  // -2147483649 / 3
      {-7, -8, -7, -7},                                // -22 / 3, toward zero
  };
  // The destructor puts the default weights back when the test ends. This way the table installed
  // here does not carry over into later tests.
  struct RestoreWeights {
    ~RestoreWeights() { keyboard::installWeights(keyboard::kDefaultWeights); }
  } restore;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aver);
    // The weight table is indexed by interval in semitones. Every interval other than 1 and 2
    // weighs 0 here.
    std::int32_t weights[keyboard::kWeightCount] = {0, c.semitone, c.wholeTone};
    keyboard::installWeights(weights);
    VoiceEngine engine;
    for (int note : {60, 61, 62}) engine.handleInput(key(note));  // pairs 1, 2 and 1 semitones apart
    int aver = 0, max = 0, min = 0;
    // min is not checked; only aver and max must match the display.
    engine.results(aver, max, min);
    EXPECT_EQ(c.aver, aver);
    EXPECT_EQ(c.max, max);
    const keyboard::DisplayValues shown = engine.takeDisplay();
    EXPECT_EQ(c.aver, shown.aver);
    EXPECT_EQ(c.max, shown.max);
  }
}

// One notification per burst: a second placement before the dialog took the
// values posts nothing more; after the take the next placement posts again.
TEST(VoiceEngine, DisplayNotificationIsCoalesced) {
  VoiceEngine engine;
  int posts = 0;
  // The notifier is a function and its context; true means the post went through. This one always
  // succeeds and counts its calls.
  engine.setNotifier({[](void* c) { return ++*static_cast<int*>(c) > 0; }, &posts});
  engine.handleInput(key(60));
  engine.handleInput(key(64));
  engine.handleInput(pack(0xB0, 1, 2));  // no placement, no post
  EXPECT_EQ(1, posts);
  EXPECT_EQ("zero=60 L= M=0,4 R= aver=6 max=6 total=6", displayOf(engine.takeDisplay()));
  engine.handleInput(keyUp(64));  // a release does not refresh the display
  EXPECT_EQ(1, posts);
  // After takeDisplay, the next placement posts again.
  engine.handleInput(key(67));
  EXPECT_EQ(2, posts);

  // A notification that could not be posted leaves nothing pending.
  engine.takeDisplay();
  int attempts = 0;
  // This notifier fails on its first call (attempts becomes 1, and 1 > 1 is false) and succeeds
  // from the second call on.
  engine.setNotifier({[](void* c) { return ++*static_cast<int*>(c) > 1; }, &attempts});
  engine.handleInput(keyUp(67));
  // A refused post leaves nothing pending, so the next placement tries again.
  engine.handleInput(key(67));  // refused
  engine.handleInput(keyUp(67));
  engine.handleInput(key(67));  // posted
  engine.handleInput(keyUp(67));
  // No attempt is made here, because the values posted at the previous press were never taken.
  // That is why attempts stays at 2.
  engine.handleInput(key(67));  // still pending: not posted
  EXPECT_EQ(2, attempts);
}

}  // namespace
