#pragma once
// MIDI to accords: groups the note events of a multitrack into accord lines.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converter/accords_document.h"
#include "midi/midi_msg.h"

namespace tonvera {
class MIDIMultiTrack;
}

// An event that waits to become part of a line: its message and, for a lyric, its text (held
// aside, so that the many events without text move as a few bytes).
struct PendingEvent {
  tonvera::MIDIMsg msg;
  std::unique_ptr<std::u16string> text;
};

// Fills a fresh document from the multitrack: one line for each group of note events that begin
// within `time_lag_ms` of the group's first event. Always true.
bool MidiToDaccords(AccordsDocument& document, tonvera::MIDIMultiTrack* multitrack, bool ignore_percussion,
                    double time_lag_ms, bool drop_start_pause);

// Builds one line of `duration_ms` from the front of `pending` (up to the first user-app
// marker), appends it to the document and drops the consumed events.
void appendAccordFromEvents(AccordsDocument& document, int32_t duration_ms, std::vector<PendingEvent>& pending,
                            int32_t channel_programs[16], double channel_pans[16]);

// Moves the lowest melodic note to 0 and adds the shift to the document's Transposition.
void normalizeTransposition(AccordsDocument& document);
