// Debian's midicsv as an independent referee of the files our writer makes.
#pragma once

#include <string>
#include <vector>

#include "midi/midi_multitrack.h"
#include "tests/midi/midi_test_util.h"

namespace miditest {

// Runs a program with arguments (no shell, standard output discarded); true when it exits with 0.
bool RunProgram(const std::vector<std::string>& args);
bool HaveMidicsv();
// The listing midicsv gives of the file our writer makes of the first
// num_tracks tracks of mt.
std::string ExpectedCsv(const tonvera::MIDIMultiTrack& mt, int num_tracks);
// midicsv parses the file and lists exactly the events of mt that were
// written; skipped (with a note) when midicsv is not installed.
void ExpectMidicsvAgrees(const Bytes& file, const tonvera::MIDIMultiTrack& mt, int num_tracks);

}  // namespace miditest
