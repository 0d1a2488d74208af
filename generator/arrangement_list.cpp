#include "generator/arrangement_list.h"

#include <algorithm>

#include "generator/bit_masks.h"

namespace {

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
    for (size_t at = hash & mask_; slots_[at] >= 0; at = (at + 1) & mask_) {
      if (hashes_[at] == hash && same(slots_[at])) return true;
    }
    return false;
  }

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
    uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(pitches[i])) << 2) |
                 static_cast<uint64_t>(panSign * pans[i] + 1);
    h = finish(h ^ v);
  }
  return h;
}

}  // namespace

bool ArrangementList::build(const Accord& source, const ArrangementOptions& options) {
  entries_.clear();
  generated_ = 0;
  canonical_ = false;

  base_ = source;
  base_.compact();
  for (int i = 0; i < base_.noteCount; ++i) base_.notes[i].pan = 0;
  if (!options.withUnisonsAccord) base_.removeRepeatedPitches();
  n_ = base_.noteCount;
  if (n_ > kMaxNotes) {
    n_ = 0;
    return false;
  }

  // Generation order: for an even count by ascending right-ear mask; for an
  // odd count by the middle note, then by ascending mask over the others.
  if (n_ <= 1) {
    entries_.push_back({0, 0, -1, 0});
  } else if (n_ % 2 == 0) {
    forEachMaskWithKBits(n_, n_ / 2, [&](uint32_t mask) {
      entries_.push_back({0, static_cast<int>(entries_.size()), -1, mask});
    });
  } else {
    for (int j = 0; j < n_; ++j) {
      forEachMaskWithKBits(n_ - 1, (n_ - 1) / 2, [&](uint32_t mask) {
        entries_.push_back({0, static_cast<int>(entries_.size()), j, mask});
      });
    }
  }
  generated_ = static_cast<int>(entries_.size());

  // Key every arrangement through one scratch accord.
  Accord scratch = base_;
  NoteForm f[kMaxNotes + 1];
  auto load = [&](const Entry& e, bool canonical) {
    int c = form(e, f);
    if (canonical) canonicalOrder(f, c);
    scratch.noteCount = c;
    for (int s = 0; s < c; ++s) {
      scratch.notes[s].muted = 0;
      scratch.notes[s].pitch = f[s].pitch;
      scratch.notes[s].pan = f[s].pan;
    }
    return c;
  };
  for (Entry& e : entries_) {
    load(e, false);
    e.key = scratch.dichoticDissonance();
  }
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return a.key != b.key ? a.key < b.key : a.order < b.order;
  });

  const int m = static_cast<int>(entries_.size());
  std::vector<char> removed(m, 0);
  bool anyRemoved = false;
  int pitchesA[kMaxNotes + 1], pansA[kMaxNotes + 1];
  int pitchesB[kMaxNotes + 1], pansB[kMaxNotes + 1];
  auto formOf = [&](int position, bool canonical, int* pitches, int* pans) {
    NoteForm g[kMaxNotes + 1];
    int c = form(entries_[position], g);
    if (canonical) canonicalOrder(g, c);
    for (int s = 0; s < c; ++s) {
      pitches[s] = g[s].pitch;
      pans[s] = g[s].pan;
    }
    return c;
  };

  // Mirror filter: within each run of equal keys, a record is dropped when an
  // earlier kept record of the run is its mirror image.
  if (!options.mirrorAccords && n_ > 0) {
    FormSet kept;
    for (int start = 0; start < m;) {
      int end = start;
      while (end < m && entries_[end].key == entries_[start].key) ++end;
      kept.reset(end - start);
      for (int j = start; j < end; ++j) {
        int c = formOf(j, false, pitchesA, pansA);
        bool mirrored = kept.contains(hashNotes(pitchesA, pansA, c, -1), [&](int i) {
          int ci = formOf(i, false, pitchesB, pansB);
          if (ci != c) return false;
          for (int s = 0; s < c; ++s) {
            if (pitchesB[s] != pitchesA[s] || pansB[s] + pansA[s] != 0) return false;
          }
          return true;
        });
        if (mirrored) {
          removed[j] = 1;
          anyRemoved = true;
        } else {
          kept.insert(hashNotes(pitchesA, pansA, c, 1), j);
        }
      }
      start = end;
    }
  }

  if (base_.hasRepeatedPitch()) {
    canonical_ = true;
    // Identical filter over the whole list, on the canonical note order.
    FormSet seen;
    seen.reset(m);
    for (int j = 0; j < m; ++j) {
      if (removed[j]) continue;
      int c = formOf(j, true, pitchesA, pansA);
      uint64_t h = hashNotes(pitchesA, pansA, c, 1);
      bool same = seen.contains(h, [&](int i) {
        int ci = formOf(i, true, pitchesB, pansB);
        if (ci != c) return false;
        for (int s = 0; s < c; ++s) {
          if (pitchesB[s] != pitchesA[s] || pansB[s] != pansA[s]) return false;
        }
        return true;
      });
      if (same) {
        removed[j] = 1;
        anyRemoved = true;
      } else {
        seen.insert(h, j);
      }
    }
    if (!options.withUnisonsConverter) {
      for (int j = 0; j < m; ++j) {
        if (removed[j]) continue;
        load(entries_[j], true);
        if (scratch.findUnisons(false)) {
          removed[j] = 1;
          anyRemoved = true;
        }
      }
    }
  }

  if (anyRemoved) {
    int out = 0;
    for (int j = 0; j < m; ++j) {
      if (!removed[j]) entries_[out++] = entries_[j];
    }
    entries_.resize(out);
  }
  return true;
}

void ArrangementList::write(int k, Accord& out) const {
  const Entry& e = entries_[k];
  NoteForm f[kMaxNotes + 1];
  int c = form(e, f);
  if (canonical_) canonicalOrder(f, c);
  out.instrument = base_.instrument;
  out.duration = base_.duration;
  out.tempo = base_.tempo;
  out.volume = base_.volume;
  std::copy(std::begin(base_.name), std::end(base_.name), std::begin(out.name));
  out.sortKey = e.key;
  out.noteCount = c;
  for (int s = 0; s < c; ++s) {
    AccordNote note = base_.notes[f[s].source];
    note.pan = f[s].pan;
    if (canonical_) {
      note.sortKey = static_cast<int32_t>(static_cast<int64_t>(note.pan) + 2 * static_cast<int64_t>(note.pitch));
    }
    out.notes[s] = note;
  }
}
