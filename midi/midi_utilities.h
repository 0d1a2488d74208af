// Whole-multitrack operations: reading and writing a Standard MIDI File by
// path, the processing steps that build a new multitrack from another
// (collapse, start-pause compression, clipping), the duration of the music
// and a text listing of the events.
#pragma once

#include <cstdint>
#include <string>

#include "midi/midi_msg.h"
#include "midi/midi_multitrack.h"

namespace tonvera {

// Reads the file at a narrow (UTF-8) path into the multitrack, sized to the
// header's number of tracks (0 when no header was read). Events read before an
// error stay. True when the whole file was read.
bool ReadMidiFile(const char* path, MIDIMultiTrack* multitrack);
// Writes the tracks up to the last one holding events (format 0 for one, else
// format 1). The file is written in full under a temporary name beside it and
// then put in place, so a failed write leaves any earlier file untouched.
bool WriteMidiFile(const MIDIMultiTrack* multitrack, const char* path, bool use_running_status = true);

// The processing steps clear and resize the destination (its ownership flag
// stays) and copy clocks_per_beat; the source is not changed.

// Every distinct time before the first sounding note-on becomes the next
// consecutive clock; later events keep their distance to that note. Service
// messages and channel messages of ignore_channel (-1: none) are dropped.
void CompressStartPause(MIDIMultiTrack* source, MIDIMultiTrack* destination, int32_t ignore_channel);
// Copies the events up to and including the first at or after `seconds`.
void ClipMultiTrack(MIDIMultiTrack* source, MIDIMultiTrack* destination, double seconds);
// All events in one track in merged order, with one end-of-track at the end.
void CollapseMultiTrack(MIDIMultiTrack* source, MIDIMultiTrack* destination);
// Collapse, then 17 tracks: track 0 the non-channel events, track c + 1 channel c.
bool CollapseAndAssignTracks(MIDIMultiTrack* source, MIDIMultiTrack* destination);
double GetMultiTrackDurationSeconds(MIDIMultiTrack* multitrack);
// Moves the events at the last time of a track by delta clocks.
void ShiftLastEvents(MIDIMultiTrack* multitrack, int32_t track, uint32_t delta);
// Appends a note-on of note 0, velocity 0 on channel 0, delta clocks after the
// track's last event.
bool AppendSilentNoteOn(MIDIMultiTrack* multitrack, int32_t track, uint32_t delta);

// A listing of every event with its track, clock and millisecond time (LF line ends).
std::string MultiTrackToText(MIDIMultiTrack* multitrack);
std::string EventToText(const MIDITimedDataMsg& event);

}  // namespace tonvera
