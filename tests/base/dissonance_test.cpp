/*
 * These tests check dissonance sums over the global DissonanceTable, which maps the absolute
 * difference between two pitches to a weight and gives 0 beyond its size. intraDissonance adds the
 * weight of every unordered pair in one list, and crossDissonance adds the weight of every pair
 * taken one from each list. dichoticTotal adds the three intra sums to half the sum of left ×
 * middle and right × middle, truncated toward zero; left × right pairs are not counted. The
 * fixture resets the table to its default-constructed state after each test.
 */
#include "base/dissonance.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "base/gm_program_names.h"

namespace {

// Installs a weight table for one test and restores the generator's form.
class Dissonance : public ::testing::Test {
 protected:
  // A default-constructed table has 128 entries, and the first test shows that they sum to zero.
  void TearDown() override { DissonanceTable = IntervalWeightTable(); }
  static void weights(std::vector<std::int32_t> w) { DissonanceTable.assign(w.data(), std::int32_t(w.size())); }
  static void allOnes() { weights(std::vector<std::int32_t>(128, 1)); }
  static std::vector<std::int32_t> ramp() {  // weight of d = d, so every sum is checkable by hand
    std::vector<std::int32_t> w(128);
    for (int d = 0; d < 128; ++d) w[d] = d;
    return w;
  }
};

TEST_F(Dissonance, GeneratorTableStartsAtZero) {
  EXPECT_EQ(DissonanceTable.size, 128);
  const std::int32_t p[] = {0, 1, 6, 11};
  EXPECT_EQ(intraDissonance(p, 4), 0);
}

TEST_F(Dissonance, IntraSumsEveryPairOnce) {
  weights(ramp());
  // Entry 0 is made distinct so that a unison shows it is weighed once, not twice.
  DissonanceTable.weights[0] = 100;
  struct Case {
    std::vector<std::int32_t> pitches;
    std::int32_t sum;
  };
  const Case cases[] = {
      {{}, 0},
      {{60}, 0},
      {{60, 60}, 100},          // entry 0, once
      {{60, 64, 67}, 4 + 7 + 3},
      {{67, 60, 64}, 7 + 3 + 4},  // order does not matter
      {{-5, 5}, 10},
  };
  for (const auto& c : cases) EXPECT_EQ(intraDissonance(c.pitches.data(), std::int32_t(c.pitches.size())), c.sum);
  const std::int32_t p[] = {1, 2};
  // A negative count gives 0, as an empty list does.
  EXPECT_EQ(intraDissonance(p, -3), 0);
}

TEST_F(Dissonance, CrossSumsEveryPairOfTheTwoLists) {
  weights(ramp());
  const std::int32_t a[] = {60, 64};
  const std::int32_t b[] = {67, 72, 48};
  // Differences 7, 12, 12 from 60 and 3, 8, 16 from 64. Swapping the lists gives the same sum.
  EXPECT_EQ(crossDissonance(a, 2, b, 3), 7 + 12 + 12 + 3 + 8 + 16);
  EXPECT_EQ(crossDissonance(b, 3, a, 2), 7 + 12 + 12 + 3 + 8 + 16);
  EXPECT_EQ(crossDissonance(a, 2, b, 0), 0);
  EXPECT_EQ(crossDissonance(a, 0, b, 3), 0);
  EXPECT_EQ(crossDissonance(a, -1, b, 3), 0);
}

// In the case "-1 + -1", halving each cross sum on its own would give 0 + 0, but the total is -1,
// so the two cross sums are added first and halved once.
TEST_F(Dissonance, DichoticTotalHalvesTheCrossSumsOnceTowardZero) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> w, left, middle, right;
    std::int32_t total;
  };
  const Case cases[] = {
      {"1 + 1 halves to 1", std::vector<std::int32_t>(128, 1), {0}, {4}, {7}, 1},
      {"left-right pairs add nothing", std::vector<std::int32_t>(128, 1), {0, 12}, {}, {7}, 1},
      {"3 + 4 halves to 3", {0, 0, 0, 3, 4}, {3}, {0}, {4}, 3},
      {"-3 halves to -1", {0, -1, -2}, {0}, {1}, {3}, -1},
      {"-1 + -1 halves to -1", {0, -1}, {0}, {1}, {2}, -1},
      {"intra sums of all three ears", {5, 1, 2}, {0, 1}, {10, 12}, {20, 20}, 1 + 2 + 5},
  };
  // In the last case, every left × middle and right × middle difference is at least 9, beyond the
  // three-entry table. Only the intra weights 1, 2 and 5 count.
  for (const auto& c : cases) {
    weights(c.w);
    EXPECT_EQ(dichoticTotal(c.left.data(), std::int32_t(c.left.size()), c.middle.data(),
                            std::int32_t(c.middle.size()), c.right.data(), std::int32_t(c.right.size())),
              c.total)
        << c.what;
  }
}

TEST_F(Dissonance, IntervalsBeyondTheTableWeighNothing) {
  std::vector<std::int32_t> w(13, 1);
  weights(w);  // the keyboard's 13 entries
  const std::int32_t p[] = {0, 12, 13, 200};
  // Only 0-12 (12) and 12-13 (1) lie within the table.
  EXPECT_EQ(intraDissonance(p, 4), 2);
  allOnes();
  // Pitches far apart: the difference would overflow 32 bits.
  const std::int32_t far[] = {INT_MIN, INT_MAX, 5, 5};
  // Only the pair 5 and 5 counts. The gap between INT_MIN and INT_MAX must not wrap into a small
  // difference inside the table.
  EXPECT_EQ(intraDissonance(far, 4), 1);
  EXPECT_EQ(crossDissonance(far, 2, far + 2, 2), 0);
}

TEST_F(Dissonance, SumsWrapInsteadOfOverflowing) {
  std::vector<std::int32_t> w(128, INT_MAX);
  weights(w);
  const std::int32_t p[] = {0, 0, 0};  // three pairs of INT_MAX
  const std::uint32_t expected = 3u * static_cast<std::uint32_t>(INT_MAX);
  // The sum wraps like unsigned 32-bit arithmetic: 3 × INT_MAX is converted back to int32.
  EXPECT_EQ(intraDissonance(p, 3), static_cast<std::int32_t>(expected));
}

TEST_F(Dissonance, AssignClampsToTheCapacity) {
  std::vector<std::int32_t> w(200, 7);
  // Assigning 200 weights keeps only the first 128.
  weights(w);
  EXPECT_EQ(DissonanceTable.size, 128);
  weights({1, 2, 3});
  EXPECT_EQ(DissonanceTable.size, 3);
  EXPECT_EQ(DissonanceTable.weight(2), 3);
  // Indices at or past the size, and negative ones, weigh 0.
  EXPECT_EQ(DissonanceTable.weight(3), 0);
  EXPECT_EQ(DissonanceTable.weight(-1), 0);
}

TEST(GmProgramNames, NumberedGeneralMidiNamesWithTheFixedWordings) {
  struct Case {
    int program;
    const char16_t* name;
  };
  const Case cases[] = {
      {0, u"000 Acoustic Grand Piano"}, {3, u"003 Honky-tonk Piano"},     {5, u"005 Electric Piano 2"},
      {7, u"007 Clavinet"},             {24, u"024 Acoustic Guitar (nylon)"}, {31, u"031 Guitar Harmonics"},
      {50, u"050 Synth Strings 1"},     {51, u"051 Synth Strings 2"},     {62, u"062 Synth Brass 1"},
      {63, u"063 Synth Brass 2"},       {76, u"076 Bottle Blow"},         {87, u"087 Lead 8 (bass + lead)"},
      {100, u"100 FX 5 (brightness)"},  {109, u"109 Bagpipe"},            {127, u"127 Gunshot"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::u16string(GmProgramNames[c.program]), c.name);
  // Each name begins with the three-digit program number, zero-padded, followed by one space and
  // then a non-blank character.
  for (int p = 0; p < kGmProgramCount; ++p) {
    const std::u16string name = GmProgramNames[p];
    ASSERT_GT(name.size(), 4u);
    EXPECT_EQ(name[0] - u'0', p / 100);
    EXPECT_EQ(name[1] - u'0', p / 10 % 10);
    EXPECT_EQ(name[2] - u'0', p % 10);
    EXPECT_EQ(name[3], u' ');
    EXPECT_NE(name[4], u' ');
  }
}

}  // namespace
