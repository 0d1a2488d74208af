#include <gtest/gtest.h>

#include <vector>

#include "base/dissonance.h"
#include "generator/accords/accord.h"
#include "tests/accords/accord_builder.h"

namespace {

// Sets the program's weight table for one test and restores it afterwards.
class WeightTable {
 public:
  explicit WeightTable(const std::vector<int32_t>& weights) : saved_(DissonanceTable) {
    IntervalWeightTable t;
    for (size_t i = 0; i < weights.size() && i < 128; ++i) t.weights[i] = weights[i];
    DissonanceTable = t;
  }
  ~WeightTable() { DissonanceTable = saved_; }

 private:
  IntervalWeightTable saved_;
};

std::vector<int32_t> constant(int w) { return std::vector<int32_t>(128, w); }

std::vector<int32_t> byInterval() {
  std::vector<int32_t> w(128);
  for (int i = 0; i < 128; ++i) w[i] = i;  // weight = semitones
  return w;
}

struct Case {
  Accord accord;
  int allOnes;      // every interval weighs 1
  int semitones;    // weight = interval in semitones
  int negative;     // every interval weighs -3
};

TEST(DichoticDissonance, TotalsUnderSeveralWeightTables) {
  const Case cases[] = {
      // left-right pairs add nothing
      {makeAccord({{60, -1}, {67, 1}}), 0, 0, 0},
      // cross sums 1 + 1 halved: 1; 4 + 3 halved: 3
      {makeAccord({{0, -1}, {4, 0}, {7, 1}}), 1, 3, -3},
      // within the left ear only
      {makeAccord({{0, -1}, {12, -1}, {7, 1}}), 1, 12, -3},
      // everything in the middle: 3 pairs 4, 7, 3
      {makeAccord({{60}, {64}, {67}}), 3, 14, -9},
      // muted notes and the pans' magnitude: -5 is left, 9 is right
      {makeAccord({{60, -5}, muted(61), {62, 9}, {66, 0}}), 1, 5, -3},
      // unison in the middle weighs entry 0
      {makeAccord({{60}, {60}}), 1, 0, -3},
      // nothing sounds
      {makeAccord({muted(1), muted(40)}), 0, 0, 0},
      {makeAccord({}), 0, 0, 0},
      // intervals beyond the table weigh 0
      {makeAccord({{0}, {200}, {5}}), 1, 5, -3},
  };
  struct Table {
    std::vector<int32_t> weights;
    int Case::*expected;
  } tables[] = {{constant(1), &Case::allOnes}, {byInterval(), &Case::semitones},
                {constant(-3), &Case::negative}};
  for (const Table& t : tables) {
    WeightTable scope(t.weights);
    for (const Case& c : cases)
      EXPECT_EQ(c.accord.dichoticDissonance(), c.*t.expected) << describe(c.accord);
  }
}

TEST(DichoticDissonance, NegativeCrossSumIsHalvedTowardZero) {
  WeightTable scope(constant(-1));
  // cross(R, M) = -1 and cross(L, M) = -2: -3 / 2 = -1
  EXPECT_EQ(makeAccord({{0, -1}, {1, -1}, {4, 0}, {7, 1}}).dichoticDissonance(), -1 + -1);
}

}  // namespace
