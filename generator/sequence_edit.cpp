#include "generator/sequence_edit.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "generator/accords/accord_sort.h"
#include "generator/bit_masks.h"

namespace {

uint64_t mixHash(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ULL;
  return h;
}

uint64_t hashNotes(const Accord& a) {
  uint64_t h = static_cast<uint64_t>(a.noteCount);
  for (int i = 0; i < a.noteCount; ++i) {
    const AccordNote& n = a.notes[i];
    h = mixHash(h, static_cast<uint64_t>(n.muted != 0));
    if (n.muted == 0) {
      h = mixHash(h, static_cast<uint32_t>(n.pitch));
      h = mixHash(h, static_cast<uint32_t>(n.pan));
    }
  }
  return h;
}

uint64_t hashPitches(const Accord& a, int slots) {
  uint64_t h = static_cast<uint64_t>(slots);
  for (int i = 0; i < slots; ++i) h = mixHash(h, static_cast<uint32_t>(a.notes[i].pitch));
  return h;
}

bool samePitches(const Accord& a, const Accord& b, int slots) {
  for (int i = 0; i < slots; ++i) {
    if (a.notes[i].pitch != b.notes[i].pitch) return false;
  }
  return true;
}

void orderPitches(Accord& a, int x, int y) {
  if (a.notes[x].pitch > a.notes[y].pitch) std::swap(a.notes[x].pitch, a.notes[y].pitch);
}

// Indexes 0..capacity-1 recorded by a 64-bit hash. Its storage is taken whole
// at the start, so that recording never allocates: a command takes it before
// it changes anything, and one that runs out of memory changes nothing.
class SeenTable {
 public:
  explicit SeenTable(int capacity)
      : heads_(bucketsFor(capacity), -1),
        next_(static_cast<size_t>(std::max(capacity, 0))),
        hashes_(static_cast<size_t>(std::max(capacity, 0))) {}

  // True when same(i) holds for a recorded index i of hash h.
  template <typename Same>
  bool any(uint64_t h, Same same) const {
    for (int i = heads_[h & (heads_.size() - 1)]; i >= 0; i = next_[i]) {
      if (hashes_[i] == h && same(i)) return true;
    }
    return false;
  }
  // Records index (below the capacity, each at most once) under hash h.
  void add(uint64_t h, int index) {
    int& head = heads_[h & (heads_.size() - 1)];
    hashes_[index] = h;
    next_[index] = head;
    head = index;
  }

 private:
  static size_t bucketsFor(int capacity) {
    size_t n = 1;
    while (n < 2 * static_cast<size_t>(std::max(capacity, 0))) n *= 2;
    return n;
  }

  std::vector<int> heads_;
  std::vector<int> next_;
  std::vector<uint64_t> hashes_;
};

// Gives every later accord of `size` notes whose pitches equal an earlier one's
// a note count of 0; the first of each group stays. seen has room for count.
void removeRepeatedPatterns(Accord* accords, int count, int size, SeenTable& seen) {
  for (int j = 0; j < count; ++j) {
    Accord& a = accords[j];
    if (a.noteCount != size) continue;
    const uint64_t h = hashPitches(a, size);
    if (seen.any(h, [&](int i) { return samePitches(accords[i], a, size); })) {
      a.noteCount = 0;
    } else {
      seen.add(h, j);
    }
  }
}

// Moves the empty accords behind the others (which keep their order), then
// sorts the rest by note pattern. Returns the number with notes.
int dropEmptyAndSort(Accord* accords, int count, AccordSortSpace& space) {
  // Each empty slot exchanges its accord with the next slot after it that has
  // notes; that next slot only moves forward.
  int next = 0;
  for (int i = 0; i < count; ++i) {
    if (accords[i].noteCount != 0) continue;
    if (next <= i) next = i + 1;
    while (next < count && accords[next].noteCount == 0) ++next;
    if (next >= count) break;
    std::swap(accords[i], accords[next]);
  }
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (accords[i].noteCount != 0) ++kept;
  }
  if (kept > 0) sortAccordsByNotePattern(accords, kept, space);
  return kept;
}

}  // namespace

int makeSubsets(const Accord& a, int k, Accord* out, int capacity) {
  const int n = a.noteCount;
  SeenTable seen(capacity);
  int c = 0;
  Accord candidate = a;
  forEachMaskWithKBits(n, k, [&](uint32_t mask) {
    if (c >= capacity) return;
    copyAccordUsedSlots(candidate, a);
    for (int i = 0; i < n; ++i) {
      if (((mask >> i) & 1u) == 0) candidate.notes[i].muted = 1;
    }
    candidate.compact();
    candidate.transposeLowestTo(0);
    const uint64_t h = hashNotes(candidate);
    if (seen.any(h, [&](int i) { return out[i].hasSameNotes(candidate); })) return;
    seen.add(h, c);
    out[c++] = candidate;
  });
  return c;
}

void pressAccords(Accord* accords, int count) {
  for (int i = 0; i < count; ++i) accords[i].compact();
}

int sortByDissonance(Accord* accords, int count) {
  if (count < 2) return count;
  for (int i = 0; i < count; ++i) {
    Accord& a = accords[i];
    int64_t key = static_cast<int64_t>(a.dichoticDissonance()) + (a.noteCount > 0 ? 1 : 0);
    a.sortKey = static_cast<int32_t>(key);
  }
  sortAccordsBySortKey(accords, count);
  int empty = 0;
  while (empty < count && accords[empty].noteCount == 0) ++empty;
  if (empty > 0 && empty < count) std::move(accords + empty, accords + count, accords);
  return count - empty;
}

namespace {

template <typename KeyFn>
void sortByDistance(Accord* accords, int count, KeyFn keyOf) {
  std::vector<int64_t> keys(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    keys[i] = keyOf(accords[i]);
    accords[i].sortKey = static_cast<int32_t>(keys[i]);
  }
  sortAccordsByKeys(accords, count, keys.data());
}

}  // namespace

bool sortSimilarMono(Accord* accords, int count, int current) {
  if (count < 2) return false;
  const int m = accords[0].noteCount;
  if (m < 2 || current < 0 || current >= count) return false;
  const Accord reference = accords[current];
  sortByDistance(accords, count, [&](const Accord& a) { return similarityKeyMono(reference, a, m); });
  return true;
}

bool sortSimilarHalves(Accord* accords, int count, int current) {
  if (count < 2 || accords[0].noteCount != 6 || current < 0 || current >= count) return false;
  const Accord reference = accords[current];
  sortByDistance(accords, count, [&](const Accord& a) { return similarityKeyHalves(reference, a); });
  return true;
}

bool addInversePan(Accord* accords, int& count, int capacity) {
  const int n = count;
  if (n < 1 || n > capacity / 2) return false;
  // From the last accord down, so every source is read before its slot is reused.
  for (int i = n - 1; i >= 0; --i) {
    accords[2 * i] = accords[i];
    accords[2 * i + 1] = accords[i];
    Accord& mirror = accords[2 * i + 1];
    for (int s = 0; s < mirror.noteCount; ++s) mirror.notes[s].pan = negatePan(mirror.notes[s].pan);
  }
  count = 2 * n;
  return true;
}

int deleteIdentical33(Accord* accords, int count) {
  // All the storage first: one that cannot be had leaves the accords as they were.
  SeenTable seen(count);
  AccordSortSpace space(count);
  for (int i = 0; i < count; ++i) {
    Accord& a = accords[i];
    if (a.noteCount != 6) continue;
    for (int half = 0; half < 6; half += 3) {
      orderPitches(a, half, half + 1);
      bool swapped = a.notes[half + 1].pitch > a.notes[half + 2].pitch;
      orderPitches(a, half + 1, half + 2);
      if (swapped) orderPitches(a, half, half + 1);
    }
    const int lower[3] = {a.notes[0].pitch, a.notes[1].pitch, a.notes[2].pitch};
    const int upper[3] = {a.notes[3].pitch, a.notes[4].pitch, a.notes[5].pitch};
    if (std::lexicographical_compare(upper, upper + 3, lower, lower + 3)) {
      for (int s = 0; s < 3; ++s) std::swap(a.notes[s].pitch, a.notes[s + 3].pitch);
    }
  }
  removeRepeatedPatterns(accords, count, 6, seen);
  return dropEmptyAndSort(accords, count, space);
}

int deleteIdentical22(Accord* accords, int count) {
  SeenTable seen(count);
  AccordSortSpace space(count);
  for (int i = 0; i < count; ++i) {
    Accord& a = accords[i];
    if (a.noteCount == 5) {
      a.notes[2] = a.notes[3];
      a.notes[3] = a.notes[4];
      a.noteCount = 4;
    }
    if (a.noteCount != 4) continue;
    orderPitches(a, 0, 1);
    orderPitches(a, 2, 3);
    const int lower[2] = {a.notes[0].pitch, a.notes[1].pitch};
    const int upper[2] = {a.notes[2].pitch, a.notes[3].pitch};
    if (std::lexicographical_compare(upper, upper + 2, lower, lower + 2)) {
      std::swap(a.notes[0].pitch, a.notes[2].pitch);
      std::swap(a.notes[1].pitch, a.notes[3].pitch);
    }
  }
  removeRepeatedPatterns(accords, count, 4, seen);
  return dropEmptyAndSort(accords, count, space);
}
