/*
 * Stores a track's events in a table of up to 29 chunks, where chunk k holds 8 << k events, so
 * growing adds chunks and never moves a stored event. Each slot is constructed only when first
 * reached, and `constructed` records how far that has gone. Short payloads are placement-built in
 * a linked list of pool blocks that is freed as a whole. Large chunks are given huge pages, and
 * smaller blocks are prefaulted 64 KiB at a time. CopyFrom, SortEventsByTime and Merge build a
 * separate track and Swap it in, so a failure leaves the original untouched.
 */
#include "midi/midi_track.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "midi/midi_memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tonvera {

namespace {

// Chunks of at least this size are placed on huge-page bounds and offered huge
// pages: a long track's memory then costs one page fault per 2 MiB instead of
// one per 4 KiB, which is most of the time spent storing a large piece.
constexpr size_t kHugePage = size_t{2} << 20;

void* AllocateChunk(size_t bytes) {
  if (bytes < kHugePage) return MIDIAllocate(bytes);
  // Rounds up to whole huge pages so the madvise range covers the block: 3 MiB gives (3145728 +
  // 2097151) / 2097152 = 2 pages, which is 4 MiB.
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = MIDIAllocateAligned(kHugePage, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (p) madvise(p, rounded, MADV_HUGEPAGE);  // only advice: a refusal changes nothing
#endif
  return p;
}

void FreeChunk(void* p) { MIDIFree(p); }

// Smaller blocks of memory take their pages a window at a time, asked for in one
// call as the first record of each window is made, rather than a fault per 4 KiB
// page; at most one window of a block is ever taken ahead of its use.
constexpr size_t kPrefaultWindow = size_t{64} << 10;

// Offset is where the record now being made starts, record is its size, and first is the offset of
// a block's first record. Memory is populated from that record's page up to 64 KiB past it,
// clipped at the block's end, only when the record is the first one or starts a new 64 KiB window.
void PrefaultWindow(void* block, size_t block_bytes, size_t offset, size_t record, size_t first) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // Older kernels refuse the request: then pages come by faults as ever.
  static std::atomic<bool> works{true};
  // Blocks under 64 KiB gain nothing from this. Blocks of 2 MiB or more were already offered huge
  // pages in AllocateChunk.
  if (!works.load(std::memory_order_relaxed) || block_bytes < kPrefaultWindow || block_bytes >= kHugePage) return;
  // With 64-byte records, offset 65536 sits in window 1 while 65472 sits in window 0, so it
  // populates. Offsets 64 to 65472 share window 0 with their predecessor and return.
  if (offset != first && offset / kPrefaultWindow == (offset - record) / kPrefaultWindow) return;
  const uintptr_t page = 4096;
  // madvise needs a page-aligned start, so the address is rounded down to its 4 KiB page.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + offset) & ~(page - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(block) + std::min(block_bytes, offset + kPrefaultWindow);
  // Only EINVAL turns the feature off for good. Other failures leave it on for later windows.
  if (to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
    works.store(false, std::memory_order_relaxed);
#else
  (void)block, (void)block_bytes, (void)offset, (void)record, (void)first;
#endif
}

// The payload pool's blocks: a link, then the objects.
constexpr size_t kPoolHeader = 16;
// Pool blocks begin at 32 objects and double per block up to 65536, then stay at that size.
constexpr int32_t kFirstPoolBlock = 32;
constexpr int32_t kLargestPoolBlock = 65536;
static_assert(kPoolHeader % alignof(MIDISystemExclusive) == 0, "pool objects stay aligned");

}  // namespace

MIDIEventTrack::MIDIEventTrack(int32_t size) { Init(size); }

MIDIEventTrack::MIDIEventTrack(const MIDIEventTrack& t) {
  // Init(0) leaves the track empty, so if CopyFrom fails the copy stays empty.
  Init(0);
  CopyFrom(t);
}

bool MIDIEventTrack::CopyFrom(const MIDIEventTrack& t) {
  if (this == &t) return true;
  // Copies go into a local track first. On failure its destructor frees the partial copy and this
  // track is untouched. On success the Swap hands the old events to `copy` to be freed.
  MIDIEventTrack copy;
  for (int32_t i = 0; i < t.num_events; ++i) {
    if (!copy.PutEvent(*t.GetEventAddress(i))) return false;
  }
  Swap(copy);
  return true;
}

// Every field moves, pool and constructed included. Event pointers stay valid but now belong to
// the other track.
void MIDIEventTrack::Swap(MIDIEventTrack& t) {
  std::swap(chunks, t.chunks);
  std::swap(num_chunks, t.num_chunks);
  std::swap(capacity, t.capacity);
  std::swap(num_events, t.num_events);
  std::swap(constructed, t.constructed);
  std::swap(pool, t.pool);
  std::swap(pool_used, t.pool_used);
  std::swap(pool_size, t.pool_size);
}

// Expand only raises capacity. No memory is taken until HaveRoomForNext places an event.
void MIDIEventTrack::Init(int32_t size) {
  chunks = nullptr;
  constructed = 0;
  pool = nullptr;
  pool_used = 0;
  pool_size = 0;
  num_chunks = 0;
  capacity = 0;
  num_events = 0;
  if (size > 0) Expand(size);
}

// An event's destructor only releases its payload, so a slot without one needs
// no work; the chunks then go as raw memory.
void MIDIEventTrack::UnmakeFrom(int32_t from) {
  // Last to first, as the payloads were made: the allocator then merges them cheaply.
  for (int32_t i = constructed - 1; i >= from; --i) {
    // Runs up to constructed rather than num_events, because a slot past num_events can hold a
    // payload left by a failed put.
    MIDITimedDataMsg* e = GetEventAddress(i);
    if (e->payload) e->ClearPayload();
  }
  // The guard keeps a `from` beyond constructed from marking unmade slots as live.
  if (from < constructed) constructed = from;
}

void MIDIEventTrack::Clear() {
  num_events = 0;
  // This must run before ReleasePool: pooled payloads live in pool memory, so their ClearPayload
  // has to finish while that memory still exists.
  UnmakeFrom(0);
  ReleasePool();
}

void MIDIEventTrack::ReleasePool() {
  while (pool) {
    void* next;
    // The first bytes of each block are the link to the next block. They are read with memcpy
    // because the block is untyped memory.
    std::memcpy(&next, pool, sizeof next);
    FreeChunk(pool);
    pool = next;
  }
  pool_used = 0;
  pool_size = 0;
}

MIDISystemExclusive* MIDIEventTrack::NewPooledPayload(int32_t capacity, const MIDISystemExclusive* e) {
  // A new block is needed when there is none yet or the newest one is full (pool_used ==
  // pool_size).
  if (!pool || pool_used == pool_size) {
    int32_t size = pool ? std::min(pool_size * 2, kLargestPoolBlock) : kFirstPoolBlock;
    void* block = AllocateChunk(kPoolHeader + sizeof(MIDISystemExclusive) * static_cast<size_t>(size));
    if (!block) return nullptr;
    // The new block links to the previous head, keeping the list newest first.
    std::memcpy(block, &pool, sizeof pool);
    pool = block;
    pool_used = 0;
    pool_size = size;
  }
  const size_t offset = kPoolHeader + sizeof(MIDISystemExclusive) * static_cast<size_t>(pool_used);
  // Passing kPoolHeader as `first` makes each block's first object prefault its window.
  PrefaultWindow(pool, kPoolHeader + sizeof(MIDISystemExclusive) * static_cast<size_t>(pool_size), offset,
                 sizeof(MIDISystemExclusive), kPoolHeader);
  void* at = static_cast<char*>(pool) + offset;
  MIDISystemExclusive* payload = e ? new (at) MIDISystemExclusive(*e) : new (at) MIDISystemExclusive(capacity);
  ++pool_used;
  payload->in_pool = true;
  return payload;
}

// A null payload stores nothing and succeeds. A payload that fits inline is copied into the pool.
// A longer one gets its own copy, and PayloadCopied judges whether that copy came out whole.
bool MIDIEventTrack::StorePayload(MIDITimedDataMsg* slot, const MIDISystemExclusive* payload) {
  if (!payload) return true;
  if (payload->capacity <= MIDISystemExclusive::kInlineBytes) {
    slot->payload = NewPooledPayload(payload->capacity, payload);
    return slot->payload != nullptr;
  }
  slot->CopyPayload(payload);
  return PayloadCopied(payload, slot->payload);
}

void MIDIEventTrack::Release() {
  UnmakeFrom(0);
  ReleasePool();
  // Chunks are freed newest first, after their payloads are released. A track already released has
  // no chunks and a null table, so a second Release does nothing.
  for (int32_t k = num_chunks - 1; k >= 0; --k) {
    FreeChunk(chunks[k]);
    chunks[k] = nullptr;
  }
  delete[] chunks;
  chunks = nullptr;
  num_chunks = 0;
  capacity = 0;
  num_events = 0;
}

void MIDIEventTrack::Shrink() {
  // Keeps whole blocks up to the one holding the last event: 1000 events keep (1000 / 512 + 1) *
  // 512 = 1024.
  int64_t keep = (int64_t{num_events} / MIDI_TRACK_BLOCK_SIZE + 1) * MIDI_TRACK_BLOCK_SIZE;
  if (keep < capacity) capacity = static_cast<int32_t>(keep);
  // Chunks that hold no event in use go.
  while (num_chunks > 0 && ChunkStart(static_cast<uint32_t>(num_chunks - 1)) >= num_events) {
    --num_chunks;
    // Payloads in the chunk are released, and constructed drops, before its memory is freed.
    UnmakeFrom(ChunkStart(static_cast<uint32_t>(num_chunks)));
    FreeChunk(chunks[num_chunks]);
    chunks[num_chunks] = nullptr;
  }
}

bool MIDIEventTrack::Expand(int32_t n) {
  if (n < 0) n = 0;
  if (capacity >= MIDI_TRACK_MAX_EVENTS) return false;
  // Computed in 64 bits so capacity plus the added blocks cannot overflow: from 0 with n = 512
  // this gives 2 blocks, 1024 events. The result is capped at MIDI_TRACK_MAX_EVENTS, and false
  // comes only when capacity is already there.
  int64_t room = int64_t{capacity} + (int64_t{n} / MIDI_TRACK_BLOCK_SIZE + 1) * MIDI_TRACK_BLOCK_SIZE;
  capacity = room < MIDI_TRACK_MAX_EVENTS ? static_cast<int32_t>(room) : MIDI_TRACK_MAX_EVENTS;
  return true;
}

bool MIDIEventTrack::HaveRoomForNext() {
  if (num_events >= MIDI_TRACK_MAX_EVENTS) return false;
  if (num_events >= capacity && !Expand(MIDI_TRACK_BLOCK_SIZE)) return false;
  // The next index fits when it lies below the start of the first unallocated chunk. Once all 29
  // chunks exist, the last one reaches MIDI_TRACK_MAX_EVENTS.
  bool in_chunks = num_chunks > 0 && (num_chunks >= MIDI_TRACK_MAX_CHUNKS ||
                                      num_events < ChunkStart(static_cast<uint32_t>(num_chunks)));
  if (!in_chunks) {
    // The next event begins a new chunk.
    if (!chunks) {
      // The table is made zeroed, with room for all 29 chunks, when the first chunk is needed.
      chunks = new (std::nothrow) MIDITimedDataMsg*[MIDI_TRACK_MAX_CHUNKS]();
      if (!chunks) return false;
    }
    if (num_chunks >= MIDI_TRACK_MAX_CHUNKS) return false;
    // With 2 chunks (events 0..7 and 8..23), event 24 starts chunk 2, which holds 8 << 2 = 32
    // events.
    void* chunk =
        AllocateChunk(sizeof(MIDITimedDataMsg) * static_cast<size_t>(ChunkSize(static_cast<uint32_t>(num_chunks))));
    if (!chunk) return false;
    chunks[num_chunks++] = static_cast<MIDITimedDataMsg*>(chunk);
  }
  // A slot is constructed only the first time it is reached. A constructed but uncounted slot from
  // a failed put is reused as it is.
  if (num_events >= constructed) {
    // For event 30, 30 / 8 + 1 = 4 gives chunk 2, and the event sits 6 slots past that chunk's
    // start at 24.
    const uint32_t k = ChunkOf(num_events);
    PrefaultWindow(chunks[k], sizeof(MIDITimedDataMsg) * static_cast<size_t>(ChunkSize(k)),
                   sizeof(MIDITimedDataMsg) * static_cast<size_t>(num_events - ChunkStart(k)),
                   sizeof(MIDITimedDataMsg), 0);
    new (GetEventAddress(num_events)) MIDITimedDataMsg();
    constructed = num_events + 1;
  }
  return true;
}

bool MIDIEventTrack::GetEvent(int32_t i, MIDITimedDataMsg* out) const {
  if (i < 0 || i >= num_events || !out) return false;
  const MIDITimedDataMsg* e = GetEventAddress(i);
  *out = *e;
  // A failed payload copy is dropped, so out never keeps a partial payload.
  if (PayloadCopied(e->payload, out->payload)) return true;
  out->ClearPayload();  // a short copy is no payload
  return false;
}

bool MIDIEventTrack::SetEvent(int32_t i, const MIDITimedDataMsg& msg) {
  if (i < 0 || i >= num_events) return false;
  MIDITimedDataMsg* slot = GetEventAddress(i);
  // Assigning an event to itself changes nothing.
  if (slot == &msg) return true;
  // The copy is made first, so an event that cannot get its payload stays as it was.
  MIDITimedDataMsg copy;
  // The payload is built in a local message before the slot is touched, so a failure leaves event
  // i intact.
  if (!StorePayload(&copy, msg.payload)) return false;  // copy's destructor ends a short copy
  slot->ClearPayload();
  // Only the MIDIMsg part is copied, so the slot's payload pointer is set from the copy alone.
  // Time is set separately on the next line.
  static_cast<MIDIMsg&>(*slot) = msg;
  slot->time = msg.time;
  slot->payload = copy.payload;
  // Nulling this hands ownership to the slot, so copy's destructor does not release the payload.
  copy.payload = nullptr;
  return true;
}

bool MIDIEventTrack::MakeEventNoOp(int32_t i) {
  if (i < 0 || i >= num_events) return false;
  // The slot stays in place with its time, and num_events does not change. MergeInto later drops
  // such events.
  GetEventAddress(i)->SetNoOp();
  return true;
}

bool MIDIEventTrack::PutEvent(const MIDITimedDataMsg& msg) {
  // msg may be one of this track's own events. Growing only adds chunks, so the reference stays
  // valid.
  if (!HaveRoomForNext()) return false;
  MIDITimedDataMsg* slot = GetEventAddress(num_events);
  // The slot may still hold a payload from an earlier put that failed after construction.
  slot->ClearPayload();  // what the slot held before
  static_cast<MIDIMsg&>(*slot) = msg;
  slot->time = msg.time;
  if (!StorePayload(slot, msg.payload)) {
    // num_events is not advanced, so on failure the track reads as unchanged.
    slot->Clear();
    return false;
  }
  ++num_events;
  return true;
}

bool MIDIEventTrack::PutEventWithPayload(const MIDITimedMsg& msg, const MIDISystemExclusive* payload) {
  if (!HaveRoomForNext()) return false;
  MIDITimedDataMsg* slot = GetEventAddress(num_events);
  *slot = msg;  // releases what the slot held before
  if (!StorePayload(slot, payload)) {
    slot->Clear();
    return false;
  }
  ++num_events;
  return true;
}

bool MIDIEventTrack::PutTextEvent(uint32_t time, int32_t type, const char* text, int32_t length) {
  // A null text counts as empty, and any length of 0 or less is replaced by strlen.
  if (!text) text = "";
  if (length <= 0) length = static_cast<int32_t>(std::strlen(text));
  if (!HaveRoomForNext()) return false;
  MIDITimedDataMsg* slot = GetEventAddress(num_events);
  slot->Clear();  // releases what the slot held before
  slot->status = 0xFF;
  slot->byte1 = static_cast<uint8_t>(type);
  slot->time = time;
  // The payload is made in place, not built and then copied.
  MIDISystemExclusive* payload = length <= MIDISystemExclusive::kInlineBytes
                                     ? NewPooledPayload(length, nullptr)
                                     : new (std::nothrow) MIDISystemExclusive(length);
  if (payload) payload->PutBytes(reinterpret_cast<const uint8_t*>(text), length);
  slot->payload = payload;
  // A payload that got fewer than length bytes counts as a failure, and the slot is cleared.
  if (!payload || payload->length != length) {
    slot->Clear();
    return false;
  }
  ++num_events;
  return true;
}

bool MIDIEventTrack::PutEventDelta(const MIDIDeltaTimedDataMsg& msg) {
  // Time is taken from the last appended event, not the greatest time: last 960 with delta 120
  // gives 1080. An empty track counts from 0, and the uint32_t sum wraps.
  uint32_t last = num_events > 0 ? GetEventAddress(num_events - 1)->time : 0;
  MIDITimedDataMsg m(static_cast<const MIDIDataMsg&>(msg));
  m.time = last + msg.delta_time;
  return PutEvent(m);
}

bool MIDIEventTrack::PutEventAndClear(MIDITimedDataMsg& msg) {
  if (!PutEvent(msg)) return false;
  uint32_t t = msg.time;
  msg.Clear();
  // The time is kept so the caller can reuse msg for the next event at the same time.
  msg.time = t;
  return true;
}

bool MIDIEventTrack::IsSortedByTime() const {
  for (int32_t i = 1; i < num_events; ++i) {
    if (GetEventAddress(i)->time < GetEventAddress(i - 1)->time) return false;
  }
  return true;
}

bool MIDIEventTrack::SortEventsByTime() {
  // Each key holds an event's original index and its time. For an empty track this is an array of
  // zero keys.
  NoteSortKey* keys = new (std::nothrow) NoteSortKey[static_cast<size_t>(num_events)];
  if (!keys) return false;
  for (int32_t i = 0; i < num_events; ++i) keys[i] = {i, GetEventAddress(i)->time};
  // std::stable_sort falls back to a slower in-place sort when it cannot get a buffer.
  std::stable_sort(keys, keys + num_events,
                   [](const NoteSortKey& a, const NoteSortKey& b) { return a.time < b.time; });
  // The track is pre-sized to num_events / 512 + 1 blocks, so the copy loop does not need to
  // expand it repeatedly.
  MIDIEventTrack sorted(num_events);
  for (int32_t i = 0; i < num_events; ++i) {
    if (!sorted.PutEvent(*GetEventAddress(keys[i].index))) {
      delete[] keys;
      return false;  // out of memory: left unsorted
    }
  }
  delete[] keys;
  // The old events go to `sorted` and are freed by its destructor.
  Swap(sorted);
  return true;
}

bool MIDIEventTrack::FindEventNumber(uint32_t time, int32_t* event_number) const {
  // The scan is linear and takes the first match in index order: times 0, 480, 480, 960 with time
  // 480 give event 1.
  for (int32_t i = 0; i < num_events; ++i) {
    if (GetEventAddress(i)->time >= time) {
      if (event_number) *event_number = i;
      return true;
    }
  }
  if (event_number) *event_number = num_events;
  return false;
}

int32_t MIDIEventTrack::RemoveIdenticalEvents(int32_t window) {
  if (window <= 1) return 0;
  int32_t removed = 0;
  // Each event is compared with the next window - 1 events, stopping at the first match. The
  // earlier event of a pair becomes a no-op, so each index is counted at most once.
  for (int32_t i = 0; i < num_events - 1; ++i) {
    MIDITimedDataMsg* e = GetEventAddress(i);
    int32_t last = std::min(num_events - 1, i + window - 1);
    for (int32_t j = i + 1; j <= last; ++j) {
      if (*e == *GetEventAddress(j)) {
        e->SetNoOp();
        ++removed;
        break;
      }
    }
  }
  return removed;
}

MIDIEventTrack& MIDIEventTrack::operator=(const MIDIEventTrack& t) {
  if (this == &t) return *this;
  // Unlike CopyFrom, a failed assignment leaves this track empty rather than unchanged.
  if (!CopyFrom(t)) Release();
  return *this;
}

bool MIDIEventTrack::Merge(const MIDIEventTrack* track1, const MIDIEventTrack* track2) {
  // Building into a fresh track lets either source be this track, since the sources are only read
  // until the Swap.
  MIDIEventTrack merged;
  if (!merged.MergeInto(track1, track2)) return false;
  Swap(merged);
  return true;
}

bool MIDIEventTrack::MergeInto(const MIDIEventTrack* track1, const MIDIEventTrack* track2) {
  // A null track counts as empty, so two nulls give just an end-of-track at time 0.
  int32_t n1 = track1 ? track1->num_events : 0;
  int32_t n2 = track2 ? track2->num_events : 0;
  int32_t i1 = 0, i2 = 0;
  uint32_t m = 0;
  while (i1 < n1 || i2 < n2) {
    const MIDITimedDataMsg* h1 = i1 < n1 ? track1->GetEventAddress(i1) : nullptr;
    const MIDITimedDataMsg* h2 = i2 < n2 ? track2->GetEventAddress(i2) : nullptr;
    // No-ops and end-of-tracks at either head are skipped before any time comparison. A skipped
    // end-of-track's time still raises m.
    if (h1 && h1->service == SERVICE_NO_OPERATION) {
      ++i1;
      continue;
    }
    if (h2 && h2->service == SERVICE_NO_OPERATION) {
      ++i2;
      continue;
    }
    if (h1 && h1->IsEndOfTrack()) {
      m = std::max(m, h1->time);
      ++i1;
      continue;
    }
    if (h2 && h2->IsEndOfTrack()) {
      m = std::max(m, h2->time);
      ++i2;
      continue;
    }
    const MIDITimedDataMsg* pick;
    if (h1 && h2) {
      // The comparison is strict, so on equal times track1's event comes first.
      if (h2->time < h1->time) {
        pick = h2;
        ++i2;
      } else {
        pick = h1;
        ++i1;
      }
    } else if (h1) {
      pick = h1;
      ++i1;
    } else {
      pick = h2;
      ++i2;
    }
    if (!PutEvent(*pick)) return false;
    m = std::max(m, pick->time);
  }
  MIDITimedDataMsg eot;
  eot.SetEndOfTrack();
  // The end-of-track takes the greatest time seen: track1 at 0, 480 with end-of-track 960 and
  // track2 at 240 give 0, 240, 480, then end-of-track at 960.
  eot.time = m;
  return PutEvent(eot);
}

}  // namespace tonvera
