// A track: a growable list of timed events whose stored events never move
// while the track grows. It holds up to 2^31 - 1 events, as far as memory
// allows. Its room is counted in blocks of 512 events (two more each time
// PutEvent fills them); the events themselves live in chunks of growing size,
// so a track of few events costs little and a long one few allocations.
// Short payloads of the events a track stores itself (text events, copies of
// short data) are made in the track's payload pool, a few large blocks, rather
// than one heap allocation each; the pool goes as a whole with the track, so a
// payload is taken out of a stored event only with MIDIDataMsg::TakePayload.
#pragma once

#include <cstdint>

#include "midi/midi_msg.h"

namespace tonvera {

constexpr int32_t MIDI_TRACK_BLOCK_SIZE = 512;
// The most events a track holds (its counts are 32-bit signed).
constexpr int32_t MIDI_TRACK_MAX_EVENTS = INT32_MAX;
// Chunk k holds MIDI_TRACK_CHUNK_BASE << k events, from event
// MIDI_TRACK_CHUNK_BASE * (2^k - 1) on; 29 chunks cover MIDI_TRACK_MAX_EVENTS
// (the last one is allocated only as long as that needs).
constexpr int32_t MIDI_TRACK_CHUNK_BASE = 8;
constexpr int32_t MIDI_TRACK_MAX_CHUNKS = 29;

// An (event index, time) pair used to sort a track.
struct NoteSortKey {
  int32_t index;
  uint32_t time;
};

struct MIDIEventTrack {
  // MIDI_TRACK_MAX_CHUNKS chunk pointers, the table made with the first chunk
  // (an empty track has none); chunks are allocated in order as events arrive.
  MIDITimedDataMsg** chunks;
  int32_t num_chunks;  // chunks allocated
  int32_t capacity;    // events the track's blocks of 512 hold (at most MIDI_TRACK_MAX_EVENTS)
  int32_t num_events;  // events in use

  explicit MIDIEventTrack(int32_t size = 0);
  // Copies are deep; a copy that runs out of memory is left empty (CopyFrom
  // reports that).
  MIDIEventTrack(const MIDIEventTrack& t);
  ~MIDIEventTrack() { Release(); }
  MIDIEventTrack& operator=(const MIDIEventTrack& t);
  // This track := deep copies of t's events; false when memory runs out, and
  // the track is then unchanged.
  bool CopyFrom(const MIDIEventTrack& t);
  // Exchanges the events of two tracks (no copies).
  void Swap(MIDIEventTrack& t);

  // Constructor body: empty, then Expand(size) when size > 0.
  void Init(int32_t size);
  // Destructor body: frees every event (payloads released) and the chunks.
  void Release();
  // No events; the room for events stays allocated, the payloads go.
  void Clear();
  // Keeps blocks 0 .. num_events / 512 and frees the memory of unused events.
  void Shrink();
  // Adds room for n / 512 + 1 blocks (at most MIDI_TRACK_MAX_EVENTS events in
  // all); false, with nothing added, when the track has that room already.
  bool Expand(int32_t n);

  // Event i (0 <= i < num_events) without a bounds check.
  MIDITimedDataMsg* GetEventAddress(int32_t i) {
    uint32_t k = ChunkOf(i);
    return &chunks[k][i - ChunkStart(k)];
  }
  const MIDITimedDataMsg* GetEventAddress(int32_t i) const {
    uint32_t k = ChunkOf(i);
    return &chunks[k][i - ChunkStart(k)];
  }
  // Event i, or null when i is out of range.
  MIDITimedDataMsg* GetEvent(int32_t i) { return i >= 0 && i < num_events ? GetEventAddress(i) : nullptr; }
  const MIDITimedDataMsg* GetEvent(int32_t i) const {
    return i >= 0 && i < num_events ? GetEventAddress(i) : nullptr;
  }
  // *out := a deep copy of event i; false when i is out of range, or when
  // memory ran out for the payload (*out then has none).
  bool GetEvent(int32_t i, MIDITimedDataMsg* out) const;
  // Event i := a deep copy of msg; false when i is out of range, or when memory
  // ran out for the payload (event i then stays as it was).
  bool SetEvent(int32_t i, const MIDITimedDataMsg& msg);
  // Event i becomes a no-operation at its time; false when i is out of range.
  bool MakeEventNoOp(int32_t i);

  // Appends a deep copy; false, with the track unchanged, when memory runs out
  // (or the track holds MIDI_TRACK_MAX_EVENTS events).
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
  // Stable sort by time; false, with the track unchanged, when memory runs out.
  bool SortEventsByTime();
  // Index of the first event whose time >= time, true; none: num_events, false.
  bool FindEventNumber(uint32_t time, int32_t* event_number) const;
  // Makes each event that has an identical one among the next window - 1
  // events a no-operation; returns how many were changed.
  int32_t RemoveIdenticalEvents(int32_t window);
  // This track := the two tracks merged in time order, no-operations and
  // end-of-track events dropped and one end-of-track at the end. Either source
  // may be this track itself. False, with this track unchanged, when memory
  // runs out.
  bool Merge(const MIDIEventTrack* track1, const MIDIEventTrack* track2);

 private:
  static uint32_t ChunkOf(int32_t i) {
    return 31u - static_cast<uint32_t>(__builtin_clz(static_cast<uint32_t>(i) / MIDI_TRACK_CHUNK_BASE + 1));
  }
  static int32_t ChunkStart(uint32_t k) {
    return static_cast<int32_t>(int64_t{MIDI_TRACK_CHUNK_BASE} * ((int64_t{1} << k) - 1));
  }
  // Events chunk k has room for; the last chunk stops at MIDI_TRACK_MAX_EVENTS.
  static int64_t ChunkSize(uint32_t k) {
    int64_t size = int64_t{MIDI_TRACK_CHUNK_BASE} << k;
    int64_t left = int64_t{MIDI_TRACK_MAX_EVENTS} - ChunkStart(k);
    return size < left ? size : left;
  }
  // Makes sure event num_events has memory; false when it cannot be allocated.
  bool HaveRoomForNext();
  // Chunk memory is raw; slots 0 .. constructed - 1 hold live events (a slot is
  // made when first used, so untouched room costs no resident memory).
  int32_t constructed = 0;
  // Releases the payloads of slots from .. constructed - 1 and marks them unmade.
  void UnmakeFrom(int32_t from);
  // Merge's body, appending to this empty track, which is neither source.
  bool MergeInto(const MIDIEventTrack* track1, const MIDIEventTrack* track2);

  // The payload pool: a list of blocks (newest first), each a link to the
  // next and then room for payload objects; pool_used of the newest block's
  // pool_size objects are made. The memory of a payload that ends before its
  // track returns with the pool at Clear or Release.
  void* pool = nullptr;
  int32_t pool_used = 0;
  int32_t pool_size = 0;
  // A payload of capacity bytes (at most MIDISystemExclusive::kInlineBytes)
  // in the pool, or a copy of e when e is given; null when memory runs out.
  MIDISystemExclusive* NewPooledPayload(int32_t capacity, const MIDISystemExclusive* e);
  // Stores a deep copy of payload (null = none) in slot, in the pool when it
  // is short; false when memory runs out.
  bool StorePayload(MIDITimedDataMsg* slot, const MIDISystemExclusive* payload);
  void ReleasePool();
};

}  // namespace tonvera
