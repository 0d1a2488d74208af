/*
 * These tests cover a linear congruential generator whose width of 1 to 32 bits sets its
 * multiplier, increment and mask, with the state starting at 1. step advances the state and
 * returns it; seed and init set a new state. output8, output16 and output32 shift the state so
 * that its top bit lands on the top bit of the result. xorWithGenerator runs a generator over a
 * byte buffer, combining each byte with the next 8-bit output, so running it twice with the same
 * arguments restores the data.
 */
#include "base/congruential_generator.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

namespace {

// Widths outside 1 to 32 are clamped, but unevenly: 0 becomes 1, while 33 and -1 both become 32.
TEST(CongruentialGenerator, ParametersFollowFromTheWidth) {
  struct Case {
    std::int32_t bits;
    std::uint32_t width, multiplier, increment, mask;
  };
  const Case cases[] = {
      {1, 1, 1, 1, 1},
      {2, 2, 1, 1, 3},
      {8, 8, 109, 55, 0xFF},
      {16, 16, 25741, 13851, 0xFFFF},
      {32, 32, 1686629717u, 907633387u, 0xFFFFFFFFu},
      {0, 1, 1, 1, 1},  // clamped
      {33, 32, 1686629717u, 907633387u, 0xFFFFFFFFu},
      {-1, 32, 1686629717u, 907633387u, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    const CongruentialGenerator g(c.bits);
    EXPECT_EQ(g.bits, c.width) << c.bits;
    EXPECT_EQ(g.multiplier, c.multiplier) << c.bits;
    EXPECT_EQ(g.increment, c.increment) << c.bits;
    EXPECT_EQ(g.mask, c.mask) << c.bits;
    EXPECT_EQ(g.state, 1u);
    // A multiplier congruent to 5 mod 8 and an odd increment are the conditions for a full period
    // modulo a power of two. Widths of 1 and 2 are exempt because their multiplier is 1.
    EXPECT_TRUE(g.multiplier % 8 == 5 || c.width <= 2);
    EXPECT_EQ(g.increment % 2, 1u);
  }
}

TEST(CongruentialGenerator, SequencesOfSeveralWidths) {
  CongruentialGenerator one(1);
  std::vector<std::uint32_t> seq;
  for (int i = 0; i < 4; ++i) seq.push_back(one.step());
  EXPECT_EQ(seq, (std::vector<std::uint32_t>{0, 1, 0, 1}));

  CongruentialGenerator eight(8);
  seq.clear();
  for (int i = 0; i < 4; ++i) seq.push_back(eight.step());
  // From state 1: 109 × 1 + 55 = 164, then 164 × 109 + 55 = 17931, which is 11 mod 256.
  EXPECT_EQ(seq, (std::vector<std::uint32_t>{164, 11, 230, 37}));

  CongruentialGenerator full(32);
  seq.clear();
  for (int i = 0; i < 3; ++i) seq.push_back(full.step());
  EXPECT_EQ(seq, (std::vector<std::uint32_t>{2594263104u, 917784619u, 561129522u}));
  // At 32 bits there is nothing to shift, so output32 is the state itself.
  EXPECT_EQ(full.output32(), full.state);
}

// Every width has the full period 2^bits: each value appears once per cycle.
TEST(CongruentialGenerator, FullPeriodForEveryWidthUpTo20) {
  for (std::int32_t bits = 1; bits <= 20; ++bits) {
    CongruentialGenerator g(bits);
    // The seed is larger than most of these masks, and the loop asserts that the state stays
    // within the mask.
    g.seed(12345);
    const std::uint32_t start = g.state;
    std::vector<bool> seen(std::size_t{1} << bits, false);
    std::uint64_t steps = 0;
    do {
      ASSERT_LE(g.state, g.mask);
      ASSERT_FALSE(seen[g.state]) << "bits " << bits;
      seen[g.state] = true;
      g.step();
      ++steps;
    } while (g.state != start);
    // Returning to the start after exactly 2^bits steps, with no value repeated, proves the period
    // is full.
    EXPECT_EQ(steps, std::uint64_t{1} << bits) << "bits " << bits;
  }
}

TEST(CongruentialGenerator, OutputsAreAlignedToTheTop) {
  CongruentialGenerator narrow(4);
  narrow.state = 0xB;
  EXPECT_EQ(narrow.output8(), 0xB0u);
  EXPECT_EQ(narrow.output16(), 0xB000u);
  EXPECT_EQ(narrow.output32(), 0xB0000000u);
  CongruentialGenerator mid(12);
  mid.state = 0xABC;
  // A 12-bit state is wider than 8 bits, so output8 drops its low nibble (0xABC gives 0xAB), while
  // output16 shifts the state left by 4.
  EXPECT_EQ(mid.output8(), 0xABu);
  EXPECT_EQ(mid.output16(), 0xABC0u);
  CongruentialGenerator wide(32);
  wide.state = 0xDEADBEEF;
  EXPECT_EQ(wide.output8(), 0xDEu);
  EXPECT_EQ(wide.output16(), 0xDEADu);
  CongruentialGenerator exact(8);
  exact.state = 0x5A;
  EXPECT_EQ(exact.output8(), 0x5Au);
}

TEST(CongruentialGenerator, TimeSeedOrOne) {
  CongruentialGenerator g(16);
  const auto before = static_cast<std::uint32_t>(std::time(nullptr));
  g.init(16, true);
  const auto after = static_cast<std::uint32_t>(std::time(nullptr));
  // Reading the clock before and after covers a tick of the seconds during init. The state is
  // compared with the low 16 bits of either reading.
  EXPECT_TRUE(g.state == (before & 0xFFFF) || g.state == (after & 0xFFFF));
  g.init(16, false);
  EXPECT_EQ(g.state, 1u);
}

TEST(XorWithGenerator, CombinesEachByteWithTheNextOutput) {
  unsigned char buffer[3] = {0, 0, 0};
  // Zeros make each result byte equal to the generator output. At width 8 that output is the state
  // itself.
  ASSERT_TRUE(xorWithGenerator(buffer, 3, 1, 8, false));
  // From seed 1 the states are 164, 11, 230: the seed itself is never used.
  EXPECT_EQ(buffer[0], 164);
  EXPECT_EQ(buffer[1], 11);
  EXPECT_EQ(buffer[2], 230);
}

TEST(XorWithGenerator, TwiceRestoresAndLengthSeedsIgnoreTheSeed) {
  std::vector<unsigned char> original(64);
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<unsigned char>(i * 37);
  for (std::int32_t bits : {1, 3, 8, 13, 32}) {
    auto data = original;
    ASSERT_TRUE(xorWithGenerator(data.data(), 64, 99, bits, false));
    // A change is asserted only from 8 bits up; below that, only the top bits are checked for
    // restoration.
    if (bits >= 8) {
      EXPECT_NE(data, original);
    }
    ASSERT_TRUE(xorWithGenerator(data.data(), 64, 99, bits, false));
    EXPECT_EQ(data, original) << bits;
  }
  auto a = original, b = original;
  // With the last argument true, seeds 1 and 777 give the same bytes, so the seed argument has no
  // effect.
  xorWithGenerator(a.data(), 64, 1, 32, true);
  xorWithGenerator(b.data(), 64, 777, 32, true);
  EXPECT_EQ(a, b);
}

TEST(XorWithGenerator, NarrowWidthsLeaveTheLowBits) {
  std::vector<unsigned char> data(32, 0x1F);
  ASSERT_TRUE(xorWithGenerator(data.data(), 32, 5, 3, false));
  // A 3-bit output fills bits 5 to 7 only, so the low five bits of each byte keep their value.
  for (unsigned char b : data) EXPECT_EQ(b & 0x1F, 0x1F);
}

TEST(XorWithGenerator, RefusesBadArguments) {
  unsigned char data[4] = {1, 2, 3, 4};
  // Unlike the constructor, which clamps, this function refuses widths 0 and 33.
  EXPECT_FALSE(xorWithGenerator(data, 4, 0, 0, false));
  EXPECT_FALSE(xorWithGenerator(data, 4, 0, 33, false));
  EXPECT_FALSE(xorWithGenerator(data, -1, 0, 8, false));
  EXPECT_FALSE(xorWithGenerator(nullptr, 4, 0, 8, false));
  // A zero length succeeds and leaves the buffer unchanged.
  EXPECT_TRUE(xorWithGenerator(data, 0, 0, 8, false));
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[3], 4);
}

}  // namespace
