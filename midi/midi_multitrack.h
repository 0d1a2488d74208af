// The tracks of one piece of music with its time base, and an iterator that
// walks all tracks as one stream in time order.
#pragma once

#include <cstdint>

#include "midi/midi_track.h"

namespace tonvera {

class MIDIMultiTrack {
 public:
  MIDIEventTrack** tracks;  // num_tracks slots; null only when not owning
  int32_t num_tracks;
  bool owns_tracks;
  int32_t clocks_per_beat;  // clocks per quarter note (the file's division)

  explicit MIDIMultiTrack(int32_t num_tracks = 1, bool owns_tracks = true);
  virtual ~MIDIMultiTrack();
  MIDIMultiTrack(const MIDIMultiTrack&) = delete;
  MIDIMultiTrack& operator=(const MIDIMultiTrack&) = delete;

  // Releases the current tracks, then n new slots (each with an empty track when
  // owning; the tracks are made in one block, so a file announcing many empty
  // tracks costs one allocation). clocks_per_beat stays. False when the table
  // cannot be allocated (the multitrack then has no tracks).
  bool ClearAndResize(int32_t n, bool owns);
  bool ClearAndResize(int32_t n) { return ClearAndResize(n, owns_tracks); }
  // Clears every track (blocks stay).
  void Clear();

  // Index of the last track holding an event, plus 1; 0 when none holds one.
  int32_t GetNumTracksWithEvents() const;
  // Rebuilds this multitrack as 17 tracks: channel messages of channel c go to
  // track c + 1, all other events to track 0. The source may be one of this
  // multitrack's own tracks. False when memory runs out.
  bool AssignEventsToTracks(const MIDIEventTrack* source);
  // Sorts every track that is not sorted by time; false when memory ran out
  // for one (that track stays unsorted).
  bool SortTracks();

 private:
  MIDIEventTrack* block = nullptr;  // the owned tracks, tracks[i] == block + i
  void ReleaseTracks();
};

class MIDIMultiTrackIteratorState {
 public:
  uint32_t cur_time;        // time of the current event
  int32_t cur_event_track;  // track of the current event; -1 when the walk has ended
  int32_t num_tracks;       // tracks the iterator may walk: 0 .. num_tracks - 1

  explicit MIDIMultiTrackIteratorState(int32_t num_tracks);
  MIDIMultiTrackIteratorState(const MIDIMultiTrackIteratorState& s);
  MIDIMultiTrackIteratorState& operator=(const MIDIMultiTrackIteratorState& s);
  virtual ~MIDIMultiTrackIteratorState();

  // Every track exhausted and no current event: nothing is walked until the
  // iterator is positioned. Clears a failure.
  void Reset();
  // Memory ran out for the walk (or for a copy of a state): the walk has ended
  // early. Cleared when the walk is set up again (Clear).
  bool Failed() const { return failed; }
  // Track i's next event: its index (-1 when the track is exhausted or not
  // walked) and its time (all bits set for a track never walked).
  int32_t NextEventNumber(int32_t i) const;
  uint32_t NextEventTime(int32_t i) const;
  // Track i's next event := number (-1: exhausted) at time. False when a
  // track not walked could not join the walk for memory (the state has then
  // failed and the walk ended).
  bool SetNext(int32_t i, int32_t number, uint32_t time);
  // Every track exhausted (a failure cleared), then Add for each track to walk,
  // in increasing order, with the time of its first event, then Start. Only
  // the tracks added are kept, so the cost follows the tracks walked and not
  // the tracks announced. Add and Start are false when memory runs out: the
  // state has then failed and walks nothing.
  void Clear();
  bool Add(int32_t i, uint32_t time);
  bool Start();
  // This state := a copy of s; false when memory runs out, and this state has
  // then failed with nothing to walk. The assignment does the same.
  bool CopyFrom(const MIDIMultiTrackIteratorState& s);
  // Picks the track with the earliest next event, visiting the tracks after the
  // current one first so that events of equal time come out in rotation.
  // Returns the track, or -1 (cur_event_track -1) when every track is exhausted.
  int32_t FindTrackOfFirstEvent();

 private:
  // A track walked and its next event (number -1 when exhausted).
  struct Walked {
    int32_t track;
    int32_t number;
    uint32_t time;
  };
  // The tracks walked, in increasing order of track; and a tournament tree
  // over them: leaf leaves + j holds the next time of walked[j] (all bits set
  // when exhausted), each inner node the smaller of its two children, so
  // finding and updating cost the log of the track count.
  int32_t num_in_tree = 0;
  int32_t room = 0;  // entries walked has room for
  Walked* walked = nullptr;
  int32_t leaves = 0;            // a power of 2 >= num_in_tree (0 when empty)
  int32_t tree_room = 0;         // entries of tree
  uint64_t* tree = nullptr;
  // The leaf of the current event, tried first by every lookup; written only
  // by the walk (never by a const lookup), so readers change nothing.
  int32_t last_leaf = 0;
  bool failed = false;
  static uint64_t Key(int32_t number, uint32_t time) { return number < 0 ? ~uint64_t{0} : time; }
  bool Reserve(int32_t n);
  void Release();
  // Walks nothing more, and says so.
  void Fail();
  // The leaf of track i, or -1 when i is not walked.
  int32_t LeafOf(int32_t i) const;
  // The first leaf whose track is not below i (num_in_tree when none).
  int32_t LowerLeaf(int32_t i) const;
  // The first leaf from `from` on whose key is at most key, or -1.
  int32_t FirstAtMost(int32_t from, uint64_t key) const;
};

class MIDIMultiTrackIterator {
 public:
  MIDIMultiTrack* multitrack;  // not owned
  MIDIMultiTrackIteratorState state;

  explicit MIDIMultiTrackIterator(MIDIMultiTrack* multitrack);
  virtual ~MIDIMultiTrackIterator() = default;

  // Stands on the first event, in merged order, whose time is >= time. False
  // when memory ran out for the walk: it has then ended (Failed).
  bool GoToTime(uint32_t time);
  bool Failed() const { return state.Failed(); }
  // Moves to the next event in merged order; false when the walk has ended.
  bool GoToNextEvent();
  // Consumes the next event of one track; false when that track is exhausted.
  bool GoToNextEventOnTrack(int32_t track);
  // The current event's track (when track is not null) and its address in the
  // track (when event is not null); false when the walk has ended.
  bool GetCurEvent(int32_t* track, MIDITimedDataMsg** event);
  // Time of the current event; false when the walk has ended.
  bool GetCurEventTime(uint32_t* time) const;
};

}  // namespace tonvera
