/*
 * Checks the Accord note operations on accords built with makeAccord and read back through
 * describe and pitchesOf, together with the comparators and sorts from accord_sort. The cases
 * cover muted slots, repeated pitches and unisons, mirror and identity tests, transposition, the
 * split by ear and the manipulator settings applied in a fixed order. Many cases feed INT_MIN and
 * INT_MAX pitches, pans and keys, as a file may hold, to pin down results without overflow.
 */
#include "generator/accords/accord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "generator/accords/accord_sort.h"
#include "tests/accords/accord_builder.h"

namespace {

// compact keeps the unmuted notes in their order; an accord that is all muted, or empty, ends with
// no notes.
TEST(AccordCompact, RemovesMutedSlotsKeepingOrder) {
  struct Case {
    Accord in;
    const char* out;
  } cases[] = {
      {makeAccord({muted(), {60}, muted(), {64}}), "60M 64M"},
      {makeAccord({muted(1), muted(2)}), ""},
      {makeAccord({{67, 1}, {60, -1}, muted(3), {64}}), "67R 60L 64M"},
      {makeAccord({}), ""},
  };
  for (Case& c : cases) {
    c.in.compact();
    EXPECT_EQ(describe(c.in), c.out);
  }
}

TEST(AccordPitches, UniqueAndRepeatedIgnorePansAndMutedNotes) {
  const Accord a = makeAccord({{60, -1}, {64, 0}, {60, 1}});
  EXPECT_EQ(a.countUniquePitches(), 2);
  // Pans are ignored, so 60L and 60R are a repeat; in b the muted 60 does not count.
  EXPECT_TRUE(a.hasRepeatedPitch());

  const Accord b = makeAccord({{60}, muted(60), {64}});
  EXPECT_EQ(b.countUniquePitches(), 2);
  EXPECT_FALSE(b.hasRepeatedPitch());
  EXPECT_EQ(makeAccord({muted(5)}).countUniquePitches(), 0);

  Accord c = makeAccord({{60, -1}, {64}, {60, 1}});
  // The first occurrence stays: 60L is kept and the later 60R goes.
  c.removeRepeatedPitches();
  EXPECT_EQ(describe(c), "60L 64M");
}

TEST(AccordUnisons, PairRuleJudgesTheEarlierPan) {
  struct Case {
    int earlier, later;
    bool unison;
  } cases[] = {
      {-1, 1, false}, {1, -1, false}, {-1, 0, true}, {0, 1, true},  {0, -1, true},
      {1, 0, true},   {-1, -1, true}, {1, 1, true},  {0, 7, true},  {2, 2, false},
      {-3, 0, false}, {1, 2, false},
  };
  // Read from the table: an earlier pan of 0 pairs with any later pan, an earlier -1 or 1 pairs
  // with a later 0 or the same pan, and any other earlier pan pairs with nothing.
  for (const Case& c : cases) {
    Accord a = makeAccord({{60, c.earlier}, {60, c.later}});
    EXPECT_EQ(a.findUnisons(false), c.unison) << c.earlier << " " << c.later;
    // Without marking, findUnisons leaves the accord as it was.
    EXPECT_EQ(describe(a), describe(makeAccord({{60, c.earlier}, {60, c.later}})));
  }
  // Different pitches and muted notes are never unisons.
  Accord d = makeAccord({{60}, {61}, muted(60)});
  EXPECT_FALSE(d.findUnisons(false));
}

TEST(AccordUnisons, MarkingMutesLaterNotesAndReturnsFalse) {
  Accord a = makeAccord({{60, 0}, {60, -1}, {60, 1}});
  // Marking mutes the later note of each pair, and once the notes are muted no unison is reported,
  // so the second call returns false.
  EXPECT_TRUE(a.findUnisons(false));
  EXPECT_EQ(describe(a), "60M 60L 60R");
  EXPECT_FALSE(a.findUnisons(true));
  EXPECT_EQ(describe(a), "60M x x");

  // A note muted by marking no longer pairs: 60L mutes 60M, and 60M then
  // cannot mute the 60R that 60L alone would not.
  Accord b = makeAccord({{60, -1}, {60, 0}, {60, 1}});
  b.findUnisons(true);
  EXPECT_EQ(describe(b), "60L x 60R");
}

TEST(AccordCompare, IdenticalAndMirror) {
  const Accord a = makeAccord({{60, -1}, {64, 1}});
  // A mirror needs each pair of pans to sum to 0, so an accord with side pans is not its own
  // mirror, while an all-centre accord is.
  EXPECT_TRUE(a.isMirrorOf(makeAccord({{60, 1}, {64, -1}})));
  EXPECT_FALSE(a.isMirrorOf(a));
  EXPECT_TRUE(makeAccord({{60}}).isMirrorOf(makeAccord({{60}})));
  EXPECT_FALSE(makeAccord({{60}}).isMirrorOf(makeAccord({{60}, {64}})));
  EXPECT_FALSE(makeAccord({muted(60)}).isMirrorOf(makeAccord({{60}})));
  // Muted slots match whatever pitch and pan they hold.
  EXPECT_TRUE(makeAccord({muted(1), {60, 1}}).isMirrorOf(makeAccord({muted(9), {60, -1}})));
  // Pans from a file: the sum is taken without wrapping.
  EXPECT_TRUE(makeAccord({{60, INT_MAX}}).isMirrorOf(makeAccord({{60, -INT_MAX}})));
  // INT_MIN + INT_MIN would wrap to 0 in int, but it is judged as a nonzero sum, so this is no
  // mirror.
  EXPECT_FALSE(makeAccord({{60, INT_MIN}}).isMirrorOf(makeAccord({{60, INT_MIN}})));

  EXPECT_TRUE(a.isIdentical(makeAccord({{60, -1}, {64, 1}})));
  EXPECT_FALSE(a.isIdentical(makeAccord({{60, -1}, {64, 0}})));
  EXPECT_TRUE(makeAccord({muted(1)}).isIdentical(makeAccord({muted(2)})));
  EXPECT_FALSE(makeAccord({muted(1)}).isIdentical(makeAccord({{1}})));
  EXPECT_TRUE(a.hasSameNotes(makeAccord({{60, -1}, {64, 1}})));
  EXPECT_FALSE(a.hasSameNotes(makeAccord({{60, -1}})));
}

TEST(AccordPitches, LowestNoteAndTransposition) {
  Accord a = makeAccord({{64}, {60}, muted(50), {60}});
  const LowestNote low = a.lowestNote();
  // Muted 50 is skipped, and of the two equal lowest 60s the first, at index 1, is chosen.
  EXPECT_EQ(low.index, 1);
  EXPECT_EQ(low.pitch, 60);
  EXPECT_TRUE(a.transposeLowestTo(0));
  EXPECT_EQ(pitchesOf(a), (std::vector<int>{4, 0, -10, 0}));  // muted slot shifted too

  Accord silent = makeAccord({muted(7)});
  // With no unmuted note the index is -1 and the pitch 0; transposeLowestTo then returns false and
  // changes nothing.
  EXPECT_EQ(silent.lowestNote().index, -1);
  EXPECT_EQ(silent.lowestNote().pitch, 0);
  EXPECT_FALSE(silent.transposeLowestTo(3));
  EXPECT_EQ(pitchesOf(silent), std::vector<int>{7});

  // Extreme pitches from a file shift without overflowing.
  Accord far = makeAccord({{INT_MIN}, {INT_MAX}});
  EXPECT_TRUE(far.transposeLowestTo(0));
  // INT_MIN moves up by 2^31 to 0; INT_MAX moved by the same 2^31 gives 2^32 − 1, which comes back
  // in an int as -1.
  EXPECT_EQ(pitchesOf(far), (std::vector<int>{0, -1}));
}

TEST(AccordSplit, ByEarWithOffset) {
  const Accord a = makeAccord({{60, -1}, {62, 0}, muted(63), {64, 5}, {65, -7}, {67, 1}});
  int l[kMaxAccordNotes], m[kMaxAccordNotes], r[kMaxAccordNotes];
  int nl = -1, nm = -1, nr = -1;
  // Negative pans go left, 0 to the middle and positive pans right (here -7 and 5 as well), muted
  // slots are skipped, and the offset 12 is added to every pitch.
  a.splitByEar(l, nl, m, nm, r, nr, 12);
  EXPECT_EQ(std::vector<int>(l, l + nl), (std::vector<int>{72, 77}));
  EXPECT_EQ(std::vector<int>(m, m + nm), std::vector<int>{74});
  EXPECT_EQ(std::vector<int>(r, r + nr), (std::vector<int>{76, 79}));
}

ManipulatorSettings defaults() { return ManipulatorSettings{}; }

TEST(AccordManipulators, OneOctaveThenUnisons) {
  Accord a = makeAccord({{60}, {79}, {72}});
  ManipulatorSettings s = defaults();
  s.oneOctave = true;
  s.withUnisons = true;
  Accord kept = a;
  kept.applyManipulators(s);
  // One Octave folds 79 to 67 and 72 to 60 within the octave above the lowest 60; the new 60
  // repeats the first, which With Unisons keeps and the default mutes.
  EXPECT_EQ(describe(kept), "60M 67M 60M");

  s.withUnisons = false;
  a.applyManipulators(s);
  EXPECT_EQ(describe(a), "60M 67M x");
}

TEST(AccordManipulators, EarSwitches) {
  const Accord source = makeAccord({{60, -1}, {62, 0}, {64, 1}, {66, 2}, muted(1)});
  struct Case {
    bool dichotic, swap, left, middle, right;
    const char* out;
  } cases[] = {
      {true, false, true, true, true, "60L 62M 64R 66R? x"},
      {true, true, true, true, true, "60R 62M 64L 66L? x"},
      {true, false, false, true, true, "x 62M 64R 66R? x"},
      {true, true, false, true, true, "60R 62M x 66L? x"},  // switches act on the swapped pans
      {true, false, true, false, false, "60L x x 66R? x"},   // other pans are never muted
      // Without dichotic output every pan is 0 and only the middle switch counts.
      {false, true, false, true, false, "60M 62M 64M 66M x"},
      {false, true, true, false, true, "x x x x x"},
  };
  for (const Case& c : cases) {
    Accord a = source;
    ManipulatorSettings s = defaults();
    s.dichoticOutput = c.dichotic;
    s.swapOutput = c.swap;
    s.leftEarOn = c.left;
    s.middleEarOn = c.middle;
    s.rightEarOn = c.right;
    s.withUnisons = true;
    a.applyManipulators(s);
    // Swap acts first and the ear switches then judge the new pans, so pan 2 is never muted by a
    // switch; without dichotic output everything is centred and only the middle switch decides.
    EXPECT_EQ(describe(a), c.out) << c.dichotic << c.swap << c.left << c.middle << c.right;
  }
}

TEST(AccordManipulators, UnisonsFollowTheNewPansAndSortingIsLast) {
  // Dichotic output off: every repeated pitch becomes a unison.
  Accord a = makeAccord({{60, -1}, {60, 1}, {55, 1}});
  ManipulatorSettings s = defaults();
  s.dichoticOutput = false;
  s.showSortedNotes = true;
  a.applyManipulators(s);
  // With every pan centred, 60 twice is a unison and the later one is muted; the sort then orders
  // all slots by pitch, the muted 60 included.
  EXPECT_EQ(describe(a), "55M 60M x");  // sorted by pitch, muted slot included

  Accord b = makeAccord({{60, -1}, {60, 1}});
  // By default output stays dichotic, so 60L and 60R are not a unison.
  b.applyManipulators(defaults());
  EXPECT_EQ(describe(b), "60L 60R");

  // Swapping the most negative pan does not overflow.
  Accord c = makeAccord({{60, INT_MIN}});
  s = defaults();
  s.swapOutput = true;
  c.applyManipulators(s);
  // Negating INT_MIN cannot be represented, and the pan stays INT_MIN.
  EXPECT_EQ(c.notes[0].pan, INT_MIN);
}

TEST(AccordNotes, SortsAreStable) {
  Accord a = makeAccord({{64, 1}, {60, -1}, {64, -1}, {60, 1}});
  a.sortNotesByPitch();
  // Equal pitches keep their input order: 60L before 60R, 64R before 64L.
  EXPECT_EQ(describe(a), "60L 60R 64R 64L");

  // Canonical key pan + 2 * pitch: 63 right (127) and 64 left (127) tie and
  // keep their order.
  Accord b = makeAccord({{64, -1}, {63, 1}, {60, 0}, {60, -1}});
  b.sortNotesCanonical();
  EXPECT_EQ(describe(b), "60L 60M 64L 63R");
  // 60L has key -1 + 2·60 = 119.
  EXPECT_EQ(b.notes[0].sortKey, 119);

  Accord c = makeAccord({{INT_MAX, 1}, {INT_MIN, -1}, {0}});
  c.sortNotesCanonical();
  EXPECT_EQ(pitchesOf(c), (std::vector<int>{INT_MIN, 0, INT_MAX}));
}

TEST(AccordComparators, SignBasedAndNotePattern) {
  AccordNote lo{0, INT_MIN, 0, 0, 0}, hi{0, INT_MAX, 0, 0, 0};
  // Comparators return only -1, 0 or 1, so INT_MIN against INT_MAX gives no overflowing
  // difference.
  EXPECT_EQ(comparePitch(lo, hi), -1);
  EXPECT_EQ(comparePitch(hi, lo), 1);
  EXPECT_EQ(comparePitch(hi, hi), 0);
  Accord a{}, b{};
  a.sortKey = INT_MIN;
  b.sortKey = 1;
  EXPECT_EQ(compareSortKey(a, b), -1);
  EXPECT_EQ(compareSortKey(b, a), 1);
  EXPECT_TRUE(lessSortKey(a, b));

  // 12 * (7 - 8) + (12 - 0) = 0: equal patterns.
  EXPECT_EQ(compareNotePattern(makeAccord({{0}, {4}, {7}, {12}}), makeAccord({{0}, {4}, {8}, {0}})), 0);
  EXPECT_EQ(compareNotePattern(makeAccord({{0}, {4}, {7}, {11}}), makeAccord({{0}, {4}, {8}, {0}})), -1);
  // {1,0,0,0,0,2} gives 1·12^5 + 2: the six notes count as base-12 digits, first note highest; the
  // five-note accord below has key 0.
  EXPECT_EQ(notePatternKey(makeAccord({{1}, {0}, {0}, {0}, {0}, {2}})), 248832 + 2);
  EXPECT_EQ(notePatternKey(makeAccord({{1}, {2}, {3}, {4}, {5}})), 0);
  EXPECT_EQ(compareNotePattern(makeAccord({{1}, {2}, {3}, {4}, {5}}), makeAccord({{9}, {9}, {9}, {9}})), -1);
}

TEST(AccordSort, MixedNoteCountsSortByPatternWithinRange) {
  // 4-, 5- and 6-note accords mixed: a three-way comparator that looks at the
  // first accord's count only is no order; the key sort is, and stays stable.
  std::vector<Accord> seq;
  for (int i = 0; i < 300; ++i) {
    const int count = 4 + i % 3;
    Accord a{};
    for (int s = 0; s < count; ++s) a.notes[a.noteCount++] = AccordNote{0, (i * 7 + s * 5) % 24, 0, 0, 0};
    // sortKey records the original position, so equal pattern keys can be checked for stable
    // order.
    a.sortKey = i;  // original position
    seq.push_back(a);
  }
  sortAccordsByNotePattern(seq.data(), static_cast<int>(seq.size()));
  for (size_t i = 1; i < seq.size(); ++i) {
    const int64_t k0 = notePatternKey(seq[i - 1]), k1 = notePatternKey(seq[i]);
    ASSERT_LE(k0, k1);
    if (k0 == k1) {
      ASSERT_LT(seq[i - 1].sortKey, seq[i].sortKey);
    }
  }

  std::vector<Accord> byKey = {makeAccord({{3}}), makeAccord({{1}}), makeAccord({{2}})};
  byKey[0].sortKey = INT_MAX;
  byKey[1].sortKey = INT_MIN;
  byKey[2].sortKey = 0;
  // The extreme keys INT_MIN, 0 and INT_MAX sort ascending without overflowing.
  sortAccordsBySortKey(byKey.data(), 3);
  EXPECT_EQ(pitchesOf(byKey[0])[0], 1);
  EXPECT_EQ(pitchesOf(byKey[2])[0], 3);
}

TEST(AccordSort, SimilarityKeys) {
  const Accord ref = makeAccord({{60}, {64}, {67}});
  EXPECT_EQ(similarityKeyMono(ref, makeAccord({{67}, {60}, {64}}), 3), 0);  // slots sorted first
  // Sums of absolute differences slot by slot after sorting: |61−60| + |64−64| + |70−67| = 4.
  EXPECT_EQ(similarityKeyMono(ref, makeAccord({{61}, {64}, {70}}), 3), 4);
  EXPECT_EQ(similarityKeyMono(ref, makeAccord({{61}, {64}}), 3), 1);       // missing slot adds nothing
  // INT_MAX − INT_MIN = 2^32 − 1, returned in 64 bits.
  EXPECT_EQ(similarityKeyMono(makeAccord({{INT_MIN}}), makeAccord({{INT_MAX}}), 1), int64_t{UINT_MAX});

  const Accord r6 = makeAccord({{60}, {64}, {67}, {55}, {59}, {62}});
  EXPECT_EQ(similarityKeyHalves(r6, makeAccord({{55}, {59}, {62}, {60}, {64}, {67}})), 0);
  // Each half is sorted before the halves are compared: 60,64,67 matches, and 56 against 55 adds
  // 1.
  EXPECT_EQ(similarityKeyHalves(r6, makeAccord({{67}, {64}, {60}, {62}, {59}, {56}})), 1);
}

TEST(AccordCopy, KeepName) {
  Accord dst = makeAccord({{1}});
  std::u16string name = u"keep";
  std::copy(name.begin(), name.end(), dst.name);
  Accord src = makeAccord({{60}, {64}});
  src.name[0] = u'z';
  src.instrument = 5;
  // Every field except the name comes from src, the notes and instrument among them; dst keeps its
  // own name.
  copyAccordKeepName(dst, src);
  EXPECT_EQ(std::u16string(dst.name), u"keep");
  EXPECT_EQ(dst.instrument, 5);
  EXPECT_EQ(describe(dst), "60M 64M");
}

}  // namespace
