#pragma once
// The jobs of one chordmill run and the reading and writing of MIDI files by UTF-16 name.
#include <cstdint>
#include <string>

#include "converter/converter_options.h"

namespace tonvera {
class MIDIMultiTrack;
}

bool readMidiFileByWideName(tonvera::MIDIMultiTrack* multitrack, const std::u16string& name);
// Stores the number of tracks written into *trackCount (when given) before writing.
bool writeMidiFileByWideName(tonvera::MIDIMultiTrack* multitrack, const std::u16string& name,
                             int32_t* trackCount = nullptr);

void runMidiJob(CommandLine& commandLine);
void runAccordsJob(CommandLine& commandLine);
void runGenerateJob(ConverterOptions& options);

// The whole run: banner, command line, one job. Always 0.
int chordmillMain(int argc, const char* const* argv);
