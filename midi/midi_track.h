// A track: a growable list of timed events kept in fixed blocks of 512, so the
// address of a stored event never changes while the track grows.
#pragma once

#include <cstdint>

#include "midi/midi_msg.h"

namespace tonvera {

constexpr int32_t MIDI_TRACK_BLOCK_SIZE = 512;
// A track never holds more than this many blocks (261 632 events).
constexpr int32_t MIDI_TRACK_MAX_BLOCKS = 511;

// An (event index, time) pair used to sort a track.
struct NoteSortKey {
  int32_t index;
  uint32_t time;
};

struct MIDIEventTrack {
  // Block k holds events 512*k .. 512*k+511. The table of block pointers grows
  // with the blocks, so an empty track costs no block memory at all.
  MIDITimedDataMsg** blocks;
  int32_t num_blocks;         // blocks allocated, from block 0
  int32_t blocks_table_size;  // entries of the table of block pointers
  int32_t capacity;           // events the allocated blocks hold: 512 * num_blocks
  int32_t num_events;         // events in use

  explicit MIDIEventTrack(int32_t size = 0);
  MIDIEventTrack(const MIDIEventTrack& t);
  ~MIDIEventTrack() { Release(); }
  MIDIEventTrack& operator=(const MIDIEventTrack& t);

  // Constructor body: empty, then Expand(size) when size > 0.
  void Init(int32_t size);
  // Destructor body: frees every block (payloads released) and the table.
  void Release();
  // No events; the blocks stay allocated.
  void Clear() { num_events = 0; }
  // Frees the blocks after the one holding the last event.
  void Shrink();
  // Adds n / 512 + 1 blocks; false, with nothing allocated, when the track would
  // then exceed MIDI_TRACK_MAX_BLOCKS or the memory is not there.
  bool Expand(int32_t n);

  // Event i without a bounds check.
  MIDITimedDataMsg* GetEventAddress(int32_t i) {
    return &blocks[i / MIDI_TRACK_BLOCK_SIZE][i % MIDI_TRACK_BLOCK_SIZE];
  }
  const MIDITimedDataMsg* GetEventAddress(int32_t i) const {
    return &blocks[i / MIDI_TRACK_BLOCK_SIZE][i % MIDI_TRACK_BLOCK_SIZE];
  }
  // Event i, or null when i is out of range.
  MIDITimedDataMsg* GetEvent(int32_t i) { return i >= 0 && i < num_events ? GetEventAddress(i) : nullptr; }
  const MIDITimedDataMsg* GetEvent(int32_t i) const {
    return i >= 0 && i < num_events ? GetEventAddress(i) : nullptr;
  }
  // *out := a deep copy of event i; false when i is out of range.
  bool GetEvent(int32_t i, MIDITimedDataMsg* out) const;
  // Event i := a deep copy of msg; false when i is out of range.
  bool SetEvent(int32_t i, const MIDITimedDataMsg& msg);
  // Event i becomes a no-operation at its time; false when i is out of range.
  bool MakeEventNoOp(int32_t i);

  // Appends a deep copy; false when the track cannot grow.
  bool PutEvent(const MIDITimedDataMsg& msg);
  // Appends msg with a deep copy of payload (null = none).
  bool PutEventWithPayload(const MIDITimedMsg& msg, const MIDISystemExclusive* payload);
  // Appends a meta event of the given type with length bytes of text as its
  // payload; a length of 0 takes the length of the zero-terminated text.
  bool PutTextEvent(uint32_t time, int32_t type, const char* text, int32_t length = 0);
  // Appends msg at its delta time after the track's last event.
  bool PutEventDelta(const MIDIDeltaTimedDataMsg& msg);
  // PutEvent; on success msg is cleared (payload released) but keeps its time.
  bool PutEventAndClear(MIDITimedDataMsg& msg);

  // No event's time is smaller than its predecessor's.
  bool IsSortedByTime() const;
  // Stable sort by time.
  void SortEventsByTime();
  // Index of the first event whose time >= time, true; none: num_events, false.
  bool FindEventNumber(uint32_t time, int32_t* event_number) const;
  // Makes each event that has an identical one among the next window - 1
  // events a no-operation; returns how many were changed.
  int32_t RemoveIdenticalEvents(int32_t window);
  // This track := the two tracks merged in time order, no-operations and
  // end-of-track events dropped and one end-of-track at the end. Either source
  // may be this track itself.
  void Merge(const MIDIEventTrack* track1, const MIDIEventTrack* track2);

 private:
  bool AddBlock();
};

}  // namespace tonvera
