/*
 * Builds, orders and filters the left/right splits of one accord. build compacts a copy of the
 * source and fills a weight table for every pair of its notes. It then enumerates one Entry per
 * split: each mask that sends half the notes right, repeated for each middle note when the count
 * is odd. Each entry's key is summed from the weight table and the entries are sorted by key.
 * Mirror images, and identical or unison forms when pitches repeat, are then marked and dropped.
 * FormSet finds equal forms by hash, and write expands one kept entry into a whole Accord.
 */
#include "generator/arrangement_list.h"

#include <algorithm>

#include "base/dissonance.h"
#include "generator/bit_masks.h"

namespace {

// Mixes every bit of h into the others, so the low bits that FormSet uses as a table index depend
// on all of the input.
uint64_t finish(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// Open-addressing set of list positions, keyed by a 64-bit hash of a note
// form; positions with equal hashes are told apart by the caller's test.
class FormSet {
 public:
  // The size is a power of two, at least 16 and at least 2 * expected + 2, so the table stays
  // under half full and every probe reaches an empty slot. E.g. expected 10 gives 32.
  void reset(int expected) {
    size_t size = 16;
    while (size < static_cast<size_t>(expected) * 2 + 2) size <<= 1;
    hashes_.assign(size, 0);
    slots_.assign(size, -1);
    mask_ = size - 1;
  }

  // Finds a stored position for which same(position) holds.
  template <typename Same>
  bool contains(uint64_t hash, Same same) const {
    // Linear probing: a slot holding -1 ends the chain, which is sound because nothing is ever
    // removed. Equal hashes still need same() to confirm a match.
    for (size_t at = hash & mask_; slots_[at] >= 0; at = (at + 1) & mask_) {
      if (hashes_[at] == hash && same(slots_[at])) return true;
    }
    return false;
  }

  // Takes the first empty slot from the hash onward without checking for an equal entry; callers
  // test with contains first.
  void insert(uint64_t hash, int position) {
    size_t at = hash & mask_;
    while (slots_[at] >= 0) at = (at + 1) & mask_;
    hashes_[at] = hash;
    slots_[at] = position;
  }

 private:
  std::vector<uint64_t> hashes_;
  std::vector<int> slots_;
  size_t mask_ = 0;
};

}  // namespace

// One note or none gives a single centred form. Otherwise s counts only the non-middle notes: a
// set mask bit sends the note right (pan 1), a clear bit left (pan -1), and the middle comes last
// with pan 0. E.g. three notes with middle 1 and mask 01 give note 0 right, note 2 left, then note
// 1.
int ArrangementList::form(const Entry& e, NoteForm* out) const {
  if (n_ <= 1) {
    for (int i = 0; i < n_; ++i) out[i] = {base_.notes[i].pitch, 0, i};
    return n_;
  }
  int s = 0;
  for (int i = 0; i < n_; ++i) {
    if (i == e.middle) continue;
    out[s] = {base_.notes[i].pitch, ((e.mask >> s) & 1u) ? 1 : -1, i};
    ++s;
  }
  if (e.middle >= 0) out[s++] = {base_.notes[e.middle].pitch, 0, e.middle};
  return s;
}

// Notes ordered by pan + 2 * pitch; equal keys keep their order.
void ArrangementList::canonicalOrder(NoteForm* notes, int count) {
  // Insertion sort keeps the order stable. The 64-bit key cannot overflow, and within one pitch it
  // orders left, middle, right.
  auto keyOf = [](const NoteForm& f) { return static_cast<int64_t>(f.pan) + 2 * static_cast<int64_t>(f.pitch); };
  for (int i = 1; i < count; ++i) {
    NoteForm v = notes[i];
    int j = i;
    while (j > 0 && keyOf(notes[j - 1]) > keyOf(v)) {
      notes[j] = notes[j - 1];
      --j;
    }
    notes[j] = v;
  }
}

namespace {

uint64_t hashNotes(const int* pitches, const int* pans, int count, int panSign) {
  uint64_t h = static_cast<uint64_t>(count) * 0x9e3779b97f4a7c15ULL;
  for (int i = 0; i < count; ++i) {
    // Each note packs its pitch above two bits holding panSign * pan + 1 (0..2). With panSign -1
    // the form hashes like its mirror image stored with +1.
    uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(pitches[i])) << 2) |
                 static_cast<uint64_t>(panSign * pans[i] + 1);
    h = finish(h ^ v);
  }
  return h;
}

}  // namespace

int ArrangementList::dissonance(const Entry& e) const {
  // The same sums as the dichotic total over the split lists, in the same
  // wrapping 32-bit arithmetic, read from the weights between base notes.
  uint32_t left = 0, right = 0;
  // Bits here are base slots i, while mask bits count slot s; the middle note belongs to neither
  // ear.
  int s = 0;
  for (int i = 0; i < n_; ++i) {
    if (i == e.middle) continue;
    if ((e.mask >> s) & 1u) {
      right |= 1u << i;
    } else {
      left |= 1u << i;
    }
    ++s;
  }
  // With one note or none, both ears are left empty so the key is 0.
  if (n_ <= 1) left = right = 0;
  auto intra = [&](uint32_t set) {
    uint32_t sum = 0;
    for (uint32_t a = set; a != 0; a &= a - 1) {
      const int i = __builtin_ctz(a);
      for (uint32_t b = a & (a - 1); b != 0; b &= b - 1) sum += weights_[i][__builtin_ctz(b)];
    }
    return sum;
  };
  uint32_t cross = 0;
  if (e.middle >= 0) {
    for (uint32_t a = left | right; a != 0; a &= a - 1) cross += weights_[__builtin_ctz(a)][e.middle];
  }
  // Each note paired with the middle counts at half weight, halved once on the sum by signed
  // division. E.g. note 0 left and note 2 right around middle 1, with weights 5 and 4: each ear
  // holds one note so intra is 0, and cross 9 gives 4.
  uint32_t total = static_cast<uint32_t>(static_cast<int32_t>(cross) / 2);
  total += intra(left) + intra(right);
  return static_cast<int32_t>(total);
}

void ArrangementList::dropMirrorPartners(std::vector<char>& removed) const {
  const int m = static_cast<int>(sorted_.size());
  // position maps a generation index to its place in sorted_, which still holds every entry at
  // this point.
  std::vector<int> position(static_cast<size_t>(generated_));
  for (int k = 0; k < m; ++k) position[sorted_[k]] = k;
  const int bits = n_ % 2 == 0 ? n_ : n_ - 1;
  const uint32_t all = (1u << bits) - 1;
  const int perMiddle = n_ % 2 == 0 ? generated_ : generated_ / n_;
  for (int k = 0; k < m; ++k) {
    const Entry& e = entries_[sorted_[k]];
    const int base = e.middle >= 0 ? e.middle * perMiddle : 0;
    // One middle note's entries form a block of perMiddle in generation order, placed by rank_.
    // The complement of a mask with bits / 2 set also has bits / 2 set. E.g. with four notes, mask
    // 0011 (rank 0) pairs with 1100 (rank 5).
    const int partner = base + rank_[~e.mask & all];
    // Of two mirror images (always of equal key) the first in sorted order stays.
    if (position[partner] < k) removed[k] = 1;
  }
}

void ArrangementList::dropMirrorForms(std::vector<char>& removed) const {
  const int m = static_cast<int>(sorted_.size());
  int pitchesA[kMaxNotes + 1], pansA[kMaxNotes + 1];
  int pitchesB[kMaxNotes + 1], pansB[kMaxNotes + 1];
  auto formOf = [&](int k, int* pitches, int* pans) {
    NoteForm g[kMaxNotes + 1];
    int c = form(entries_[sorted_[k]], g);
    for (int i = 0; i < c; ++i) {
      pitches[i] = g[i].pitch;
      pans[i] = g[i].pan;
    }
    return c;
  };
  // Within each run of equal keys, a record is dropped when an earlier kept
  // record of the run is its mirror image.
  FormSet kept;
  for (int start = 0; start < m;) {
    int end = start;
    while (end < m && key(end) == key(start)) ++end;
    kept.reset(end - start);
    for (int j = start; j < end; ++j) {
      int c = formOf(j, pitchesA, pansA);
      // The current form is hashed with its pans negated, so it finds a kept form that is its
      // mirror; the test then checks each slot for equal pitch and opposite pan.
      bool mirrored = kept.contains(hashNotes(pitchesA, pansA, c, -1), [&](int i) {
        int ci = formOf(i, pitchesB, pansB);
        if (ci != c) return false;
        for (int s = 0; s < c; ++s) {
          if (pitchesB[s] != pitchesA[s] || pansB[s] + pansA[s] != 0) return false;
        }
        return true;
      });
      if (mirrored) {
        removed[j] = 1;
      } else {
        kept.insert(hashNotes(pitchesA, pansA, c, 1), j);
      }
    }
    start = end;
  }
}

bool ArrangementList::build(const Accord& source, const ArrangementOptions& options) {
  entries_.clear();
  keys_.clear();
  sorted_.clear();
  generated_ = 0;
  canonical_ = false;

  base_ = source;
  base_.compact();
  for (int i = 0; i < base_.noteCount; ++i) base_.notes[i].pan = 0;
  if (!options.withUnisonsAccord) base_.removeRepeatedPitches();
  n_ = base_.noteCount;
  // weights_ and the masks are sized for at most kMaxNotes notes. The list stays empty, with size
  // and generatedCount both 0.
  if (n_ > kMaxNotes) {
    n_ = 0;
    return false;
  }
  for (int i = 0; i < n_; ++i) {
    for (int j = 0; j < n_; ++j) {
      // The absolute pitch distance is taken in 64 bits, so extreme pitches cannot overflow before
      // the lookup.
      int64_t d = static_cast<int64_t>(base_.notes[i].pitch) - base_.notes[j].pitch;
      weights_[i][j] = static_cast<uint32_t>(DissonanceTable.weight(d < 0 ? -d : d));
    }
  }

  // Generation order: for an even count by ascending right-ear mask; for an
  // odd count by the middle note, then by ascending mask over the others.
  const int bits = n_ % 2 == 0 ? n_ : n_ - 1;
  // E.g. 15 notes: bits is 14 and rank_ has 16384 slots. There are 3432 masks with 7 bits set, and
  // 15 middles give 51480 entries.
  rank_.assign(n_ >= 2 ? (size_t{1} << bits) : 0, 0);
  if (n_ <= 1) {
    entries_.push_back({-1, 0});
  } else {
    int rank = 0;
    forEachMaskWithKBits(bits, bits / 2, [&](uint32_t mask) { rank_[mask] = rank++; });
    for (int j = (n_ % 2 == 0 ? -1 : 0); j < (n_ % 2 == 0 ? 0 : n_); ++j) {
      forEachMaskWithKBits(bits, bits / 2, [&](uint32_t mask) { entries_.push_back({j, mask}); });
    }
  }
  generated_ = static_cast<int>(entries_.size());

  keys_.resize(entries_.size());
  std::vector<uint64_t> order(entries_.size());
  for (int i = 0; i < generated_; ++i) {
    keys_[i] = dissonance(entries_[i]);
    // Sorted by key, ties in generation order.
    order[i] = (static_cast<uint64_t>(static_cast<uint32_t>(keys_[i]) ^ 0x80000000u) << 32) | static_cast<uint32_t>(i);
  }
  std::sort(order.begin(), order.end());
  sorted_.resize(order.size());
  for (size_t k = 0; k < order.size(); ++k) sorted_[k] = static_cast<int>(order[k] & 0xFFFFFFFFu);

  const int m = static_cast<int>(sorted_.size());
  std::vector<char> removed(m, 0);
  const bool repeated = base_.hasRepeatedPitch();
  // removed is indexed by sorted position. With repeated pitches, a mirror image can be a mask
  // other than the complement, so whole forms are compared instead.
  if (!options.mirrorAccords && n_ >= 2) {
    if (repeated) {
      dropMirrorForms(removed);
    } else {
      dropMirrorPartners(removed);
    }
  }

  if (repeated) {
    canonical_ = true;
    Accord scratch = base_;
    NoteForm f[kMaxNotes + 1];
    int pitchesA[kMaxNotes + 1], pansA[kMaxNotes + 1];
    int pitchesB[kMaxNotes + 1], pansB[kMaxNotes + 1];
    auto formOf = [&](int k, int* pitches, int* pans) {
      int c = form(entries_[sorted_[k]], f);
      canonicalOrder(f, c);
      for (int i = 0; i < c; ++i) {
        pitches[i] = f[i].pitch;
        pans[i] = f[i].pan;
      }
      return c;
    };
    // Identical filter over the whole list, on the canonical note order.
    FormSet seen;
    // Keyed by canonical form, so splits that only swap equal pitches between slots compare equal,
    // and the first in sorted order stays.
    seen.reset(m);
    for (int j = 0; j < m; ++j) {
      if (removed[j]) continue;
      int c = formOf(j, pitchesA, pansA);
      uint64_t h = hashNotes(pitchesA, pansA, c, 1);
      bool same = seen.contains(h, [&](int i) {
        int ci = formOf(i, pitchesB, pansB);
        if (ci != c) return false;
        for (int s = 0; s < c; ++s) {
          if (pitchesB[s] != pitchesA[s] || pansB[s] != pansA[s]) return false;
        }
        return true;
      });
      if (same) {
        removed[j] = 1;
      } else {
        seen.insert(h, j);
      }
    }
    // Unison filter: a unison heard by one ear (or both) drops the record.
    if (!options.withUnisonsConverter) {
      for (int j = 0; j < m; ++j) {
        if (removed[j]) continue;
        int c = formOf(j, pitchesA, pansA);
        // scratch keeps the base's other fields and takes the canonical form's pitches and pans,
        // unmuted, for the unison test.
        scratch.noteCount = c;
        for (int s = 0; s < c; ++s) {
          scratch.notes[s].muted = 0;
          scratch.notes[s].pitch = pitchesA[s];
          scratch.notes[s].pan = pansA[s];
        }
        if (scratch.findUnisons(false)) removed[j] = 1;
      }
    }
  }

  int out = 0;
  for (int j = 0; j < m; ++j) {
    if (!removed[j]) sorted_[out++] = sorted_[j];
  }
  sorted_.resize(out);
  return true;
}

void ArrangementList::write(int k, Accord& out) const {
  const Entry& e = entries_[sorted_[k]];
  NoteForm f[kMaxNotes + 1];
  int c = form(e, f);
  if (canonical_) canonicalOrder(f, c);
  out.instrument = base_.instrument;
  out.duration = base_.duration;
  out.tempo = base_.tempo;
  out.volume = base_.volume;
  std::copy(std::begin(base_.name), std::end(base_.name), std::begin(out.name));
  out.sortKey = keys_[sorted_[k]];
  out.noteCount = c;
  for (int s = 0; s < c; ++s) {
    // Each note keeps the source note's other fields and takes the arrangement's pan. In canonical
    // order, its sortKey is the same pan + 2 * pitch key used for sorting.
    AccordNote note = base_.notes[f[s].source];
    note.pan = f[s].pan;
    if (canonical_) {
      note.sortKey = static_cast<int32_t>(static_cast<int64_t>(note.pan) + 2 * static_cast<int64_t>(note.pitch));
    }
    out.notes[s] = note;
  }
}
