#pragma once
// The converter's first MIDI-to-accords walk (quadratic in the notes held), the reference that
// the converter's own walk must match byte for byte.
#include "converter/accords_document.h"

namespace tonvera {
class MIDIMultiTrack;
}

bool referenceMidiToDaccords(AccordsDocument& document, tonvera::MIDIMultiTrack* multitrack, bool ignore_percussion,
                             double time_lag_ms, bool drop_start_pause);
