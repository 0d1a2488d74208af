/*
 * Grows an owned block of accords and enumerates bit masks with k set bits, which become
 * left/right pan splits, muted-note subsets or balanced dichotic arrangements appended to an
 * AccordList. References returned by append or operator[] stay valid only until the next growth,
 * because reserve moves every record into a new block.
 */
#include "generator/accords/arrangements.h"

#include <algorithm>
#include <cstdlib>

void AccordList::Free::operator()(Accord* p) const { std::free(p); }

void AccordList::reserve(int n) {
  if (n <= capacity_) return;
  // calloc: large blocks come as untouched zero pages, so records never
  // written cost nothing. Running out of memory ends the program.
  auto* grown = static_cast<Accord*>(std::calloc(static_cast<size_t>(n), sizeof(Accord)));
  if (grown == nullptr) std::abort();
  for (int i = 0; i < count_; ++i) copyAccordUsedSlots(grown[i], storage_.get()[i]);
  storage_.reset(grown);
  capacity_ = n;
}

Accord& AccordList::append(const Accord& accord) {
  // Capacity grows to 64 from below 32, then doubles, and past 2^29 grows by 2^28 per step.
  if (count_ == capacity_) reserve(capacity_ < 32 ? 64 : (capacity_ > (1 << 29) ? capacity_ + (1 << 28) : capacity_ * 2));
  Accord& slot = storage_.get()[count_++];
  copyAccordUsedSlots(slot, accord);
  return slot;
}

void AccordList::truncate(int n) {
  // An n that is negative or not below count_ leaves the list unchanged.
  if (n >= 0 && n < count_) count_ = n;
}

int AccordList::removeFlagged(const std::vector<char>& flags) {
  int kept = 0;
  for (int i = 0; i < count_; ++i) {
    // Elements past the end of flags count as unflagged and are kept.
    if (static_cast<size_t>(i) < flags.size() && flags[static_cast<size_t>(i)]) continue;
    if (kept != i) copyAccordUsedSlots(storage_.get()[kept], storage_.get()[i]);
    ++kept;
  }
  count_ = kept;
  return kept;
}

int bitMasksWithKBits(int n, int k, std::vector<int32_t>& masks) {
  if (k < 1 || k > n || n > 30) return 0;
  masks.clear();
  masks.reserve(static_cast<size_t>(binomialExact(n, k)));
  // Every k-bit value below 2^n in ascending order: start from the k lowest
  // bits and step to the next larger value with the same number of bits.
  const uint32_t limit = uint32_t{1} << n;
  uint32_t v = (uint32_t{1} << k) - 1;
  while (v < limit) {
    masks.push_back(static_cast<int32_t>(v));
    // For v = 0b0011: lowest = 1, ripple = 0b0100, (v ^ ripple) = 0b0111, shifted by 2 and divided
    // by 1 gives 1, so the next value is 0b0101.
    const uint32_t lowest = v & (0u - v);
    const uint32_t ripple = v + lowest;
    if (ripple == 0) break;  // no larger value fits 32 bits
    v = ripple | (((v ^ ripple) >> 2) / lowest);
  }
  return static_cast<int>(masks.size());
}

int panSplits(int n, int k, Accord accord, AccordList& out) {
  std::vector<int32_t> masks;
  const int count = bitMasksWithKBits(n, k, masks);
  if (count == 0) return 0;
  out.reserve(out.size() + count);
  const int slots = std::min(n, kMaxAccordNotes);
  for (int32_t mask : masks) {
    Accord& a = out.append(accord);
    for (int i = 0; i < slots; ++i) a.notes[i].pan = (mask >> i) & 1 ? 1 : -1;
  }
  return count;
}

int noteSubsets(int n, int k, Accord accord, AccordList& out) {
  std::vector<int32_t> masks;
  const int count = bitMasksWithKBits(n, k, masks);
  if (count == 0) return 0;
  out.reserve(out.size() + count);
  const int slots = std::min(n, kMaxAccordNotes);
  for (int32_t mask : masks) {
    Accord& a = out.append(accord);
    for (int i = 0; i < slots; ++i)
      if (((mask >> i) & 1) == 0) a.notes[i].muted = 1;
  }
  return count;
}

int dichoticArrangements(Accord accord, AccordList& out) {
  out.clear();
  accord.compact();
  const int n = accord.noteCount;
  for (int i = 0; i < n; ++i) accord.notes[i].pan = 0;
  if (n <= 1) {
    out.append(accord);
    return 1;
  }
  if (n % 2 == 0) return panSplits(n, n / 2, accord, out);

  const int half = (n - 1) / 2;
  // n notes as middle note, each with choose(n-1, half) splits; the reservation is capped at 2^30
  // records.
  out.reserve(static_cast<int>(std::min<uint64_t>(uint64_t(n) * binomialExact(n - 1, half), 1u << 30)));
  Accord without{};
  int total = 0;
  for (int j = 0; j < n; ++j) {
    copyAccordUsedSlots(without, accord);
    // Shifts the notes after j down one slot, leaving slots 0..n-2 without note j.
    std::copy(accord.notes + j + 1, accord.notes + n, without.notes + j);
    without.noteCount = n - 1;
    const int first = out.size();
    const int added = panSplits(n - 1, half, without, out);
    for (int i = first; i < first + added; ++i) {
      Accord& a = out[i];
      // Note j, with pan 0 from the earlier reset, goes last as the middle note.
      if (a.noteCount < kMaxAccordNotes) a.notes[a.noteCount++] = accord.notes[j];
    }
    total += added;
  }
  return total;
}

uint64_t binomialExact(int n, int k) {
  if (n < 1 || k < 1 || k > n) return 0;
  if (k == n) return 1;
  const uint64_t last = static_cast<uint64_t>(n - k);
  uint64_t value = 1;
  uint64_t j = 1;
  bool done = false;
  for (int i = k + 1; i <= n; ++i) {
    value *= static_cast<uint64_t>(i);
    // Divides by 1, 2, ... as soon as each divides, keeping the product small; for n = 5, k = 2
    // the product goes 3, then 12 divided by 2 and 3 to 2, then 10.
    while (!done && value % j == 0) {
      value /= j;
      if (j < last)
        ++j;
      else
        done = true;
    }
  }
  return value;
}
