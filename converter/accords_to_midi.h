#pragma once
// Accords to MIDI: every accord line becomes note-ons at its start and note-offs at its end;
// each distinct pan gets a MIDI channel of its own.
#include <cstdint>

#include "converter/accords_document.h"

namespace tonvera {
class MIDIMultiTrack;
}

// Converts the document's lines `rep` times in a row into the multitrack (cleared here).
// `pan_digits` 0 selects 4 tracks and three pan positions, else 17 tracks. Writes the chosen
// channel into every converted voice. False when a track could not take an event (memory ran
// out): the multitrack is then incomplete and must not be written.
bool DaccordsToMidi(tonvera::MIDIMultiTrack* multitrack, AccordsDocument& document, double tick_ms, bool head,
                    int32_t rep, int32_t anum, int32_t acomm, int32_t pan_digits, bool ignore_percussion);

// Clocks per beat for a tick of `tick_ms` milliseconds at one beat per second: 1..32767.
int32_t divisionForTick(double tick_ms);
