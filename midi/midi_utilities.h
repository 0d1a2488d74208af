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

// Reads the regular file at a narrow (UTF-8) path into the multitrack, sized to
// the header's number of tracks (0 when no header was read). Anything but a
// regular file (a FIFO, a device, a folder) is refused without blocking. Events
// read before an error stay. True when the whole file was read; false also
// when memory runs out for the tracks or their events. On failure errno is
// ENOMEM when memory ran out (the C library's own for the file included),
// else the open's error or EINVAL for a file that is not a valid one.
bool ReadMidiFile(const char* path, MIDIMultiTrack* multitrack);
// The tracks WriteMidiFile writes: up to the last one holding events, and at
// least one, so the file always has a track; 0 only for a multitrack without tracks.
int32_t GetNumTracksToWrite(const MIDIMultiTrack* multitrack);
// Writes GetNumTracksToWrite tracks (format 0 for one, else format 1) to the
// narrow (UTF-8) path as a MIDIFileWriteStreamReplacement does: in full under
// the temporary name ".NAME.tmpPID-N" beside the target, flushed to disk, then
// renamed over the target and the folder flushed (a link is followed). A
// failed write leaves any earlier file untouched and no temporary file; a
// target that is not a regular file, or a folder where no temporary file can
// be made, writes nothing. False on failure, with errno ENOMEM exactly when
// memory was refused (the writer's buffer), else telling the failed call
// (EINVAL for a multitrack without tracks or with a track not sorted by time).
bool WriteMidiFile(const MIDIMultiTrack* multitrack, const char* path, bool use_running_status = true);

// The processing steps clear and resize the destination (its ownership flag
// stays) and copy clocks_per_beat; the source is not changed. Each gives false
// when memory ran out (for the destination's events or for the walk of the
// source): the destination is then incomplete and must not be used.

// Every distinct time before the first sounding note-on becomes the next
// consecutive clock; later events keep their distance to that note. Service
// messages and channel messages of ignore_channel (-1: none) are dropped.
bool CompressStartPause(MIDIMultiTrack* source, MIDIMultiTrack* destination, int32_t ignore_channel);
// Copies the events up to and including the first at or after `seconds`; at
// that cut every note still sounding gets its note-off, on its own track and
// before that track's end-of-track.
bool ClipMultiTrack(MIDIMultiTrack* source, MIDIMultiTrack* destination, double seconds);
// All events in one track in merged order, with one end-of-track at the end.
bool CollapseMultiTrack(MIDIMultiTrack* source, MIDIMultiTrack* destination);
// Collapse, then 17 tracks: track 0 the non-channel events, track c + 1 channel c.
bool CollapseAndAssignTracks(MIDIMultiTrack* source, MIDIMultiTrack* destination);
// The music's duration; when memory runs out for the walk, that of the events walked.
double GetMultiTrackDurationSeconds(MIDIMultiTrack* multitrack);
// The same into `seconds`; false when memory ran out for the walk.
bool GetMultiTrackDurationSeconds(MIDIMultiTrack* multitrack, double* seconds);
// Moves the events at the last time of a track by delta clocks.
void ShiftLastEvents(MIDIMultiTrack* multitrack, int32_t track, uint32_t delta);
// Appends a note-on of note 0, velocity 0 on channel 0, delta clocks after the
// track's last event.
bool AppendSilentNoteOn(MIDIMultiTrack* multitrack, int32_t track, uint32_t delta);

// A listing of every event with its track, clock and millisecond time (LF line ends).
// The flag form is false, with *out empty, when memory ran out; the other form
// then gives an empty text.
bool MultiTrackToText(MIDIMultiTrack* multitrack, std::string* out);
std::string MultiTrackToText(MIDIMultiTrack* multitrack);
std::string EventToText(const MIDITimedDataMsg& event);

}  // namespace tonvera
