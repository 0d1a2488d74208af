/*
 * Implements every single-accord operation plus the free copy helpers and comparators. Slot loops
 * are bounded by usedSlots, which clamps noteCount to 0..128, so a count read from a file cannot
 * index past notes. Pitch and pan arithmetic runs in 64 bits or wraps in unsigned 32 bits, so any
 * int32 values compare or combine without signed overflow. Deleting notes goes in two steps:
 * removeRepeatedPitches, findUnisons and applyManipulators only set muted flags, and only compact
 * removes slots and lowers noteCount.
 */
#include "generator/accords/accord.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/dissonance.h"

namespace {

// Pitch and pan arithmetic wraps in 32 bits: values read from a file may be
// any integer, and no operation may overflow on them.
int32_t wrapAdd(int32_t a, int64_t b) {
  // b is cut to its low 32 bits before the unsigned add, so the sum wraps modulo 2^32: INT32_MAX
  // plus 1 gives INT32_MIN.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int sign(int64_t d) { return (d > 0) - (d < 0); }

// Earlier pan first: does a note at `later` share an ear with it?
bool sharesEar(int32_t earlier, int32_t later) {
  switch (earlier) {
    case 0:
      return true;
    case -1:
      return later == -1 || later == 0;
    case 1:
      return later == 1 || later == 0;
    default:
      return false;
  }
}

// A count of -5 gives 0 slots; a count of 300 gives 128.
int usedSlots(const Accord& a) { return std::clamp(a.noteCount, 0, kMaxAccordNotes); }

}  // namespace

int Accord::countUniquePitches() const {
  int pitches[kMaxAccordNotes];
  int n = 0;
  for (int i = 0; i < usedSlots(*this); ++i)
    if (notes[i].muted == 0) pitches[n++] = notes[i].pitch;
  // Sorting puts equal pitches next to each other so unique can count them: 60, 64, 60 gives 2.
  std::sort(pitches, pitches + n);
  return static_cast<int>(std::unique(pitches, pitches + n) - pitches);
}

bool Accord::hasRepeatedPitch() const {
  const int n = usedSlots(*this);
  for (int i = 0; i < n; ++i) {
    if (notes[i].muted != 0) continue;
    for (int j = i + 1; j < n; ++j)
      if (notes[j].muted == 0 && notes[j].pitch == notes[i].pitch) return true;
  }
  return false;
}

void Accord::compact() {
  const int n = usedSlots(*this);
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (notes[i].muted != 0) continue;
    // kept never passes i, so each move reads a slot that has not yet been overwritten.
    if (kept != i) notes[kept] = notes[i];
    ++kept;
  }
  // The count is set to the survivors even when the old noteCount was out of range.
  noteCount = kept;
}

void Accord::removeRepeatedPitches() {
  const int n = usedSlots(*this);
  // The earliest unmuted note of a pitch survives; later ones are muted whatever their pans.
  for (int i = 0; i < n; ++i) {
    if (notes[i].muted != 0) continue;
    for (int j = i + 1; j < n; ++j)
      if (notes[j].muted == 0 && notes[j].pitch == notes[i].pitch) notes[j].muted = 1;
  }
  compact();
}

bool Accord::isIdentical(const Accord& other) const {
  // The raw counts must match; slots are then compared only up to the clamped count, and the pitch
  // and pan of muted slots are ignored.
  if (noteCount != other.noteCount) return false;
  for (int i = 0; i < usedSlots(*this); ++i) {
    const AccordNote& a = notes[i];
    const AccordNote& b = other.notes[i];
    if (a.muted != b.muted) return false;
    if (a.muted == 0 && (a.pitch != b.pitch || a.pan != b.pan)) return false;
  }
  return true;
}

bool Accord::hasSameNotes(const Accord& other) const { return isIdentical(other); }

bool Accord::isMirrorOf(const Accord& other) const {
  if (noteCount != other.noteCount) return false;
  for (int i = 0; i < usedSlots(*this); ++i) {
    const AccordNote& a = notes[i];
    const AccordNote& b = other.notes[i];
    const bool aMuted = a.muted != 0;
    const bool bMuted = b.muted != 0;
    if (aMuted != bMuted) return false;
    if (aMuted) continue;
    // The pan sum is taken in 64 bits, so two INT32_MIN pans cannot overflow; -1 matches +1, and 0
    // matches 0.
    if (a.pitch != b.pitch || int64_t{a.pan} + b.pan != 0) return false;
  }
  return true;
}

bool Accord::findUnisons(bool mark) {
  const int n = usedSlots(*this);
  for (int i = 0; i < n; ++i) {
    if (notes[i].muted != 0) continue;
    for (int j = i + 1; j < n; ++j) {
      if (notes[j].muted != 0 || notes[j].pitch != notes[i].pitch) continue;
      if (!sharesEar(notes[i].pan, notes[j].pan)) continue;
      if (!mark) return true;
      // In mark mode the scan continues past a mute, and a muted later note is skipped as a
      // partner for the notes after it.
      notes[j].muted = 1;
    }
  }
  return false;
}

void Accord::splitByEar(int* left, int& leftCount, int* middle, int& middleCount, int* right,
                        int& rightCount, int offset) const {
  // Branch-free on the pan, whose sign the processor cannot predict when
  // thousands of arrangements are keyed: the pitch is stored in all three
  // lists and only its own list's count moves on (the lists hold 128 each).
  const int n = usedSlots(*this);
  const AccordNote* slot = notes;
  int nl = 0, nm = 0, nr = 0;
  for (int i = 0; i < n; ++i) {
    const int32_t muted = slot[i].muted, pitch = slot[i].pitch, pan = slot[i].pan;
    if (muted != 0) continue;
    // The offset wraps like every pitch sum, so a huge stored pitch plus offset stays a defined
    // int.
    const int p = wrapAdd(pitch, offset);
    left[nl] = p;
    middle[nm] = p;
    right[nr] = p;
    // Exactly one count moves per note: pan -3 advances only nl. The next note overwrites the
    // unused entries in the other two lists, so n entries per array always suffice.
    nl += pan < 0;
    nm += pan == 0;
    nr += pan > 0;
  }
  leftCount = nl;
  middleCount = nm;
  rightCount = nr;
}

int Accord::dichoticDissonance() const {
  int left[kMaxAccordNotes], middle[kMaxAccordNotes], right[kMaxAccordNotes];
  int nl, nm, nr;
  splitByEar(left, nl, middle, nm, right, nr, 0);
  return dichoticTotal(left, nl, middle, nm, right, nr);
}

LowestNote Accord::lowestNote() const {
  LowestNote low{-1, 0};
  for (int i = 0; i < usedSlots(*this); ++i) {
    if (notes[i].muted != 0) continue;
    // The strict < keeps the earliest slot when two notes share the lowest pitch.
    if (low.index < 0 || notes[i].pitch < low.pitch) low = {i, notes[i].pitch};
  }
  return low;
}

bool Accord::transposeLowestTo(int k) {
  const LowestNote low = lowestNote();
  if (low.index < 0) return false;
  // The shift is computed in 64 bits: lowest 62 and k 60 give -2. It is applied to every slot
  // below the clamped count.
  const int64_t shift = int64_t{k} - low.pitch;
  for (int i = 0; i < usedSlots(*this); ++i) notes[i].pitch = wrapAdd(notes[i].pitch, shift);
  return true;
}

void Accord::applyManipulators(const ManipulatorSettings& settings) {
  const int n = usedSlots(*this);
  if (settings.oneOctave) {
    const LowestNote low = lowestNote();
    if (low.index >= 0) {
      for (int i = 0; i < n; ++i) {
        if (notes[i].muted != 0) continue;
        // The remainder folds each note into the octave above the lowest: low 60 and pitch 79 give
        // 67.
        const int64_t above = int64_t{notes[i].pitch} - low.pitch;  // never negative
        notes[i].pitch = static_cast<int32_t>(low.pitch + above % 12);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    AccordNote& note = notes[i];
    if (note.muted != 0) continue;
    // Order matters: pans are zeroed when output is not dichotic, then swapped, then tested
    // against the ears. A pan outside -1..1 is never muted by the ear settings.
    if (!settings.dichoticOutput) note.pan = 0;
    if (settings.swapOutput) note.pan = negatePan(note.pan);
    if ((note.pan == -1 && !settings.leftEarOn) || (note.pan == 0 && !settings.middleEarOn) ||
        (note.pan == 1 && !settings.rightEarOn))
      note.muted = 1;
  }
  // Unisons are muted after the ear mutes, so a note already silenced by an ear cannot mute a
  // later one. Nothing compacts, so noteCount is unchanged.
  if (!settings.withUnisons) findUnisons(true);
  if (settings.showSortedNotes) sortNotesByPitch();
}

void Accord::sortNotesByPitch() {
  std::stable_sort(notes, notes + usedSlots(*this),
                   [](const AccordNote& a, const AccordNote& b) { return comparePitch(a, b) < 0; });
}

void Accord::sortNotesCanonical() {
  struct Keyed {
    int64_t key;
    AccordNote note;
  };
  const int n = usedSlots(*this);
  Keyed keyed[kMaxAccordNotes];
  for (int i = 0; i < n; ++i) {
    // Pitch 60 with pan -1 gives key 119 and with pan +1 gives 121, so left comes before right at
    // one pitch. The stored sortKey is cut to 32 bits, but the sort uses the full 64-bit key.
    const int64_t key = int64_t{notes[i].pan} + 2 * int64_t{notes[i].pitch};
    notes[i].sortKey = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(key)));
    keyed[i] = {key, notes[i]};
  }
  std::stable_sort(keyed, keyed + n, [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  for (int i = 0; i < n; ++i) notes[i] = keyed[i].note;
}

void copyAccordKeepName(Accord& destination, const Accord& source) {
  char16_t name[kAccordNameSize];
  // The name is saved first because the whole-record assignment overwrites it. The last character
  // is forced to zero, so the restored name is terminated.
  std::memcpy(name, destination.name, sizeof name);
  name[kAccordNameSize - 1] = 0;
  destination = source;
  std::memcpy(destination.name, name, sizeof name);
}

void copyAccordUsedSlots(Accord& destination, const Accord& source) {
  // Copies every field laid out before notes in one block, then only the slots that source's
  // clamped count uses.
  std::memcpy(&destination, &source, offsetof(Accord, notes));
  std::memcpy(destination.notes, source.notes, sizeof(AccordNote) * usedSlots(source));
}

int comparePitch(const AccordNote& a, const AccordNote& b) { return sign(int64_t{a.pitch} - b.pitch); }

bool lessNoteSortKey(const AccordNote& a, const AccordNote& b) { return a.sortKey < b.sortKey; }

int compareSortKey(const Accord& a, const Accord& b) { return sign(int64_t{a.sortKey} - b.sortKey); }

bool lessSortKey(const Accord& a, const Accord& b) { return a.sortKey < b.sortKey; }

int64_t notePatternKey(const Accord& a) {
  // Pitches 1, 2, 3, 4 give ((1*12 + 2)*12 + 3)*12 + 4 = 2056. Every other count gives 0, so all
  // such accords tie.
  if (a.noteCount != 4 && a.noteCount != 6) return 0;
  int64_t key = 0;
  for (int i = 0; i < a.noteCount; ++i) key = key * 12 + a.notes[i].pitch;
  return key;
}

int compareNotePattern(const Accord& a, const Accord& b) {
  const int64_t ka = notePatternKey(a);
  const int64_t kb = notePatternKey(b);
  // The sign is found by comparison rather than subtraction, so even keys far apart give -1, 0 or
  // +1.
  return (ka > kb) - (ka < kb);
}
