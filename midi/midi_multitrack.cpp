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
  delete[] block;
  block = nullptr;
  delete[] tracks;
  tracks = nullptr;
  num_tracks = 0;
}

bool MIDIMultiTrack::ClearAndResize(int32_t n, bool owns) {
  ReleaseTracks();
  owns_tracks = owns;
  if (n <= 0) return true;
  tracks = new (std::nothrow) MIDIEventTrack*[n];
  if (!tracks) return false;
  if (owns) {
    block = new (std::nothrow) MIDIEventTrack[n];
    if (!block) {
      ReleaseTracks();
      return false;
    }
    for (int32_t i = 0; i < n; ++i) tracks[i] = block + i;
  } else {
    for (int32_t i = 0; i < n; ++i) tracks[i] = nullptr;
  }
  num_tracks = n;
  return true;
}

void MIDIMultiTrack::Clear() {
  for (int32_t i = 0; i < num_tracks; ++i) {
    if (tracks[i]) tracks[i]->Clear();
  }
}

int32_t MIDIMultiTrack::GetNumTracksWithEvents() const {
  for (int32_t i = num_tracks - 1; i >= 0; --i) {
    if (tracks[i] && tracks[i]->num_events > 0) return i + 1;
  }
  return 0;
}

bool MIDIMultiTrack::AssignEventsToTracks(const MIDIEventTrack* source) {
  MIDIEventTrack copy;
  // The source may be one of the tracks released below.
  if (source && !copy.CopyFrom(*source)) return false;
  if (!ClearAndResize(17) || !owns_tracks) return false;
  for (int32_t i = 0; i < copy.num_events; ++i) {
    const MIDITimedDataMsg* e = copy.GetEventAddress(i);
    int32_t t = e->IsChannelMsg() ? (e->status & 0x0F) + 1 : 0;
    if (!tracks[t]->PutEvent(*e)) return false;
  }
  return true;
}

bool MIDIMultiTrack::SortTracks() {
  bool ok = true;
  for (int32_t i = 0; i < num_tracks; ++i) {
    if (tracks[i] && !tracks[i]->IsSortedByTime() && !tracks[i]->SortEventsByTime()) ok = false;
  }
  return ok;
}

// ---- MIDIMultiTrackIteratorState ----

MIDIMultiTrackIteratorState::MIDIMultiTrackIteratorState(int32_t n)
    : cur_time(0), cur_event_track(-1), num_tracks(0), next_event_number(nullptr), next_event_time(nullptr) {
  Allocate(n);
  Reset();
}

bool MIDIMultiTrackIteratorState::Allocate(int32_t n) {
  if (n <= 0) return true;
  int32_t l = 1;
  while (l < n) l *= 2;
  next_event_number = new (std::nothrow) int32_t[n];
  next_event_time = new (std::nothrow) uint32_t[n];
  in_tree = new (std::nothrow) int32_t[n];
  tree = new (std::nothrow) uint64_t[2 * static_cast<size_t>(l)];
  if (!next_event_number || !next_event_time || !in_tree || !tree) {
    Release();
    return false;
  }
  // Every track starts exhausted and outside the tree; only the tracks put in
  // the tree are set back this way later.
  std::fill(next_event_number, next_event_number + n, -1);
  std::fill(next_event_time, next_event_time + n, 0xFFFFFFFFu);
  num_tracks = n;
  num_in_tree = 0;
  leaves = 0;
  last_leaf = 0;
  return true;
}

void MIDIMultiTrackIteratorState::Release() {
  delete[] next_event_number;
  delete[] next_event_time;
  delete[] in_tree;
  delete[] tree;
  next_event_number = nullptr;
  next_event_time = nullptr;
  in_tree = nullptr;
  tree = nullptr;
  num_tracks = 0;
  num_in_tree = 0;
  leaves = 0;
  last_leaf = 0;
}

MIDIMultiTrackIteratorState::MIDIMultiTrackIteratorState(const MIDIMultiTrackIteratorState& s)
    : MIDIMultiTrackIteratorState(s.num_tracks) {
  *this = s;
}

MIDIMultiTrackIteratorState& MIDIMultiTrackIteratorState::operator=(const MIDIMultiTrackIteratorState& s) {
  if (this == &s) return *this;
  if (num_tracks != s.num_tracks) {
    MIDIMultiTrackIteratorState fresh(0);
    if (!fresh.Allocate(s.num_tracks)) return *this;  // out of memory: keep the old state
    std::swap(next_event_number, fresh.next_event_number);
    std::swap(next_event_time, fresh.next_event_time);
    std::swap(in_tree, fresh.in_tree);
    std::swap(tree, fresh.tree);
    std::swap(num_tracks, fresh.num_tracks);
  }
  cur_time = s.cur_time;
  cur_event_track = s.cur_event_track;
  num_in_tree = s.num_in_tree;
  leaves = s.leaves;
  last_leaf = s.last_leaf;
  if (num_tracks > 0) {
    std::memcpy(next_event_number, s.next_event_number, sizeof(int32_t) * static_cast<size_t>(num_tracks));
    std::memcpy(next_event_time, s.next_event_time, sizeof(uint32_t) * static_cast<size_t>(num_tracks));
    std::memcpy(in_tree, s.in_tree, sizeof(int32_t) * static_cast<size_t>(num_in_tree));
    std::memcpy(tree, s.tree, sizeof(uint64_t) * 2 * static_cast<size_t>(leaves));
  }
  return *this;
}

MIDIMultiTrackIteratorState::~MIDIMultiTrackIteratorState() { Release(); }

void MIDIMultiTrackIteratorState::Reset() {
  Clear();
  Start();
  cur_time = 0;
  cur_event_track = -1;
}

void MIDIMultiTrackIteratorState::Clear() {
  for (int32_t j = 0; j < num_in_tree; ++j) {
    next_event_number[in_tree[j]] = -1;
    next_event_time[in_tree[j]] = 0xFFFFFFFFu;
  }
  num_in_tree = 0;
  leaves = 0;
  last_leaf = 0;
}

void MIDIMultiTrackIteratorState::Add(int32_t i, uint32_t time) {
  if (i < 0 || i >= num_tracks || (num_in_tree > 0 && in_tree[num_in_tree - 1] >= i)) return;
  next_event_number[i] = 0;
  next_event_time[i] = time;
  in_tree[num_in_tree++] = i;
}

void MIDIMultiTrackIteratorState::Start() {
  last_leaf = 0;
  leaves = 0;
  if (!tree || num_in_tree == 0) return;
  int32_t l = 1;
  while (l < num_in_tree) l *= 2;
  leaves = l;
  for (int32_t j = 0; j < leaves; ++j)
    tree[leaves + j] =
        j < num_in_tree ? Key(next_event_number[in_tree[j]], next_event_time[in_tree[j]]) : ~uint64_t{0};
  for (int32_t k = leaves - 1; k >= 1; --k) tree[k] = std::min(tree[2 * k], tree[2 * k + 1]);
}

void MIDIMultiTrackIteratorState::Rebuild() {
  num_in_tree = 0;
  for (int32_t i = 0; i < num_tracks; ++i) {
    if (next_event_number[i] >= 0) in_tree[num_in_tree++] = i;
  }
  Start();
}

int32_t MIDIMultiTrackIteratorState::LeafOf(int32_t i) {
  if (last_leaf < num_in_tree && in_tree[last_leaf] == i) return last_leaf;
  const int32_t* p = std::lower_bound(in_tree, in_tree + num_in_tree, i);
  if (p == in_tree + num_in_tree || *p != i) return -1;
  last_leaf = static_cast<int32_t>(p - in_tree);
  return last_leaf;
}

void MIDIMultiTrackIteratorState::SetNext(int32_t i, int32_t number, uint32_t time) {
  if (i < 0 || i >= num_tracks) return;
  next_event_number[i] = number;
  next_event_time[i] = time;
  int32_t j = LeafOf(i);
  if (j < 0) {
    // A track outside the tree is exhausted; one given an event joins it.
    if (number >= 0) Rebuild();
    return;
  }
  int32_t k = leaves + j;
  tree[k] = Key(number, time);
  for (k /= 2; k >= 1; k /= 2) tree[k] = std::min(tree[2 * k], tree[2 * k + 1]);
}

int32_t MIDIMultiTrackIteratorState::FirstAtMost(int32_t from, uint64_t key) const {
  if (from >= num_in_tree) return -1;
  // Walk up from the leaf before `from` to the first right sibling whose
  // subtree holds such a key, then down to its leftmost such leaf.
  int32_t k = leaves + from;
  if (tree[k] <= key) return from;
  while (k > 1) {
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
  uint64_t best = leaves > 0 ? tree[1] : ~uint64_t{0};
  if (best == ~uint64_t{0}) {
    cur_event_track = -1;
    cur_time = 0xFFFFFFFFu;
    return -1;
  }
  // The first leaf whose track comes after c.
  int32_t after;
  if (c >= 0 && last_leaf < num_in_tree && in_tree[last_leaf] == c)
    after = last_leaf + 1;
  else
    after = static_cast<int32_t>(std::upper_bound(in_tree, in_tree + num_in_tree, c) - in_tree);
  int32_t found = FirstAtMost(after, best);
  if (found < 0) found = FirstAtMost(0, best);
  last_leaf = found;
  cur_event_track = in_tree[found];
  cur_time = static_cast<uint32_t>(best);
  return cur_event_track;
}

// ---- MIDIMultiTrackIterator ----

MIDIMultiTrackIterator::MIDIMultiTrackIterator(MIDIMultiTrack* mt)
    : multitrack(mt), state(mt ? mt->num_tracks : 0) {}

void MIDIMultiTrackIterator::GoToTime(uint32_t time) {
  // Only the tracks holding events enter the search tree.
  state.Clear();
  int32_t n = multitrack ? multitrack->num_tracks : 0;
  if (n > state.num_tracks) n = state.num_tracks;
  for (int32_t i = 0; i < n; ++i) {
    const MIDIEventTrack* track = multitrack->tracks[i];
    if (track && track->num_events > 0) state.Add(i, track->GetEventAddress(0)->time);
  }
  state.Start();
  state.cur_time = 0;
  state.cur_event_track = 0;  // the rotation starts after track 0
  if (state.FindTrackOfFirstEvent() >= 0) {
    while (state.cur_time < time && GoToNextEvent()) {
    }
  }
}

bool MIDIMultiTrackIterator::GoToNextEvent() {
  if (state.cur_event_track < 0) return false;
  GoToNextEventOnTrack(state.cur_event_track);
  return state.FindTrackOfFirstEvent() >= 0;
}

bool MIDIMultiTrackIterator::GoToNextEventOnTrack(int32_t track) {
  if (track < 0 || track >= state.num_tracks || state.next_event_number[track] < 0) return false;
  // The multitrack may have fewer tracks than when the iterator was built.
  const MIDIEventTrack* t = multitrack && track < multitrack->num_tracks ? multitrack->tracks[track] : nullptr;
  int32_t next = state.next_event_number[track] + 1;
  if (!t || next >= t->num_events) {
    state.SetNext(track, -1, state.next_event_time[track]);
    return false;
  }
  state.SetNext(track, next, t->GetEventAddress(next)->time);
  return true;
}

bool MIDIMultiTrackIterator::GetCurEvent(int32_t* track, MIDITimedDataMsg** event) {
  int32_t t = state.cur_event_track;
  if (t < 0) return false;
  if (track) *track = t;
  if (!event) return true;
  int32_t i = state.next_event_number[t];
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
  if (time) *time = state.cur_time;
  return true;
}

}  // namespace tonvera
