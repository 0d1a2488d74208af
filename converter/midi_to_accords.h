#pragma once
// MIDI to accords: groups the note events of a multitrack into accord lines.
#include "converter/accords_document.h"

namespace tonvera {
class MIDIMultiTrack;
}

enum class MidiToAccordsResult {
  Converted,
  OutOfMemory,  // memory was refused, or the walk of the multitrack failed
  TooLong,      // a line would last more than the 2^31 - 1 ms its duration holds
};

// Fills a fresh document from the multitrack: one line for each group of note events that begin
// within `time_lag_ms` of the group's first event. Each event is looked at a bounded number of
// times, however many notes stay sounding. Unless Converted the document is incomplete.
MidiToAccordsResult MidiToDaccords(AccordsDocument& document, tonvera::MIDIMultiTrack* multitrack, bool ignore_percussion,
                                   double time_lag_ms, bool drop_start_pause);

// Moves the lowest melodic note to 0 and adds the shift to the document's Transposition.
void normalizeTransposition(AccordsDocument& document);
