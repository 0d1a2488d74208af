/*
 * Checks the combinatorial helpers behind accord arrangements. `bitMasksWithKBits` replaces a
 * vector with every mask of n bits having k set, in ascending order. `panSplits` and `noteSubsets`
 * append one accord per mask to an `AccordList`, while `dichoticArrangements` empties the list
 * before filling it. `binomialExact` is compared with Pascal's triangle, and `AccordList` editing
 * is checked on its own.
 */
#include "generator/accords/arrangements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/accords/accord_builder.h"

namespace {

std::vector<std::string> describeAll(const AccordList& list) {
  std::vector<std::string> out;
  for (const Accord& a : list) out.push_back(describe(a));
  return out;
}

TEST(BitMasks, AscendingValuesWithKBits) {
  std::vector<int32_t> masks = {99};
  // Old content is replaced: C(4,2) = 6 masks, 3 (0011) up to 12 (1100).
  EXPECT_EQ(bitMasksWithKBits(4, 2, masks), 6);
  EXPECT_EQ(masks, (std::vector<int32_t>{3, 5, 6, 9, 10, 12}));

  const std::vector<int32_t> before = masks;
  // Refused inputs (k of 0 or below, k above n, n of 31, n of 0 or below) return 0 and leave the
  // vector as it was.
  for (auto [n, k] : {std::pair{3, 0}, {3, 4}, {31, 1}, {0, 0}, {-1, 1}, {3, -1}}) {
    EXPECT_EQ(bitMasksWithKBits(n, k, masks), 0) << n << " " << k;
    EXPECT_EQ(masks, before);
  }

  // The whole range up to 30 bits, against a direct count of bits.
  EXPECT_EQ(bitMasksWithKBits(30, 30, masks), 1);
  EXPECT_EQ(masks, std::vector<int32_t>{(1 << 30) - 1});
  EXPECT_EQ(bitMasksWithKBits(30, 1, masks), 30);
  EXPECT_EQ(masks.back(), 1 << 29);
  // C(12,5) = 792, checked against a count of set bits over all 4096 values of 12 bits.
  ASSERT_EQ(bitMasksWithKBits(12, 5, masks), 792);
  std::vector<int32_t> direct;
  for (int32_t v = 0; v < (1 << 12); ++v)
    if (__builtin_popcount(v) == 5) direct.push_back(v);
  EXPECT_EQ(masks, direct);
}

TEST(PanSplits, OnePanPerMaskBitAppendingToTheList) {
  AccordList out;
  out.append(makeAccord({{1}}));
  // A set mask bit puts its note right and a clear bit left: mask 1 gives "60R 64L" and mask 2
  // gives "60L 64R".
  EXPECT_EQ(panSplits(2, 1, makeAccord({{60}, {64}}), out), 2);
  EXPECT_EQ(describeAll(out), (std::vector<std::string>{"1M", "60R 64L", "60L 64R"}));
  // Slots from n on and other fields are left alone.
  Accord three = makeAccord({{60}, {62}, {64, 5}});
  three.instrument = 7;
  out.clear();
  // Only mask 3 exists for 2 bits with 2 set, so both notes go right; the third slot keeps pan 5
  // and the instrument stays 7.
  EXPECT_EQ(panSplits(2, 2, three, out), 1);
  EXPECT_EQ(describe(out[0]), "60R 62R 64R?");
  EXPECT_EQ(out[0].instrument, 7);
  EXPECT_EQ(panSplits(2, 3, three, out), 0);
  EXPECT_EQ(out.size(), 1);
}

TEST(NoteSubsets, MutesTheNotesOutsideEachChoice) {
  AccordList out;
  // Notes whose mask bit is clear are muted and the kept notes keep their pans: mask 3 keeps 60
  // and 64.
  EXPECT_EQ(noteSubsets(3, 2, makeAccord({{60}, {64, 1}, {67}}), out), 3);
  EXPECT_EQ(describeAll(out), (std::vector<std::string>{"60M 64R x", "60M x 67M", "x 64R 67M"}));
  EXPECT_EQ(noteSubsets(3, 0, makeAccord({{60}}), out), 0);
  EXPECT_EQ(out.size(), 3);
}

TEST(DichoticArrangements, ExactOrderForThreeNotes) {
  AccordList out;
  out.append(makeAccord({{5}}));  // emptied first
  EXPECT_EQ(dichoticArrangements(makeAccord({{60}, {64}, {67}}), out), 6);
  EXPECT_EQ(describeAll(out), (std::vector<std::string>{"64R 67L 60M", "64L 67R 60M", "60R 67L 64M",
                                                        "60L 67R 64M", "60R 64L 67M", "60L 64R 67M"}));
}

TEST(DichoticArrangements, IgnoresMutedSlotsAndInputPans) {
  AccordList a, b;
  dichoticArrangements(makeAccord({{60, 1}, muted(62), {64, -1}}), a);
  dichoticArrangements(makeAccord({{60}, {64}}), b);
  EXPECT_EQ(describeAll(a), describeAll(b));
  EXPECT_EQ(describeAll(a), (std::vector<std::string>{"60R 64L", "60L 64R"}));

  // An accord whose notes are all muted gives one accord with no notes, and a single note is
  // placed in the middle.
  EXPECT_EQ(dichoticArrangements(makeAccord({muted(1), muted(2)}), a), 1);
  ASSERT_EQ(a.size(), 1);
  EXPECT_EQ(a[0].noteCount, 0);
  EXPECT_EQ(dichoticArrangements(makeAccord({{70, -1}}), a), 1);
  EXPECT_EQ(describe(a[0]), "70M");
}

TEST(DichoticArrangements, CountsAndBalanceUpToFifteenNotes) {
  // Even n gives C(n, n/2) splits; odd n also picks the middle note, giving n * C(n-1, (n-1)/2),
  // for example 5 * C(4,2) = 30 and 15 * 3432 = 51480.
  const int expected[] = {1, 1, 2, 6, 6, 30, 20, 140, 70, 630, 252, 2772, 924, 12012, 3432, 51480};
  AccordList out;
  for (int n = 0; n <= 15; ++n) {
    Accord a{};
    for (int i = 0; i < n; ++i) a.notes[a.noteCount++] = AccordNote{0, 40 + 3 * i, 0, 0, 0};
    a.volume = 90;
    ASSERT_EQ(dichoticArrangements(a, out), expected[n]) << n;
    ASSERT_EQ(out.size(), expected[n]);
    if (n < 2) continue;
    for (const Accord& r : out) {
      int left = 0, right = 0, middle = 0;
      for (int i = 0; i < r.noteCount; ++i) {
        left += r.notes[i].pan == -1;
        right += r.notes[i].pan == 1;
        middle += r.notes[i].pan == 0;
      }
      ASSERT_EQ(r.noteCount, n);
      ASSERT_EQ(left, n / 2);
      ASSERT_EQ(right, n / 2);
      ASSERT_EQ(middle, n % 2);
      if (n % 2) {
        ASSERT_EQ(r.notes[n - 1].pan, 0);  // the middle note stands last
      }
      ASSERT_EQ(r.volume, 90);
    }
  }
}

TEST(Binomial, ExactValuesAndRefusals) {
  struct Case {
    int n, k;
    uint64_t value;
  } cases[] = {
      {5, 2, 10},   {15, 7, 6435}, {62, 31, 465428353255261088ull}, {1, 1, 1}, {0, 0, 0},
      {3, 5, 0},    {7, 0, 0},     {-3, 1, 0},  {16, 8, 12870},  {30, 15, 155117520},
      {60, 1, 60},  {60, 59, 60},  {62, 61, 62},
  };
  for (const Case& c : cases) EXPECT_EQ(binomialExact(c.n, c.k), c.value) << c.n << " " << c.k;
  // Against Pascal's triangle for every n, k up to 62.
  std::vector<std::vector<uint64_t>> pascal(63, std::vector<uint64_t>(63, 0));
  for (int n = 0; n <= 62; ++n) {
    pascal[n][0] = 1;
    for (int k = 1; k <= n; ++k) pascal[n][k] = pascal[n - 1][k - 1] + (k < n ? pascal[n - 1][k] : 0);
  }
  for (int n = 1; n <= 62; ++n)
    for (int k = 1; k <= n; ++k) ASSERT_EQ(binomialExact(n, k), pascal[n][k]) << n << " " << k;
}

TEST(AccordList, AppendCopiesUsedSlotsAndRemoveFlaggedKeepsOrder) {
  AccordList list;
  for (int i = 0; i < 100; ++i) list.append(makeAccord({{i}, {i + 1}}));
  std::vector<char> flags(100, 0);
  for (int i = 0; i < 100; i += 3) flags[i] = 1;
  // Indices 0, 3, ..., 99 flag 34 accords, leaving 66 in order, so the first left is the one built
  // from i = 1.
  EXPECT_EQ(list.removeFlagged(flags), 66);
  EXPECT_EQ(describe(list[0]), "1M 2M");
  EXPECT_EQ(describe(list[65]), "98M 99M");
  list.truncate(10);
  EXPECT_EQ(list.size(), 10);
}

}  // namespace
