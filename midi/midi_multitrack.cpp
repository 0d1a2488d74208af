/*
 * Holds the tracks of a piece and merges them into one stream in time order. MIDIMultiTrack either
 * owns its tracks, made together in one block, or keeps pointer slots that start null. For each
 * track holding events, the iterator state records the index and time of that track's next
 * unconsumed event, plus a tournament tree of those times whose root is the earliest. GoToTime
 * fills the state with Clear, then Add in increasing track order, then Start. GoToNextEvent then
 * consumes the current event through SetNext and asks FindTrackOfFirstEvent for the next one,
 * which breaks ties in time by rotating through the tracks.
 */
#include "midi/midi_multitrack.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace tonvera {

// ---- MIDIMultiTrack ----

MIDIMultiTrack::MIDIMultiTrack(int32_t n, bool owns)
    : tracks(nullptr), num_tracks(0), owns_tracks(owns), clocks_per_beat(0) {
  ClearAndResize(n, owns);
}

MIDIMultiTrack::~MIDIMultiTrack() { ReleaseTracks(); }

void MIDIMultiTrack::ReleaseTracks() {
  // block is null unless the tracks are owned, so only owned tracks are destroyed; the pointer
  // table is freed in either case.
  delete[] block;
  block = nullptr;
  delete[] tracks;
  tracks = nullptr;
  num_tracks = 0;
}

bool MIDIMultiTrack::ClearAndResize(int32_t n, bool owns) {
  ReleaseTracks();
  owns_tracks = owns;
  // A count of zero or less leaves no tracks and a null table, and still counts as success.
  if (n <= 0) return true;
  tracks = new (std::nothrow) MIDIEventTrack*[n];
  if (!tracks) return false;
  if (owns) {
    block = new (std::nothrow) MIDIEventTrack[n];
    if (!block) {
      // Frees the table and zeroes num_tracks, so a failed resize leaves an empty multitrack
      // rather than slots pointing at nothing.
      ReleaseTracks();
      return false;
    }
    for (int32_t i = 0; i < n; ++i) tracks[i] = block + i;
  } else {
    for (int32_t i = 0; i < n; ++i) tracks[i] = nullptr;
  }
  // Set last, so that num_tracks only ever counts slots that were fully set up.
  num_tracks = n;
  return true;
}

void MIDIMultiTrack::Clear() {
  for (int32_t i = 0; i < num_tracks; ++i) {
    if (tracks[i]) tracks[i]->Clear();
  }
}

int32_t MIDIMultiTrack::GetNumTracksWithEvents() const {
  // Scans from the last track down, so the first track found with events gives the count directly.
  for (int32_t i = num_tracks - 1; i >= 0; --i) {
    if (tracks[i] && tracks[i]->num_events > 0) return i + 1;
  }
  return 0;
}

bool MIDIMultiTrack::AssignEventsToTracks(const MIDIEventTrack* source) {
  MIDIEventTrack copy;
  // The source may be one of the tracks released below.
  if (source && !copy.CopyFrom(*source)) return false;
  // A non-owning resize leaves every slot null, so there is no track to put events into.
  if (!ClearAndResize(17) || !owns_tracks) return false;
  for (int32_t i = 0; i < copy.num_events; ++i) {
    const MIDITimedDataMsg* e = copy.GetEventAddress(i);
    // Status 0x93 is channel 3, so it goes to track 4; any non-channel event goes to track 0.
    // Events are put in source order, so each track keeps the source's relative order.
    int32_t t = e->IsChannelMsg() ? (e->status & 0x0F) + 1 : 0;
    if (!tracks[t]->PutEvent(*e)) return false;
  }
  return true;
}

bool MIDIMultiTrack::SortTracks() {
  bool ok = true;
  for (int32_t i = 0; i < num_tracks; ++i) {
    // Tracks already sorted are skipped. The loop keeps going after a failure, so the remaining
    // tracks are still sorted.
    if (tracks[i] && !tracks[i]->IsSortedByTime() && !tracks[i]->SortEventsByTime()) ok = false;
  }
  return ok;
}

// ---- MIDIMultiTrackIteratorState ----

MIDIMultiTrackIteratorState::MIDIMultiTrackIteratorState(int32_t n)
    : cur_time(0), cur_event_track(-1), num_tracks(n > 0 ? n : 0) {}

bool MIDIMultiTrackIteratorState::Reserve(int32_t n) {
  if (n <= room) return true;
  // Grows to double the room when that covers n, otherwise to exactly n, with 16 as the minimum.
  // For example, room 16 and n 17 give 32; room 0 and n 1 give 1, which is then raised to 16.
  int32_t r = room > n / 2 ? (room < INT32_MAX / 2 ? room * 2 : INT32_MAX) : n;
  if (r < 16) r = 16;
  Walked* w = new (std::nothrow) Walked[r];
  if (!w) return false;
  // Only the first num_in_tree entries are live, and Walked is plain data, so a byte copy carries
  // them over.
  if (num_in_tree > 0) std::memcpy(w, walked, sizeof(Walked) * static_cast<size_t>(num_in_tree));
  delete[] walked;
  walked = w;
  room = r;
  return true;
}

void MIDIMultiTrackIteratorState::Release() {
  delete[] walked;
  delete[] tree;
  walked = nullptr;
  tree = nullptr;
  room = 0;
  tree_room = 0;
  num_in_tree = 0;
  leaves = 0;
  last_leaf = 0;
}

// Starts as an empty state for s.num_tracks, so that if the copy fails it is left in a consistent
// failed state.
MIDIMultiTrackIteratorState::MIDIMultiTrackIteratorState(const MIDIMultiTrackIteratorState& s)
    : MIDIMultiTrackIteratorState(s.num_tracks) {
  *this = s;
}

MIDIMultiTrackIteratorState& MIDIMultiTrackIteratorState::operator=(const MIDIMultiTrackIteratorState& s) {
  CopyFrom(s);
  return *this;
}

bool MIDIMultiTrackIteratorState::CopyFrom(const MIDIMultiTrackIteratorState& s) {
  if (this == &s) return true;
  // Both buffers are secured before any field is copied, so a failed allocation leaves Fail's
  // ended state and never a mix of the two states.
  if (!Reserve(s.num_in_tree)) {
    Fail();
    return false;
  }
  if (tree_room < 2 * s.leaves) {
    uint64_t* t = new (std::nothrow) uint64_t[2 * static_cast<size_t>(s.leaves)];
    if (!t) {
      Fail();
      return false;
    }
    delete[] tree;
    tree = t;
    tree_room = 2 * s.leaves;
  }
  cur_time = s.cur_time;
  cur_event_track = s.cur_event_track;
  num_tracks = s.num_tracks;
  num_in_tree = s.num_in_tree;
  leaves = s.leaves;
  last_leaf = s.last_leaf;
  failed = s.failed;
  if (num_in_tree > 0) std::memcpy(walked, s.walked, sizeof(Walked) * static_cast<size_t>(num_in_tree));
  if (leaves > 0) std::memcpy(tree, s.tree, sizeof(uint64_t) * 2 * static_cast<size_t>(leaves));
  return true;
}

void MIDIMultiTrackIteratorState::Fail() {
  num_in_tree = 0;
  leaves = 0;
  last_leaf = 0;
  cur_event_track = -1;
  // All bits set is also the time NextEventTime reports for a track that is not walked.
  cur_time = 0xFFFFFFFFu;
  failed = true;
}

MIDIMultiTrackIteratorState::~MIDIMultiTrackIteratorState() { Release(); }

void MIDIMultiTrackIteratorState::Reset() {
  // With nothing in the tree, Start sets leaves to 0, so FindTrackOfFirstEvent reports that the
  // walk has ended.
  Clear();
  Start();
  cur_time = 0;
  cur_event_track = -1;
}

void MIDIMultiTrackIteratorState::Clear() {
  num_in_tree = 0;
  leaves = 0;
  last_leaf = 0;
  failed = false;
}

bool MIDIMultiTrackIteratorState::Add(int32_t i, uint32_t t) {
  if (failed) return false;
  // Tracks that are out of range or not above the last added track are ignored without failing,
  // which keeps walked sorted by track for the binary search.
  if (i < 0 || i >= num_tracks || (num_in_tree > 0 && walked[num_in_tree - 1].track >= i)) return true;
  if (!Reserve(num_in_tree + 1)) {
    Fail();
    return false;
  }
  walked[num_in_tree++] = Walked{i, 0, t};
  return true;
}

bool MIDIMultiTrackIteratorState::Start() {
  last_leaf = 0;
  leaves = 0;
  if (failed) return false;
  if (num_in_tree == 0) return true;
  // l is the smallest power of two that is at least num_in_tree. For example, 5 walked tracks give
  // 8 leaves, and leaves 5 to 7 are padding.
  int32_t l = 1;
  while (l < num_in_tree) l *= 2;
  if (tree_room < 2 * l) {
    uint64_t* t = new (std::nothrow) uint64_t[2 * static_cast<size_t>(l)];
    if (!t) {
      Fail();
      return false;
    }
    delete[] tree;
    tree = t;
    tree_room = 2 * l;
  }
  leaves = l;
  // Padding leaves and exhausted tracks get all bits set, so they never win a minimum against a
  // real time.
  for (int32_t j = 0; j < leaves; ++j) tree[leaves + j] = j < num_in_tree ? Key(walked[j].number, walked[j].time) : ~uint64_t{0};
  // Inner nodes are built bottom-up, so tree[1] ends up holding the earliest next time of all
  // walked tracks.
  for (int32_t k = leaves - 1; k >= 1; --k) tree[k] = std::min(tree[2 * k], tree[2 * k + 1]);
  return true;
}

int32_t MIDIMultiTrackIteratorState::LeafOf(int32_t i) const {
  // Most lookups concern the current track, so last_leaf avoids the binary search.
  if (last_leaf < num_in_tree && walked[last_leaf].track == i) return last_leaf;
  const int32_t j = LowerLeaf(i);
  return j == num_in_tree || walked[j].track != i ? -1 : j;
}

int32_t MIDIMultiTrackIteratorState::LowerLeaf(int32_t i) const {
  const Walked* p =
      std::lower_bound(walked, walked + num_in_tree, i, [](const Walked& w, int32_t track) { return w.track < track; });
  return static_cast<int32_t>(p - walked);
}

int32_t MIDIMultiTrackIteratorState::NextEventNumber(int32_t i) const {
  int32_t j = LeafOf(i);
  return j < 0 ? -1 : walked[j].number;
}

uint32_t MIDIMultiTrackIteratorState::NextEventTime(int32_t i) const {
  int32_t j = LeafOf(i);
  return j < 0 ? 0xFFFFFFFFu : walked[j].time;
}

bool MIDIMultiTrackIteratorState::SetNext(int32_t i, int32_t n, uint32_t t) {
  if (failed) return false;
  if (i < 0 || i >= num_tracks) return true;
  int32_t j = LeafOf(i);
  if (j < 0) {
    // A track not walked is exhausted; one given an event joins the walk.
    if (n < 0) return true;
    if (!Reserve(num_in_tree + 1)) {
      Fail();
      return false;
    }
    j = LowerLeaf(i);
    // Shifts the later entries up one place so that walked stays sorted. Start then rebuilds the
    // whole tree, because leaves may double; it also resets last_leaf to 0.
    std::memmove(walked + j + 1, walked + j, sizeof(Walked) * static_cast<size_t>(num_in_tree - j));
    walked[j] = Walked{i, n, t};
    ++num_in_tree;
    return Start();
  }
  last_leaf = j;
  walked[j].number = n;
  walked[j].time = t;
  int32_t k = leaves + j;
  tree[k] = Key(n, t);
  // Only the ancestors of the changed leaf are recomputed, one per level up to the root.
  for (k /= 2; k >= 1; k /= 2) tree[k] = std::min(tree[2 * k], tree[2 * k + 1]);
  return true;
}

int32_t MIDIMultiTrackIteratorState::FirstAtMost(int32_t from, uint64_t key) const {
  if (from >= num_in_tree) return -1;
  // Walk up from the leaf before `from` to the first right sibling whose
  // subtree holds such a key, then down to its leftmost such leaf.
  int32_t k = leaves + from;
  // The leaf itself qualifies, so it is returned first.
  if (tree[k] <= key) return from;
  while (k > 1) {
    // An even k is a left child, so its right sibling covers only leaves after `from`. Taking the
    // left child first during the descent returns the lowest such leaf.
    if ((k & 1) == 0 && tree[k + 1] <= key) {
      k = k + 1;
      while (k < leaves) k = tree[2 * k] <= key ? 2 * k : 2 * k + 1;
      return k - leaves;
    }
    k /= 2;
  }
  return -1;
}

int32_t MIDIMultiTrackIteratorState::FindTrackOfFirstEvent() {
  // Of the tracks whose next event has the smallest time, the first after the
  // current one in the order c+1, c+2, ..., c+n modulo n (the current track
  // last). An exhausted track has a key above every real time, so an event at
  // the largest time is still found. Tracks outside the tree are exhausted,
  // so the search runs over the tree's leaves in the same order.
  const int32_t c = cur_event_track >= 0 && cur_event_track < num_tracks ? cur_event_track : -1;
  // For example, if walked tracks 0, 2 and 5 all have their next event at time 100 and the current
  // track is 2, track 5 is picked. With track 5 current, the search runs off the end and wraps to
  // track 0.
  uint64_t best = leaves > 0 ? tree[1] : ~uint64_t{0};
  if (best == ~uint64_t{0}) {
    cur_event_track = -1;
    cur_time = 0xFFFFFFFFu;
    return -1;
  }
  // The first leaf whose track comes after c.
  int32_t after;
  if (c >= 0 && last_leaf < num_in_tree && walked[last_leaf].track == c)
    after = last_leaf + 1;
  else
    after = LowerLeaf(c + 1);
  int32_t found = FirstAtMost(after, best);
  // best is the root minimum of a real leaf, so the wrapped search always finds one.
  if (found < 0) found = FirstAtMost(0, best);
  last_leaf = found;
  cur_event_track = walked[found].track;
  // best is below all bits set here, so it is a real 32-bit time.
  cur_time = static_cast<uint32_t>(best);
  return cur_event_track;
}

// ---- MIDIMultiTrackIterator ----

MIDIMultiTrackIterator::MIDIMultiTrackIterator(MIDIMultiTrack* mt)
    : multitrack(mt), state(mt ? mt->num_tracks : 0) {}

bool MIDIMultiTrackIterator::GoToTime(uint32_t time) {
  // Only the tracks holding events are walked. When memory runs out for
  // them nothing is walked, and the state says so.
  state.Clear();
  int32_t n = multitrack ? multitrack->num_tracks : 0;
  if (n > state.num_tracks) n = state.num_tracks;
  for (int32_t i = 0; i < n; ++i) {
    const MIDIEventTrack* track = multitrack->tracks[i];
    if (track && track->num_events > 0 && !state.Add(i, track->GetEventAddress(0)->time)) return false;
  }
  if (!state.Start()) return false;
  state.cur_time = 0;
  state.cur_event_track = 0;  // the rotation starts after track 0
  if (state.FindTrackOfFirstEvent() >= 0) {
    // Each step consumes the current event, so the loop stops on the first event whose time is at
    // least `time`, or when the walk ends.
    while (state.cur_time < time && GoToNextEvent()) {
    }
  }
  return !state.Failed();
}

bool MIDIMultiTrackIterator::GoToNextEvent() {
  if (state.cur_event_track < 0) return false;
  // The current event is still that track's next event, so it must be consumed before the next
  // event is looked for.
  GoToNextEventOnTrack(state.cur_event_track);
  return state.FindTrackOfFirstEvent() >= 0;
}

bool MIDIMultiTrackIterator::GoToNextEventOnTrack(int32_t track) {
  if (track < 0 || track >= state.num_tracks) return false;
  const int32_t number = state.NextEventNumber(track);
  if (number < 0) return false;
  // The multitrack may have fewer tracks than when the iterator was built.
  const MIDIEventTrack* t = multitrack && track < multitrack->num_tracks ? multitrack->tracks[track] : nullptr;
  int32_t next = number + 1;
  if (!t || next >= t->num_events) {
    // Keeps the old time but marks the track exhausted, which makes its key all bits set.
    state.SetNext(track, -1, state.NextEventTime(track));
    return false;
  }
  return state.SetNext(track, next, t->GetEventAddress(next)->time);
}

bool MIDIMultiTrackIterator::GetCurEvent(int32_t* track, MIDITimedDataMsg** event) {
  int32_t t = state.cur_event_track;
  if (t < 0) return false;
  if (track) *track = t;
  if (!event) return true;
  // The current event is the not-yet-consumed next event of the current track.
  int32_t i = state.NextEventNumber(t);
  const MIDIEventTrack* tr = multitrack && t < multitrack->num_tracks ? multitrack->tracks[t] : nullptr;
  if (i < 0 || !tr || i >= tr->num_events) {
    *event = nullptr;
    return false;
  }
  *event = const_cast<MIDIEventTrack*>(tr)->GetEventAddress(i);
  return true;
}

bool MIDIMultiTrackIterator::GetCurEventTime(uint32_t* time) const {
  if (state.cur_event_track < 0) return false;
  // Without a pointer, the call only reports whether the walk is still on an event.
  if (time) *time = state.cur_time;
  return true;
}

}  // namespace tonvera
