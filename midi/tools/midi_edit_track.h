#pragma once
// The frame of an editing view of one track: the track and a matrix of its sounding notes.
// No editing operations exist yet, and the matcher is an abstract predicate without
// implementations.

#include "midi/midi_matrix.h"
#include "midi/midi_msg.h"
#include "midi/midi_track.h"

namespace tonvera {

// Decides whether an event belongs to an edit.
class MIDIEditTrackEventMatcher {
 public:
  virtual ~MIDIEditTrackEventMatcher() = default;
  virtual bool Match(const MIDITimedDataMsg& msg) = 0;
};

class MIDIEditTrack {
 public:
  // track: not owned.
  explicit MIDIEditTrack(MIDIEventTrack* track) : track(track) {}
  virtual ~MIDIEditTrack() = default;

  MIDIEventTrack* GetTrack() { return track; }
  const MIDIEventTrack* GetTrack() const { return track; }
  MIDIMatrix& GetMatrix() { return matrix; }
  const MIDIMatrix& GetMatrix() const { return matrix; }

 protected:
  MIDIMatrix matrix;  // cleared at construction
  MIDIEventTrack* track;
};

}  // namespace tonvera
