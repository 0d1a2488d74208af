#pragma once
// Interval weights and the dissonance sums built on them.
#include <cstdint>

// The program's table of interval weights: entry d weighs an interval of d
// semitones. Every program holds one table; it starts with `size` 128 and all
// weights 0 (the generator's form), and a program with another table sets it
// up once at start-up with `assign`, before any sum runs.
struct IntervalWeightTable {
  static constexpr std::int32_t kCapacity = 128;

  std::int32_t weights[kCapacity] = {};
  std::int32_t size = kCapacity;

  // Sets `count` entries (clamped to 0..kCapacity) from `values`; the table
  // size becomes `count`.
  void assign(const std::int32_t* values, std::int32_t count);

  // Weight of an interval; an interval outside 0..size-1 weighs 0.
  std::int32_t weight(std::int64_t interval) const {
    return interval >= 0 && interval < size ? weights[interval] : 0;
  }
};

extern IntervalWeightTable DissonanceTable;

// Sum of the weights of |p[i] - p[j]| over every pair i < j.
// Differences are taken in 64 bits, the sum wraps modulo 2^32.
std::int32_t intraDissonance(const std::int32_t* pitches, std::int32_t count);

// Sum of the weights of |a[i] - b[j]| over every pair of the two lists.
std::int32_t crossDissonance(const std::int32_t* a, std::int32_t countA, const std::int32_t* b,
                             std::int32_t countB);

// The dichotic total of the notes heard by the left ear, both ears (middle)
// and the right ear: (cross(R, M) + cross(L, M)) / 2 (truncated toward zero)
// + intra(L) + intra(M) + intra(R). Left-right pairs add nothing.
std::int32_t dichoticTotal(const std::int32_t* left, std::int32_t countLeft, const std::int32_t* middle,
                           std::int32_t countMiddle, const std::int32_t* right, std::int32_t countRight);
