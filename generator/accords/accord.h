// The accord of accordgen: up to 128 note slots (pitch, ear, muted flag) with
// the playing parameters of the chord, and every operation on one accord.
#pragma once

#include <cstdint>

// Slots of one accord, characters of a name (15 and the terminating zero).
inline constexpr int kMaxAccordNotes = 128;
inline constexpr int kAccordNameSize = 16;

// One note slot. Pan: negative = left ear, 0 = both ears (middle), positive =
// right ear. Operations write -1, 0, +1; accords files may hold any integer.
struct AccordNote {
  int32_t muted;         // nonzero: the slot is silent; operations set 1
  int32_t pitch;         // semitones before transposition
  int32_t pan;
  int32_t soundedPitch;  // MIDI note actually sent, so its note-off hits the same key
  int32_t sortKey;       // scratch key for ordering notes
};

struct ManipulatorSettings {
  bool oneOctave = false;
  bool dichoticOutput = true;
  bool swapOutput = false;
  bool leftEarOn = true;
  bool middleEarOn = true;
  bool rightEarOn = true;
  bool withUnisons = false;
  bool showSortedNotes = false;
};

// Result of Accord::lowestNote: slot -1 and pitch 0 when nothing sounds.
struct LowestNote {
  int index;
  int pitch;
};

// A plain record copied by value (no heap members). It has no constructor:
// `Accord a{};` is the empty accord; a zero-filled block of accords is a block
// of empty accords. Slots at and beyond noteCount have no meaning and are never
// read. Invariant: 0 <= noteCount <= kMaxAccordNotes.
struct Accord {
  int32_t instrument;  // General MIDI program 0..127
  int32_t duration;    // beats
  int32_t tempo;       // beats per second
  int32_t noteCount;
  char16_t name[kAccordNameSize];  // at most 15 characters, zero-terminated
  int32_t sortKey;     // scratch key of the operation that sorts
  int32_t volume;      // note-on velocity
  AccordNote notes[kMaxAccordNotes];

  // Distinct pitches among the unmuted notes (pans ignored).
  int countUniquePitches() const;
  // Two unmuted notes of one pitch, whatever their pans.
  bool hasRepeatedPitch() const;
  // Removes muted slots; unmuted notes keep their order.
  void compact();
  // Keeps the first unmuted note of each pitch, mutes the later ones, compacts.
  void removeRepeatedPitches();
  // Same count, same muted flags slot by slot, same pitch and pan where unmuted.
  bool isIdentical(const Accord& other) const;
  bool hasSameNotes(const Accord& other) const;
  // Same count; slot by slot both muted, or both unmuted with one pitch and
  // opposite pans (pans that sum to 0).
  bool isMirrorOf(const Accord& other) const;
  // Unisons: unmuted notes i < j of one pitch sharing an ear, judged on the
  // earlier pan: 0 pairs with any pan, -1 with -1 or 0, +1 with +1 or 0, any
  // other pan with nothing. mark false: true at the first unison, nothing
  // changed. mark true: mutes the later note of every unison, returns false.
  bool findUnisons(bool mark);
  // Appends pitch + offset of each unmuted note, in slot order, to the list
  // of its ear. The caller gives three arrays of kMaxAccordNotes ints;
  // entries past each list's count are scratch.
  void splitByEar(int* left, int& leftCount, int* middle, int& middleCount, int* right,
                  int& rightCount, int offset) const;
  // The dichotic total over the notes split by ear; muted notes take no part.
  int dichoticDissonance() const;
  LowestNote lowestNote() const;
  // Shifts every slot below noteCount (muted ones too) so that the lowest
  // unmuted pitch becomes k; false and no change when nothing sounds.
  bool transposeLowestTo(int k);
  // The dialog's check boxes, in order: one octave, ears, unisons, sorting.
  void applyManipulators(const ManipulatorSettings& settings);

  // Notes sorted by ascending pitch (stable: equal pitches keep their order).
  void sortNotesByPitch();
  // Notes in canonical order: each note's sortKey := pan + 2 * pitch, then a
  // stable sort by that key (computed in 64 bits, so huge pitches and pans
  // from a file still order correctly).
  void sortNotesCanonical();
};

// Copies source over destination but keeps destination's name.
void copyAccordKeepName(Accord& destination, const Accord& source);

// Copies the fields and the slots below source.noteCount only: the cheap copy
// for long lists of arrangements (the other slots of destination stay as they
// were; they have no meaning).
void copyAccordUsedSlots(Accord& destination, const Accord& source);

// Comparators. The three-way ones return -1, 0 or +1 by the sign of the
// difference, never a difference that could overflow.
int comparePitch(const AccordNote& a, const AccordNote& b);
bool lessNoteSortKey(const AccordNote& a, const AccordNote& b);
int compareSortKey(const Accord& a, const Accord& b);
bool lessSortKey(const Accord& a, const Accord& b);

// The note pattern read as a number in base 12, first slot most significant:
// of the four pitches of a 4-note accord, of the six of a 6-note accord; 0
// for any other count. Computed in 64 bits (no overflow for any int pitches).
int64_t notePatternKey(const Accord& a);
// Sign of notePatternKey(a) - notePatternKey(b): a strict weak order for
// sorting accords of mixed note counts.
int compareNotePattern(const Accord& a, const Accord& b);

// Pan with left and right exchanged; wraps for the most negative integer
// instead of overflowing.
inline int32_t negatePan(int32_t pan) { return static_cast<int32_t>(0u - static_cast<uint32_t>(pan)); }
