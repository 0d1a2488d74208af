#pragma once
// Enumerates the n-bit masks with exactly k bits set, in ascending order,
// stepping from one to the next directly (never testing every value below 2^n).

#include <cstdint>

// Calls fn(mask) for each mask; nothing unless 1 <= k <= n <= 30. Returns the
// number of masks visited.
template <typename Fn>
int forEachMaskWithKBits(int n, int k, Fn fn) {
  if (k < 1 || n < k || n > 30) return 0;
  const uint32_t end = 1u << n;
  uint32_t mask = (1u << k) - 1;
  int count = 0;
  while (mask < end) {
    fn(mask);
    ++count;
    // Next larger value with the same number of bits set.
    uint32_t low = mask & (~mask + 1);
    uint32_t ripple = mask + low;
    mask = (((ripple ^ mask) >> 2) / low) | ripple;
  }
  return count;
}
