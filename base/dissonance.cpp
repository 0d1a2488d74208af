/*
 * Sums table weights of pitch intervals, within one list or across two, and combines three lists
 * into a dichotic total. Every sum reads the global DissonanceTable, which assign fills. Sums are
 * kept in unsigned 32 bits, so overflow wraps instead of being undefined.
 */
#include "base/dissonance.h"

IntervalWeightTable DissonanceTable;

void IntervalWeightTable::assign(const std::int32_t* values, std::int32_t count) {
  if (count < 0 || values == nullptr) count = 0;
  if (count > kCapacity) count = kCapacity;
  // Entries past count are zeroed, so an earlier, longer assignment leaves no stale weights
  // behind.
  for (std::int32_t i = 0; i < kCapacity; ++i) weights[i] = i < count ? values[i] : 0;
  size = count;
}

namespace {

// Weight of |a - b|, with the difference in 64 bits so it cannot overflow.
inline std::uint32_t weightOf(std::int32_t a, std::int32_t b) {
  const std::int64_t diff = std::int64_t{a} - b;
  // The absolute value of a 64-bit difference of two 32-bit values cannot overflow: INT32_MIN -
  // INT32_MAX has magnitude 2^32 - 1, which lies past any table and so weighs 0.
  const std::uint64_t d = static_cast<std::uint64_t>(diff < 0 ? -diff : diff);
  // One unsigned compare covers both ends of the table.
  const std::int32_t size = DissonanceTable.size < 0 ? 0 : DissonanceTable.size;
  return d < static_cast<std::uint64_t>(size) ? static_cast<std::uint32_t>(DissonanceTable.weights[d]) : 0u;
}

// Unsigned sums wrap instead of overflowing; the bits are those of a 32-bit
// signed sum wherever that would not overflow.
inline std::int32_t toSigned(std::uint32_t sum) { return static_cast<std::int32_t>(sum); }

}  // namespace

std::int32_t intraDissonance(const std::int32_t* pitches, std::int32_t count) {
  std::uint32_t sum = 0;
  // A count of 1, 0 or below forms no pair, so the sum stays 0.
  for (std::int32_t i = 0; i + 1 < count; ++i)
    for (std::int32_t j = i + 1; j < count; ++j) sum += weightOf(pitches[i], pitches[j]);
  return toSigned(sum);
}

std::int32_t crossDissonance(const std::int32_t* a, std::int32_t countA, const std::int32_t* b,
                             std::int32_t countB) {
  std::uint32_t sum = 0;
  for (std::int32_t i = 0; i < countA; ++i)
    for (std::int32_t j = 0; j < countB; ++j) sum += weightOf(a[i], b[j]);
  return toSigned(sum);
}

std::int32_t dichoticTotal(const std::int32_t* left, std::int32_t countLeft, const std::int32_t* middle,
                           std::int32_t countMiddle, const std::int32_t* right, std::int32_t countRight) {
  const std::uint32_t cross = static_cast<std::uint32_t>(crossDissonance(right, countRight, middle, countMiddle)) +
                              static_cast<std::uint32_t>(crossDissonance(left, countLeft, middle, countMiddle));
  // The halving is done on the signed value, so it truncates toward zero: cross weights of 7 give
  // 3, and -7 gives -3.
  std::uint32_t total = static_cast<std::uint32_t>(toSigned(cross) / 2);
  total += static_cast<std::uint32_t>(intraDissonance(left, countLeft));
  total += static_cast<std::uint32_t>(intraDissonance(middle, countMiddle));
  total += static_cast<std::uint32_t>(intraDissonance(right, countRight));
  return toSigned(total);
}
