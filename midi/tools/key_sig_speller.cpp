#include "midi/tools/key_sig_speller.h"

namespace tonvera {

namespace {

// Staff steps in the order the standard key signatures add them.
const int kSharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};
const int kFlatOrder[7] = {6, 2, 5, 1, 4, 0, 3};

// By pitch class: the staff step of a white key, or of the white key just below a black key.
const int kStepOf[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
const bool kBlack[12] = {false, true, false, true, false, false,
                         true, false, true, false, true, false};

}  // namespace

void MIDIKeySigSpeller::SetKey(int sf, bool is_major) {
  sharp_flats = sf;
  major = is_major;
  Rebuild();
}

void MIDIKeySigSpeller::Rebuild() {
  if (sharp_flats > 7) sharp_flats = 7;
  if (sharp_flats < -7) sharp_flats = -7;
  for (int& a : accidentals) a = NATURAL;
  use_sharps = sharp_flats >= 0;
  for (int i = 0; i < sharp_flats; ++i) accidentals[kSharpOrder[i]] = SHARP;
  for (int i = 0; i < -sharp_flats; ++i) accidentals[kFlatOrder[i]] = FLAT;
}

void MIDIKeySigSpeller::Assign(const MIDIKeySigSpeller& other) {
  use_sharps = other.use_sharps;
  sharp_flats = other.sharp_flats;
  major = other.major;
  Rebuild();
}

void MIDIKeySigSpeller::ResetToCMajor() {
  use_sharps = true;
  sharp_flats = 0;
  major = true;
  Rebuild();
}

bool MIDIKeySigSpeller::SpellNote(int n, int* staff_position) {
  const int octave = n / 12;
  const int pc = n - 12 * octave;
  int step = 0;
  bool accidental = false;
  if (pc >= 0) {
    step = kStepOf[pc];
    if (!kBlack[pc]) {
      if (accidentals[step] != NATURAL) {
        accidentals[step] = NATURAL;
        accidental = true;
      }
    } else if (accidentals[step] == SHARP) {
      // Spelled as the sharpened step below, already in force.
    } else if (accidentals[step + 1] == FLAT) {
      step = step + 1;
    } else if (use_sharps) {
      accidentals[step] = SHARP;
      accidental = true;
    } else {
      step = step + 1;
      accidentals[step] = FLAT;
      accidental = true;
    }
  }
  if (staff_position) *staff_position = octave * 7 + step;
  return accidental;
}

}  // namespace tonvera
