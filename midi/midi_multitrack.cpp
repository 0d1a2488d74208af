#include "midi/midi_multitrack.h"

#include <new>

namespace tonvera {

// ---- MIDIMultiTrack ----

MIDIMultiTrack::MIDIMultiTrack(int32_t n, bool owns)
    : tracks(nullptr), num_tracks(0), owns_tracks(owns), clocks_per_beat(0) {
  ClearAndResize(n, owns);
}

MIDIMultiTrack::~MIDIMultiTrack() { ReleaseTracks(); }

void MIDIMultiTrack::ReleaseTracks() {
  if (tracks && owns_tracks) {
    for (int32_t i = 0; i < num_tracks; ++i) delete tracks[i];
  }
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
  for (int32_t i = 0; i < n; ++i) tracks[i] = nullptr;
  num_tracks = n;
  if (owns) {
    for (int32_t i = 0; i < n; ++i) {
      tracks[i] = new (std::nothrow) MIDIEventTrack();
      if (!tracks[i]) {
        ReleaseTracks();
        return false;
      }
    }
  }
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
    : cur_time(0), cur_event_track(0), num_tracks(n > 0 ? n : 0), next_event_number(nullptr),
      next_event_time(nullptr) {
  if (num_tracks > 0) {
    next_event_number = new (std::nothrow) int32_t[num_tracks];
    next_event_time = new (std::nothrow) uint32_t[num_tracks];
    if (!next_event_number || !next_event_time) {
      delete[] next_event_number;
      delete[] next_event_time;
      next_event_number = nullptr;
      next_event_time = nullptr;
      num_tracks = 0;
    }
  }
  Reset();
}

MIDIMultiTrackIteratorState::MIDIMultiTrackIteratorState(const MIDIMultiTrackIteratorState& s)
    : MIDIMultiTrackIteratorState(s.num_tracks) {
  *this = s;
}

MIDIMultiTrackIteratorState& MIDIMultiTrackIteratorState::operator=(const MIDIMultiTrackIteratorState& s) {
  if (this == &s) return *this;
  if (num_tracks != s.num_tracks) {
    int32_t* numbers = s.num_tracks > 0 ? new (std::nothrow) int32_t[s.num_tracks] : nullptr;
    uint32_t* times = s.num_tracks > 0 ? new (std::nothrow) uint32_t[s.num_tracks] : nullptr;
    if (s.num_tracks > 0 && (!numbers || !times)) {
      delete[] numbers;
      delete[] times;
      return *this;  // out of memory: keep the old state
    }
    delete[] next_event_number;
    delete[] next_event_time;
    next_event_number = numbers;
    next_event_time = times;
    num_tracks = s.num_tracks;
  }
  cur_time = s.cur_time;
  cur_event_track = s.cur_event_track;
  for (int32_t i = 0; i < num_tracks; ++i) {
    next_event_number[i] = s.next_event_number[i];
    next_event_time[i] = s.next_event_time[i];
  }
  return *this;
}

MIDIMultiTrackIteratorState::~MIDIMultiTrackIteratorState() {
  delete[] next_event_number;
  delete[] next_event_time;
}

void MIDIMultiTrackIteratorState::Reset() {
  cur_time = 0;
  cur_event_track = 0;
  for (int32_t i = 0; i < num_tracks; ++i) {
    next_event_number[i] = 0;
    next_event_time[i] = 0xFFFFFFFFu;
  }
}

int32_t MIDIMultiTrackIteratorState::FindTrackOfFirstEvent() {
  // Visit c+1, c+2, ..., c+n modulo n, so the current track comes last, and take
  // the first visited track of the smallest time. Each visit makes a key of the
  // time and the visiting rank; the smallest key is that track. An exhausted
  // track gets a key above every real one, so an event at the largest time is
  // still found (no sentinel time). The keys keep the loop free of branches.
  const int32_t n = num_tracks;
  const int32_t c = cur_event_track >= 0 && cur_event_track < n ? cur_event_track : -1;
  uint64_t best = ~uint64_t{0};
  uint32_t rank = 0;
  auto visit = [&](int32_t t) {
    uint64_t key = (static_cast<uint64_t>(next_event_time[t]) << 32) | rank++;
    key = next_event_number[t] < 0 ? ~uint64_t{0} : key;
    best = key < best ? key : best;
  };
  for (int32_t t = c + 1; t < n; ++t) visit(t);
  for (int32_t t = 0; t <= c; ++t) visit(t);
  if (best == ~uint64_t{0}) {
    cur_event_track = -1;
    cur_time = 0xFFFFFFFFu;
    return -1;
  }
  int32_t found = c + 1 + static_cast<int32_t>(best & 0xFFFFFFFFu);
  if (found >= n) found -= n;
  cur_event_track = found;
  cur_time = static_cast<uint32_t>(best >> 32);
  return found;
}

// ---- MIDIMultiTrackIterator ----

MIDIMultiTrackIterator::MIDIMultiTrackIterator(MIDIMultiTrack* mt)
    : multitrack(mt), state(mt ? mt->num_tracks : 0) {}

void MIDIMultiTrackIterator::GoToTime(uint32_t time) {
  state.Reset();
  int32_t n = multitrack ? multitrack->num_tracks : 0;
  if (n > state.num_tracks) n = state.num_tracks;
  for (int32_t i = 0; i < state.num_tracks; ++i) state.next_event_number[i] = -1;
  for (int32_t i = 0; i < n; ++i) {
    const MIDIEventTrack* track = multitrack->tracks[i];
    if (track && track->num_events > 0) {
      state.next_event_number[i] = 0;
      state.next_event_time[i] = track->GetEventAddress(0)->time;
    }
  }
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
    state.next_event_number[track] = -1;
    return false;
  }
  state.next_event_number[track] = next;
  state.next_event_time[track] = t->GetEventAddress(next)->time;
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
