#pragma once
// Staff spelling of MIDI notes in a key signature, remembering the accidentals written.

namespace tonvera {

class MIDIKeySigSpeller {
 public:
  enum Accidental { FLAT = 0, NATURAL = 1, SHARP = 2 };

  // C major.
  MIDIKeySigSpeller() { ResetToCMajor(); }
  // sharp_flats: 1..7 sharps, -1..-7 flats, 0 none (clamped to -7..7).
  MIDIKeySigSpeller(int sharp_flats, bool major) { SetKey(sharp_flats, major); }

  void SetKey(int sharp_flats, bool major);
  // Restores the accidentals of the key signature; call at each bar line.
  void Rebuild();
  void Assign(const MIDIKeySigSpeller& other);
  void ResetToCMajor();

  // Staff position of note n (7 steps per octave, step 0 = C) in staff_position; true when
  // an accidental must be written. The accidental then stays in force until Rebuild.
  bool SpellNote(int n, int* staff_position);

  int GetSharpFlats() const { return sharp_flats; }
  bool IsMajor() const { return major; }
  bool UsesSharps() const { return use_sharps; }
  // State of staff step 0..6 (FLAT, NATURAL or SHARP).
  int GetAccidental(int step) const { return accidentals[step]; }

 private:
  int accidentals[7];
  bool use_sharps;
  int sharp_flats;
  bool major;
};

}  // namespace tonvera
