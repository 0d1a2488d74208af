#include "generator/accords/accord_sort.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace {

int64_t absDiff(int32_t a, int32_t b) {
  const int64_t d = int64_t{a} - b;
  return d < 0 ? -d : d;
}

// The pitches of slots [from, from + size) of an accord, sorted; slots at or
// past the accord's note count are absent (present[i] false).
struct SortedSlots {
  int32_t pitch[kMaxAccordNotes];
  bool present[kMaxAccordNotes];
};

void sortedSlots(const Accord& a, int from, int size, SortedSlots& out) {
  int n = 0;
  for (int i = from; i < from + size; ++i)
    if (i < a.noteCount) out.pitch[n++] = a.notes[i].pitch;
  std::sort(out.pitch, out.pitch + n);
  for (int i = 0; i < size; ++i) out.present[i] = i < n;
}

int64_t distance(const SortedSlots& a, const SortedSlots& b, int size) {
  int64_t sum = 0;
  for (int i = 0; i < size; ++i)
    if (a.present[i] && b.present[i]) sum += absDiff(a.pitch[i], b.pitch[i]);
  return sum;
}

}  // namespace

AccordSortSpace::AccordSortSpace(int capacity)
    : order(static_cast<size_t>(std::max(capacity, 0))),
      keys(static_cast<size_t>(std::max(capacity, 0))),
      scratch(new Accord[static_cast<size_t>(std::max(capacity, 0))]) {}

void sortAccordsByKeys(Accord* accords, int count, const int64_t* keys, AccordSortSpace& space) {
  if (count < 2) return;
  const auto order = space.order.begin();
  std::iota(order, order + count, 0);
  // The standard stable sort takes a buffer when it can get one and sorts in place, more slowly,
  // when it cannot: either way it fails nothing.
  std::stable_sort(order, order + count, [keys](int a, int b) { return keys[a] < keys[b]; });
  // Move each record once through a scratch copy; only used slots are copied.
  Accord* scratch = space.scratch.get();
  for (int i = 0; i < count; ++i) copyAccordUsedSlots(scratch[i], accords[order[i]]);
  for (int i = 0; i < count; ++i) copyAccordUsedSlots(accords[i], scratch[i]);
}

void sortAccordsByKeys(Accord* accords, int count, const int64_t* keys) {
  if (count < 2) return;
  AccordSortSpace space(count);
  sortAccordsByKeys(accords, count, keys, space);
}

void sortAccordsBySortKey(Accord* accords, int count) {
  std::vector<int64_t> keys(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) keys[static_cast<size_t>(i)] = accords[i].sortKey;
  sortAccordsByKeys(accords, count, keys.data());
}

void sortAccordsByNotePattern(Accord* accords, int count, AccordSortSpace& space) {
  for (int i = 0; i < count; ++i) space.keys[static_cast<size_t>(i)] = notePatternKey(accords[i]);
  sortAccordsByKeys(accords, count, space.keys.data(), space);
}

void sortAccordsByNotePattern(Accord* accords, int count) {
  AccordSortSpace space(count);
  sortAccordsByNotePattern(accords, count, space);
}

int64_t similarityKeyMono(const Accord& reference, const Accord& accord, int m) {
  m = std::clamp(m, 0, kMaxAccordNotes);
  SortedSlots r, a;
  sortedSlots(reference, 0, m, r);
  sortedSlots(accord, 0, m, a);
  return distance(r, a, m);
}

int64_t similarityKeyHalves(const Accord& reference, const Accord& accord) {
  SortedSlots rLow, rHigh, aLow, aHigh;
  sortedSlots(reference, 0, 3, rLow);
  sortedSlots(reference, 3, 3, rHigh);
  sortedSlots(accord, 0, 3, aLow);
  sortedSlots(accord, 3, 3, aHigh);
  const int64_t direct = distance(rLow, aLow, 3) + distance(rHigh, aHigh, 3);
  const int64_t swapped = distance(rHigh, aLow, 3) + distance(rLow, aHigh, 3);
  return std::min(direct, swapped);
}
