// The settings of a sequence: the settings line of an accords file and a
// dialog's sequence settings.
#pragma once

#include <cstdint>

struct SequenceSettings {
  int32_t transposition = 0;           // semitones added when sounding
  double sequenceSpeed = 1.0;          // factor on the playing speed
  int32_t dontChangeGmInstrument = 0;  // 1: play every accord with instrumentNumber
  int32_t instrumentNumber = 0;        // General MIDI program of the instrument list
};
