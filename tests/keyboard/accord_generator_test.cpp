// Generated accords by number, the binomial count, and pressing and releasing
// a generated accord through the voice engine.

#include "keyboard/accord_generator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "keyboard/voice_engine.h"
#include "tests/keyboard/engine_capture.h"

namespace {

using keyboard::generateAccord;
using keyboard::kMaxAccordVoices;

// The accord order stepped one accord at a time, as the order is defined: find
// the highest lower interval that can move up, else raise the top interval.
struct Stepper {
  // Voice count; the loops treat notes[0] as fixed at 0 and step only notes[1] to notes[v-1].
  int v;
  int notes[kMaxAccordVoices] = {};
  bool stopped = false;

  // Starts at the first accord 0,1,…,v-1. For example, 3 voices start at 0,1,2.
  explicit Stepper(int voices) : v(voices) {
    for (int i = 1; i < v; ++i) notes[i] = i;
  }
  void next() {
    // With fewer than two voices the accord is just 0, and it never changes. A stopped stepper
    // keeps its last accord, just as generateAccord is expected to do past the end.
    if (v < 2 || stopped) return;
    for (int k = v - 2; k >= 1; --k) {
      if (notes[k + 1] - notes[k] > 1) {
        ++notes[k];
        // The notes above the moved one close up again, so each step yields the next accord in
        // colex order. For 4 voices, 0,1,4,5 steps to 0,2,3,5, which is accord 8 in
        // NumberedAccords.
        for (int j = k + 1; j <= v - 2; ++j) notes[j] = notes[j - 1] + 1;
        return;
      }
    }
    // No middle note could move, so the top note rises and the middle resets to 1..v-2. For
    // example, 0,2,3 steps to 0,1,4.
    if (notes[v - 1] + 1 > 127) {
      stopped = true;
      return;
    }
    ++notes[v - 1];
    for (int j = 1; j <= v - 2; ++j) notes[j] = j;
  }
};

// Joins the notes with commas, for example "0,1,2", so that a mismatch prints as readable text.
std::string notesOf(const int* notes, int v) {
  std::string text;
  for (int i = 0; i < v; ++i) text += (i ? "," : "") + std::to_string(notes[i]);
  return text;
}

// Every accord of 2..4 voices (and the first 30000 of 5 and 6 voices) equals
// the one reached by stepping, including the numbers past the last accord.
TEST(GenerateAccord, DirectNumberMatchesStepping) {
  // Indexed by voice count. The 2–4 entries are the totals C(127, v-1), which are 127, 8001 and
  // 333375, plus 5 numbers past the end.
  const std::int64_t limits[] = {0, 0, 127 + 5, 8001 + 5, 333375 + 5, 30000, 30000};
  for (int v = 2; v <= 6; ++v) {
    Stepper stepper(v);
    int notes[kMaxAccordVoices];
    for (std::int64_t n = 1; n <= limits[v]; ++n) {
      generateAccord(v, n, notes);
      bool same = true;
      for (int i = 0; i < v; ++i) same = same && notes[i] == stepper.notes[i];
      // The texts are built only on a mismatch, so the loop over hundreds of thousands of accords
      // stays cheap.
      if (!same) {
        ASSERT_EQ(notesOf(stepper.notes, v), notesOf(notes, v)) << v << " voices, accord " << n;
      }
      stepper.next();
    }
  }
}

struct AccordCase {
  int voices;
  std::int64_t number;
  const char* notes;
};

TEST(GenerateAccord, NumberedAccords) {
  // Accords with top note at most t number C(t, v-1). For 3 voices that gives 55 = C(11,2), so
  // accord 55 is the last one topped by 11 and accord 56 is 0,1,12. Numbers of 0 or below give the
  // first accord, and numbers past the total give the last. One voice is always 0.
  const AccordCase cases[] = {
      {3, 1, "0,1,2"},          {3, 4, "0,1,4"},
      {3, 55, "0,10,11"},       {3, 56, "0,1,12"},
      {4, 8, "0,2,3,5"},        {2, 200, "0,127"},
      {2, 127, "0,127"},        {1, 99, "0"},
      {3, 0, "0,1,2"},          {3, -5, "0,1,2"},
      {3, 8001, "0,126,127"},   {3, INT64_MAX, "0,126,127"},
      {6, 254231775, "0,123,124,125,126,127"}, {6, 254231776, "0,123,124,125,126,127"},
      {6, 254231774, "0,122,124,125,126,127"}, {5, 2, "0,1,2,3,5"},
  };
  for (const AccordCase& c : cases) {
    int notes[kMaxAccordVoices];
    generateAccord(c.voices, c.number, notes);
    EXPECT_EQ(c.notes, notesOf(notes, c.voices)) << c.voices << " voices, accord " << c.number;
  }
}

TEST(GenerateAccord, VoicesOutsideOneToSixAreLimited) {
  int notes[kMaxAccordVoices];
  generateAccord(9, 1, notes);
  EXPECT_EQ("0,1,2,3,4,5", notesOf(notes, 6));
  generateAccord(0, 5, notes);
  // The call with 0 voices is limited to 1 voice. The slot after it is expected to read 0, even
  // though the previous call left 1 there.
  EXPECT_EQ("0,0", notesOf(notes, 2));
  EXPECT_EQ(1, keyboard::limitVoices(-3));
  EXPECT_EQ(6, keyboard::limitVoices(INT_MAX));
}

TEST(Binomial, CountsAndLimits) {
  struct Case {
    std::int64_t n, k, result;
  };
  // Zero for k = 0, for n below k and for negative n; 1 for n = k; INT64_MAX once the count would
  // overflow. 127 over 5 is the 6-voice total used in NumberedAccords.
  const Case cases[] = {
      {11, 2, 55},
      {12, 2, 66},
      {11, 0, 0},
      {0, 0, 0},
      {-3, 2, 0},
      {2, 3, 0},
      {5, 5, 1},
      {127, 5, 254231775},
      {2147483647, 1, 2147483647},
      {2147483647, 5, INT64_MAX},
      {INT64_MAX, 3, INT64_MAX},
      {1000000, 500000, INT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, keyboard::binomial(c.n, c.k)) << c.n << " over " << c.k;
}

class AccordKey : public ::testing::Test {
 protected:
  // Sends the engine's output into the capture, so each test can read it with take().
  void SetUp() override { engine.swapOutput(capture.sink()); }
  bool press() { return keyboard::requestAccordKey(state, snapshot, engine, keyboard::PressRequested); }
  bool release() { return keyboard::requestAccordKey(state, snapshot, engine, keyboard::ReleaseRequested); }

  keyboard::VoiceEngine engine;
  keyboard_test::Capture capture;
  keyboard::GeneratorState state;
  keyboard::PressSnapshot snapshot;
};

TEST_F(AccordKey, PressPlacesAndReleaseSoundsOff) {
  ASSERT_TRUE(press());
  EXPECT_EQ(keyboard::Sounding, state.keyState);
  // The default state presses 3 voices from note 0x3C, one channel each. Every new voice gets
  // controller 0x0A before its note-on, and from the second voice on, the values of all sounding
  // voices are sent again.
  EXPECT_EQ(
      "B0 0A 40 | 90 3C 64 | "
      "B1 0A 40 | 91 3D 64 | B0 0A 02 | B1 0A 7F | "
      "B2 0A 40 | 92 3E 64 | B0 0A 02 | B1 0A 7F | B2 0A 40",
      capture.take());
  EXPECT_FALSE(press());  // only from Idle
  ASSERT_TRUE(release());
  EXPECT_EQ(keyboard::Idle, state.keyState);
  // The release is sent as velocity-0 note-ons in channel order.
  EXPECT_EQ("90 3C 00 | 91 3D 00 | 92 3E 00", capture.take());
  EXPECT_FALSE(release());  // only from Sounding
  EXPECT_EQ("", capture.take());
}

TEST_F(AccordKey, ReleaseSoundsOffWhatWasPressed) {
  state.voices = 2;
  state.accordNumber = 4;  // 0, 4
  ASSERT_TRUE(press());
  capture.take();
  // Changing the settings while the key is held must not change which notes the release turns off.
  // Those notes come from the press snapshot.
  state.voices = 5;
  state.zeroNote = 40;
  state.accordNumber = 9;
  ASSERT_TRUE(release());
  EXPECT_EQ("90 3C 00 | 91 40 00", capture.take());
}

TEST_F(AccordKey, NotesOutsideMidiRangeAreDropped) {
  // Only the notes within 0–127 sound; 128 gets no message at all.
  state.zeroNote = 126;  // 126, 127 and 128
  ASSERT_TRUE(press());
  EXPECT_EQ("B0 0A 40 | 90 7E 64 | B1 0A 40 | 91 7F 64 | B0 0A 02 | B1 0A 7F", capture.take());
  ASSERT_TRUE(release());
  EXPECT_EQ("90 7E 00 | 91 7F 00", capture.take());

  state.zeroNote = INT_MAX;  // zero note plus interval must not overflow
  ASSERT_TRUE(press());
  ASSERT_TRUE(release());
  state.zeroNote = INT_MIN;
  ASSERT_TRUE(press());
  ASSERT_TRUE(release());
  // Presses with every note out of range still switch the key state, but they send nothing.
  EXPECT_EQ("", capture.take());
}

TEST_F(AccordKey, PressHonoursTheVoiceLimit) {
  // A 6-voice accord under a limit of 2 sounds only 2 voices.
  engine.setMaxVoices(2);
  state.voices = 6;
  ASSERT_TRUE(press());
  keyboard::VoiceSlot slots[3];
  int sounding = 0;
  engine.voices(slots, sounding);
  EXPECT_EQ(2, sounding);
  ASSERT_TRUE(release());
  engine.voices(slots, sounding);
  EXPECT_EQ(0, sounding);
}

}  // namespace
