#include "midi/tools/key_sig_speller.h"

#include <gtest/gtest.h>

#include <vector>

using tonvera::MIDIKeySigSpeller;

namespace {

struct Spelled {
  int note;
  int position;
  bool accidental;
};

struct SpellCase {
  int sharp_flats;
  std::vector<Spelled> notes;  // spelled in order, accidentals accumulating
};

const SpellCase kCases[] = {
    // B flat major: B flat is in the key; B natural needs a sign, and B flat then again.
    {-2, {{70, 41, false}, {71, 41, true}, {70, 41, true}, {70, 41, false}}},
    // C major: a black key is sharpened once, then stays sharp; C then needs a natural.
    {0, {{61, 35, true}, {61, 35, false}, {60, 35, true}, {60, 35, false}}},
    // E flat major spells the black keys by the flats of the key, others as new flats.
    {-3, {{63, 37, false}, {68, 40, false}, {66, 39, true}, {64, 37, true}}},
    // D major: F sharp and C sharp are in the key; F natural needs a sign.
    {2, {{66, 38, false}, {73, 42, false}, {65, 38, true}, {70, 40, true}}},
    // Seven sharps: every white key is sharpened by the key, so F and E need naturals.
    {7, {{65, 38, true}, {64, 37, true}, {66, 38, true}}},
    // Octave below middle C and the lowest notes.
    {0, {{0, 0, false}, {11, 6, false}, {12, 7, false}}},
    // A negative note is step 0 of its truncated octave, without an accidental.
    {0, {{-1, 0, false}, {-13, -7, false}}},
};

TEST(KeySigSpeller, SpellsInOrder) {
  for (const SpellCase& c : kCases) {
    MIDIKeySigSpeller speller(c.sharp_flats, true);
    for (const Spelled& s : c.notes) {
      SCOPED_TRACE(testing::Message() << "key " << c.sharp_flats << " note " << s.note);
      int pos = -100;
      EXPECT_EQ(speller.SpellNote(s.note, &pos), s.accidental);
      EXPECT_EQ(pos, s.position);
    }
  }
}

TEST(KeySigSpeller, RebuildRestoresKeyAndClamps) {
  MIDIKeySigSpeller speller(-2, false);
  int pos = 0;
  EXPECT_TRUE(speller.SpellNote(71, &pos));  // B natural
  speller.Rebuild();
  EXPECT_FALSE(speller.SpellNote(70, &pos));  // B flat again from the key
  EXPECT_FALSE(speller.UsesSharps());

  MIDIKeySigSpeller nine(9, true);
  EXPECT_EQ(nine.GetSharpFlats(), 7);
  for (int step = 0; step < 7; ++step) EXPECT_EQ(nine.GetAccidental(step), MIDIKeySigSpeller::SHARP);
  MIDIKeySigSpeller low(-12, true);
  EXPECT_EQ(low.GetSharpFlats(), -7);
  for (int step = 0; step < 7; ++step) EXPECT_EQ(low.GetAccidental(step), MIDIKeySigSpeller::FLAT);
}

TEST(KeySigSpeller, AssignAndResetRebuild) {
  MIDIKeySigSpeller a(3, false);
  MIDIKeySigSpeller b;
  int pos = 0;
  b.SpellNote(61, &pos);  // writes a sharp on C
  b.Assign(a);
  EXPECT_EQ(b.GetSharpFlats(), 3);
  EXPECT_FALSE(b.IsMajor());
  // F#, C#, G# of the key; D is natural.
  const int expected[7] = {2, 1, 1, 2, 2, 1, 1};
  for (int step = 0; step < 7; ++step) EXPECT_EQ(b.GetAccidental(step), expected[step]);
  b.ResetToCMajor();
  EXPECT_EQ(b.GetSharpFlats(), 0);
  EXPECT_TRUE(b.IsMajor());
  EXPECT_TRUE(b.UsesSharps());
  for (int step = 0; step < 7; ++step) EXPECT_EQ(b.GetAccidental(step), MIDIKeySigSpeller::NATURAL);
}

}  // namespace
