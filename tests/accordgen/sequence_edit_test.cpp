// The sequence commands on runs of accords.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "base/dissonance.h"
#include "generator/sequence_edit.h"

namespace {

using Notes = std::initializer_list<std::pair<int, int>>;

// Writes the notes into a (an empty accord) in place.
void setNotes(Accord& a, Notes pitchPan) {
  // Each pair goes into the slot at the accord's current noteCount, which then grows by one, so on
  // a non-empty accord the new notes land behind the old ones; fields other than pitch and pan
  // keep whatever the slot held.
  for (auto [p, pan] : pitchPan) {
    a.notes[a.noteCount].pitch = p;
    a.notes[a.noteCount++].pan = pan;
  }
}

// Starts from a value-initialised Accord, so noteCount is 0 and every field not written here, the
// muted flag among them, is zero.
Accord notes(Notes pitchPan) {
  Accord a{};
  setNotes(a, pitchPan);
  return a;
}

// Muted notes read as -999, so an expectation tells a muted slot from any real pitch without
// checking the flag on its own.
std::vector<int> pitchesOf(const Accord& a) {
  std::vector<int> v;
  for (int i = 0; i < a.noteCount; ++i) v.push_back(a.notes[i].muted ? -999 : a.notes[i].pitch);
  return v;
}

// slots always holds kSequenceCapacity accords, so commands that lengthen the run in place, such
// as addInversePan, have room; count is the length in use and is passed separately.
struct Sequence {
  std::vector<Accord> slots = std::vector<Accord>(kSequenceCapacity, Accord{});
  int count = 0;
  // Builds each accord in its slot: copying a returned accord into an inlined
  // vector element loses its note count under g++ 12 -O2.
  void add(Notes pitchPan) { setNotes(slots[count++], pitchPan); }
  // Counts a slot as an accord with no notes; this holds only while the slot is still
  // value-initialised.
  void addEmpty() { ++count; }
};

}  // namespace

// Three notes taken two at a time give three pairs; with each pair's lowest note moved to 0, {0,4}
// stays {0,4}, {4,8} becomes {0,4} as well and {0,8} stays, so two distinct subsets are left, in
// this order.
TEST(MakeSubsets, DropsRepeatsAndMovesLowestToZero) {
  Accord a = notes({{0, 0}, {4, 0}, {8, 0}});
  std::vector<Accord> out(10);
  ASSERT_EQ(makeSubsets(a, 2, out.data(), 10), 2);
  EXPECT_EQ(pitchesOf(out[0]), (std::vector<int>{0, 4}));
  EXPECT_EQ(pitchesOf(out[1]), (std::vector<int>{0, 8}));

  // Pans keep the subsets apart.
  a.notes[2].pan = 1;
  // With 8 panned right, {4,8} moves to pitches 0,4 with pans 0,1, no longer equal to {0,4} at
  // pans 0,0, so all three pairs stay.
  ASSERT_EQ(makeSubsets(a, 2, out.data(), 10), 3);

  // Asking for more notes than the accord holds, or for none, gives no subsets.
  EXPECT_EQ(makeSubsets(a, 4, out.data(), 10), 0);
  EXPECT_EQ(makeSubsets(a, 0, out.data(), 10), 0);
}

TEST(MakeSubsets, ManyNotes) {
  Accord a{};
  for (int i = 0; i < 31; ++i) a.notes[a.noteCount++].pitch = i;
  std::vector<Accord> out(40);
  EXPECT_EQ(makeSubsets(a, 1, out.data(), 40), 0);  // more than 30 notes: no subset
  a.noteCount = 30;
  // Thirty single notes, each moved to 0: one distinct accord. This returns at
  // once although 2^30 values lie below the masks' bound.
  ASSERT_EQ(makeSubsets(a, 1, out.data(), 40), 1);
  EXPECT_EQ(pitchesOf(out[0]), (std::vector<int>{0}));
}

// Empty accords are dropped: here the single-note accord moves to slot 0 and the count falls from
// 2 to 1.
TEST(SortByDissonance, EmptyAccordsLeadAndGo) {
  Sequence s;
  s.addEmpty();
  s.add({{60, 0}});
  EXPECT_EQ(sortByDissonance(s.slots.data(), s.count), 1);
  EXPECT_EQ(s.slots[0].noteCount, 1);

  Sequence empty;
  empty.addEmpty();
  empty.addEmpty();
  EXPECT_EQ(sortByDissonance(empty.slots.data(), 2), 0);

  Sequence one;
  one.addEmpty();
  // A run of one accord comes back as 1 even though that accord is empty.
  EXPECT_EQ(sortByDissonance(one.slots.data(), 1), 1);
}

TEST(SortByDissonance, OrdersByDissonance) {
  int32_t w[128] = {};
  w[1] = 10;
  w[7] = 1;
  // DissonanceTable is global: weight 10 for an interval of 1 and 1 for an interval of 7, so 60–61
  // scores 10 and 60–67 scores 1; the comments give each accord's score, and the sort puts the
  // lowest first and drops the empty one.
  DissonanceTable.assign(w, 128);
  Sequence s;
  s.add({{60, 0}, {61, 0}});  // 10
  s.add({{60, 0}, {67, 0}});  // 1
  s.addEmpty();
  s.add({{60, -1}, {61, 1}});  // 0: the ears are apart
  EXPECT_EQ(sortByDissonance(s.slots.data(), s.count), 3);
  EXPECT_EQ(pitchesOf(s.slots[0]), (std::vector<int>{60, 61}));
  EXPECT_EQ(s.slots[0].notes[0].pan, -1);
  EXPECT_EQ(pitchesOf(s.slots[1]), (std::vector<int>{60, 67}));
  EXPECT_EQ(s.slots[2].notes[0].pan, 0);
  // Zeroes the table again so later tests do not inherit these weights.
  DissonanceTable.assign(std::vector<int32_t>(128, 0).data(), 128);
}

TEST(SortSimilar, Bounds) {
  Sequence s;
  s.add({{60, 0}});
  s.add({{60, 0}, {64, 0}, {67, 0}});
  EXPECT_FALSE(sortSimilarMono(s.slots.data(), s.count, 0));
  EXPECT_FALSE(sortSimilarHalves(s.slots.data(), s.count, 0));
  EXPECT_FALSE(sortSimilarMono(s.slots.data(), 1, 0));
}

TEST(SortSimilar, MonoPutsClosestFirst) {
  Sequence s;
  s.add({{60, 0}, {70, 0}});
  s.add({{48, 0}, {52, 0}});
  s.add({{61, 0}, {71, 0}});
  s.add({{50, 0}, {49, 0}});  // sorted within: 49 50
  // The reference is slot 1, {48,52}, whose own key is 0, so it moves to the front; {50,49} is
  // compared after sorting as 49,50 against 48,52, giving 1 + 2 = 3, while its stored note order
  // is kept.
  ASSERT_TRUE(sortSimilarMono(s.slots.data(), s.count, 1));
  EXPECT_EQ(pitchesOf(s.slots[0]), (std::vector<int>{48, 52}));
  EXPECT_EQ(s.slots[0].sortKey, 0);
  EXPECT_EQ(pitchesOf(s.slots[1]), (std::vector<int>{50, 49}));  // |1| + |2| = 3
  EXPECT_EQ(s.slots[1].sortKey, 3);
}

TEST(SortSimilar, HalvesMatchesMirrorImage) {
  Sequence s;
  s.add({{70, 0}, {71, 0}, {72, 0}, {73, 0}, {74, 0}, {75, 0}});
  s.add({{60, 0}, {64, 0}, {67, 0}, {55, 0}, {59, 0}, {62, 0}});
  s.add({{55, 0}, {59, 0}, {62, 0}, {60, 0}, {64, 0}, {67, 0}});
  // Slot 2 holds the reference's two halves swapped and scores 0 like the reference itself, so the
  // 70–75 accord is pushed to the end.
  ASSERT_TRUE(sortSimilarHalves(s.slots.data(), s.count, 1));
  EXPECT_EQ(s.slots[0].sortKey, 0);
  EXPECT_EQ(s.slots[1].sortKey, 0);
  EXPECT_EQ(s.slots[2].notes[0].pitch, 70);
}

TEST(AddInversePan, DoublesWithMirroredPans) {
  Sequence s;
  s.add({{60, -1}, {64, 0}, {67, 1}});
  s.add({{50, 1}});
  // Each accord is copied behind the whole run with every pan negated, so two accords become four,
  // in the order checked below.
  ASSERT_TRUE(addInversePan(s.slots.data(), s.count, kSequenceCapacity));
  ASSERT_EQ(s.count, 4);
  const int pans[4][3] = {{-1, 0, 1}, {1, 0, -1}, {1}, {-1}};
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < s.slots[i].noteCount; ++k) EXPECT_EQ(s.slots[i].notes[k].pan, pans[i][k]);
  }
  EXPECT_EQ(s.slots[2].notes[0].pitch, 50);

  Sequence full;
  full.count = 3500;
  // 3500 accords double to 7000 and fit; 3501 would need 7002 slots, so the call returns false and
  // count is left at 3501.
  EXPECT_TRUE(addInversePan(full.slots.data(), full.count, kSequenceCapacity));
  EXPECT_EQ(full.count, 7000);
  full.count = 3501;
  EXPECT_FALSE(addInversePan(full.slots.data(), full.count, kSequenceCapacity));
  EXPECT_EQ(full.count, 3501);
  int none = 0;
  // An empty run is refused as well.
  EXPECT_FALSE(addInversePan(full.slots.data(), none, kSequenceCapacity));
}

TEST(DeleteIdentical, ThreePlusThree) {
  Sequence s;
  s.add({{60, -1}, {64, -1}, {67, -1}, {55, 1}, {59, 1}, {62, 1}});
  s.addEmpty();
  s.add({{62, 1}, {55, 0}, {59, 1}, {67, -1}, {60, -1}, {64, -1}});
  s.add({{1, 0}, {2, 0}});
  // The empty slot goes, and of the two six-note accords, which hold the same halves {60,64,67}
  // and {55,59,62} in a different order, only one stays: 2 remain.
  EXPECT_EQ(deleteIdentical33(s.slots.data(), s.count), 2);
  // Sorted by note pattern: the 2-note accord compares equal to everything.
  bool found = false;
  for (int i = 0; i < 2; ++i) {
    if (s.slots[i].noteCount != 6) continue;
    found = true;
    // The survivor has each half sorted, here with the 55–59–62 half first.
    EXPECT_EQ(pitchesOf(s.slots[i]), (std::vector<int>{55, 59, 62, 60, 64, 67}));
    // Only pitches moved: the pans stay in their slots.
    EXPECT_EQ(s.slots[i].notes[0].pan, -1);
    EXPECT_EQ(s.slots[i].notes[3].pan, 1);
  }
  EXPECT_TRUE(found);
}

TEST(DeleteIdentical, TwoPlusTwo) {
  Sequence s;
  s.add({{60, 0}, {62, 0}, {64, 0}, {65, 0}, {67, 0}});
  s.add({{67, 0}, {65, 0}, {62, 0}, {60, 0}});
  s.add({{5, 0}, {1, 0}, {9, 0}, {2, 0}});
  // Two four-note accords are left, each with both halves sorted ({5,1} → 1,5 and {9,2} → 2,9),
  // and 1,5,2,9 is placed before 60,62,65,67.
  EXPECT_EQ(deleteIdentical22(s.slots.data(), s.count), 2);
  EXPECT_EQ(pitchesOf(s.slots[0]), (std::vector<int>{1, 5, 2, 9}));
  EXPECT_EQ(pitchesOf(s.slots[1]), (std::vector<int>{60, 62, 65, 67}));
}

TEST(DeleteIdentical, OnlyEmptyAccordsGoForOtherSizes) {
  Sequence s;
  s.addEmpty();
  s.add({{9, 0}});
  s.addEmpty();
  s.add({{3, 0}, {4, 0}, {5, 0}});
  s.add({{9, 0}});
  // deleteIdentical33 removes only the two empty slots among accords that do not have six notes;
  // the two equal {9} accords both stay, giving 3.
  EXPECT_EQ(deleteIdentical33(s.slots.data(), s.count), 3);
  for (int i = 0; i < 3; ++i) EXPECT_GT(s.slots[i].noteCount, 0);
  Sequence empty;
  empty.addEmpty();
  EXPECT_EQ(deleteIdentical22(empty.slots.data(), 1), 0);
}
