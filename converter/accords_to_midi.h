#pragma once
// Accords to MIDI: every accord line becomes note-ons at its start and note-offs at its end;
// each distinct pan gets a MIDI channel of its own.
#include <cstdint>

#include "converter/accords_document.h"

namespace tonvera {
class MIDIMultiTrack;
}

struct MidiConversionOptions {
  double tick_ms = 1.0;            // one clock in milliseconds, at one beat per second
  bool head = false;               // the header text as a sequencer-specific event
  int32_t repeats = 1;             // the lines converted this many times in a row
  bool line_numbers = false;       // each line's lyric begins with its number
  int32_t comment_mode = 0;        // not 0: lyrics; 1: the comment after a blank, 2: right after
  int32_t pan_digits = 2;          // 0: 4 tracks and three pan positions, else 17 tracks
  bool ignore_percussion = false;  // voices of percussion keys are not sent
};

enum class AccordsToMidiResult {
  Converted,
  OutOfMemory,  // a track could not take an event
  TooLong,      // an event would fall past the last clock a MIDI file holds (2^32 - 1)
};

// Converts the document's lines into the multitrack (cleared here), with a lyric on each channel
// of a line when line_numbers or comment_mode asks for one. Unless Converted the multitrack is
// incomplete and must not be written.
AccordsToMidiResult DaccordsToMidi(tonvera::MIDIMultiTrack* multitrack, AccordsDocument& document,
                                   const MidiConversionOptions& options);

// The smallest tick in milliseconds, of six significant digits as a message shows it, at which
// no event of the music falls past the 32-bit clock (the rule by which DaccordsToMidi refuses
// it), or 0 when not even the longest tick, a clock a beat, is enough.
double smallestFittingTick(const AccordsDocument& document, const MidiConversionOptions& options);

// Clocks per beat for a tick of `tick_ms` milliseconds at one beat per second: 1..32767.
int32_t divisionForTick(double tick_ms);
