#include "midi/midi_sequencer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace tonvera {

namespace {
// next_beat_clock beyond every 32-bit clock: no more beat markers in this walk.
constexpr uint64_t kNoMoreBeats = ~uint64_t{0};
}  // namespace

// ---- track notifier ----

void MIDISequencerTrackNotifier::Notify(int32_t item) {
  if (notifier)
    notifier->Notify(sequencer, MIDISequencerGUIEvent(MIDISequencerGUIEvent::GroupTrack, track_number, item));
}

void MIDISequencerTrackNotifier::NotifyConductor(int32_t item) {
  if (notifier && track_number == 0)
    notifier->Notify(sequencer, MIDISequencerGUIEvent(MIDISequencerGUIEvent::GroupConductor, 0, item));
}

// ---- track state ----

MIDISequencerTrackState::MIDISequencerTrackState(MIDISequencer* seq, int32_t track, MIDISequencerGUIEventNotifier* n)
    : MIDISequencerTrackNotifier(seq, track, n), program(-1) {
  Reset();
}

void MIDISequencerTrackState::GoToZero() {
  tempo_bpm = 120.0f;
  timesig_numerator = 4;
  timesig_denominator = 4;
  bender_value = 0;
  matrix.Clear();
}

void MIDISequencerTrackState::Reset() {
  tempo_bpm = 120.0f;
  volume = 100;
  timesig_numerator = 4;
  timesig_denominator = 4;
  bender_value = 0;
  track_name[0] = 0;
  got_good_track_name = false;
  notes_are_on = false;
  matrix.Clear();
}

bool MIDISequencerTrackState::Process(MIDITimedDataMsg* msg) {
  if (msg->service == SERVICE_NO_OPERATION) return false;
  // The change is told last: the notifier may call back and restore a saved state
  // (MIDISequencer::SetState), which deletes the states the saved one lacks, this one too. An
  // event changes at most one of the things told.
  int32_t told = 0;
  bool conductor = false;
  if (msg->IsChannelMsg()) {
    if (msg->IsPitchBend()) {
      bender_value = msg->GetBenderValue();
    } else if (msg->IsControlChange() && msg->byte1 == 7) {
      volume = msg->byte2;
      told = MIDISequencerGUIEvent::GroupTrackVolume;
    } else if (msg->IsProgramChange()) {
      program = msg->byte1;
      told = MIDISequencerGUIEvent::GroupTrackPG;
    }
  } else if (msg->IsMetaEvent()) {
    const MIDISystemExclusive* payload = msg->GetPayload();
    if (msg->IsTempo()) {
      tempo_bpm = static_cast<float>(msg->GetTempo32()) * 0.03125f;
      if (tempo_bpm < 1.0f) tempo_bpm = 120.0f;
      told = MIDISequencerGUIEvent::GroupConductorTempo;
      conductor = true;
    } else if (msg->IsTimeSig()) {
      timesig_numerator = msg->byte2;
      timesig_denominator = msg->byte3;
      told = MIDISequencerGUIEvent::GroupConductorTimesig;
      conductor = true;
    } else if (payload && ((msg->byte1 == META_TRACK_NAME || msg->byte1 == META_INSTRUMENT_NAME) ||
                           (msg->byte1 == META_GENERIC_TEXT && msg->time == 0 && !got_good_track_name))) {
      got_good_track_name = true;
      int32_t n = payload->length < 255 ? payload->length : 255;
      if (n < 0) n = 0;
      for (int32_t i = 0; i < n; ++i) {
        uint8_t b = payload->buf[i];
        if (b == 0xD2 || b == 0xD3)
          b = 0x22;
        else if (b == 0xD5)
          b = 0x27;
        else if (b >= 0x80)
          b = 0x20;
        track_name[i] = static_cast<char>(b);
      }
      track_name[n] = 0;
      told = MIDISequencerGUIEvent::GroupTrackName;
    }
  }
  if (matrix.Process(*msg)) {
    bool sounding = matrix.total_count > 0;
    if (sounding != notes_are_on) {
      notes_are_on = sounding;
      told = MIDISequencerGUIEvent::GroupTrackNote;
    }
  }
  // Nothing of this state is used once the notifier has been called.
  if (conductor)
    NotifyConductor(told);
  else if (told != 0)
    Notify(told);
  return true;
}

// ---- track processor ----

MIDISequencerTrackProcessor::MIDISequencerTrackProcessor() : extra_process(nullptr) { Reset(); }

void MIDISequencerTrackProcessor::Reset() {
  mute = false;
  solo = false;
  velocity_scale = 100;
  rechannel = -1;
  transpose = 0;
}

bool MIDISequencerTrackProcessor::Process(MIDITimedDataMsg* msg) {
  if (mute || msg->service == SERVICE_NO_OPERATION) return false;
  if (extra_process && !extra_process->Process(msg)) return false;
  if (!msg->IsChannelMsg()) return true;
  if (rechannel != -1) msg->status = static_cast<uint8_t>((msg->status & 0xF0) | (rechannel & 0x0F));
  if (msg->IsNoteOn() && msg->byte2 != 0) {
    int64_t v = int64_t{msg->byte2} * velocity_scale / 100;
    if (v < 0) v = 0;
    msg->byte2 = static_cast<uint8_t>(v);
  }
  if (msg->IsNoteOn() || msg->IsNoteOff() || msg->IsPolyPressure()) {
    int64_t n = int64_t{msg->byte1} + transpose;
    if (n < 0 || n > 127) return false;
    msg->byte1 = static_cast<uint8_t>(n);
  }
  return true;
}

// ---- play state ----

MIDISequencerPlayState::MIDISequencerPlayState(MIDIMultiTrack* mt, MIDISequencer* seq,
                                               MIDISequencerGUIEventNotifier* n)
    : notifier(n), multitrack(mt), num_tracks(mt ? mt->num_tracks : 0), iterator(mt), cur_clock(0),
      cur_time_ms(0), cur_beat(0), cur_measure(0), next_beat_clock(0), sequencer(seq) {}

MIDISequencerPlayState::MIDISequencerPlayState(const MIDISequencerPlayState& s)
    : notifier(s.notifier), multitrack(s.multitrack), num_tracks(s.num_tracks), iterator(s.iterator.multitrack),
      cur_clock(s.cur_clock), cur_time_ms(s.cur_time_ms), cur_beat(s.cur_beat), cur_measure(s.cur_measure),
      next_beat_clock(s.next_beat_clock), sequencer(s.sequencer) {
  CopyFrom(s);
}

namespace {
// Stands for every track state not made (and every index out of range): a
// state as new, shared and never changed.
const MIDISequencerTrackState& StateAsNew() {
  static const MIDISequencerTrackState as_new(nullptr, -1, nullptr);
  return as_new;
}
}  // namespace

const MIDISequencerTrackState* MIDISequencerPlayState::TrackState(int32_t i) const {
  const MIDISequencerTrackState* p = track_states.Get(i);
  return p ? p : &StateAsNew();
}

// A track's state is made when first needed (an untouched one is as new), so
// the many empty tracks a file may announce cost nothing. The room for every
// track is made with the first state, so making later ones never moves the
// room under a reader.
MIDISequencerTrackState* MIDISequencerPlayState::MakeTrackState(int32_t i) {
  if (MIDISequencerTrackState* p = track_states.Get(i)) return p;
  if (i < 0 || i >= NumTrackStates()) return nullptr;
  MIDISequencerTrackState* p = nullptr;
  if (track_states.Reserve(NumTrackStates()))
    p = track_states.Make(i, [&] { return new (std::nothrow) MIDISequencerTrackState(sequencer, i, notifier); });
  if (!p) Fail();  // the walk ends here, its next event and time with it
  return p;
}

MIDISequencerPlayState& MIDISequencerPlayState::operator=(const MIDISequencerPlayState& s) {
  CopyFrom(s);
  return *this;
}

bool MIDISequencerPlayState::CopyFrom(const MIDISequencerPlayState& s) {
  if (this == &s) return true;
  if (NumTrackStates() != s.NumTrackStates()) track_states.Clear();
  num_tracks = s.num_tracks;
  failed = s.failed;
  // Only the states made on either side are visited: states s lacks go (from
  // the last, so the list stays in order), the others are copied.
  std::span<const int32_t> mine = track_states.Made();
  for (size_t k = mine.size(); k-- > 0;) {
    if (!s.track_states.Get(mine[k])) track_states.Remove(mine[k]);
  }
  bool ok = track_states.Reserve(NumTrackStates());
  for (size_t k = 0; ok && k < s.track_states.Made().size(); ++k) {
    const int32_t i = s.track_states.Made()[k];
    const MIDISequencerTrackState& from = *s.track_states.Get(i);
    if (MIDISequencerTrackState* to = track_states.Get(i))
      *to = from;
    else
      ok = track_states.Make(i, [&] { return new (std::nothrow) MIDISequencerTrackState(from); }) != nullptr;
  }
  iterator.multitrack = s.iterator.multitrack;
  if (!iterator.state.CopyFrom(s.iterator.state)) ok = false;
  cur_clock = s.cur_clock;
  cur_time_ms = s.cur_time_ms;
  cur_beat = s.cur_beat;
  cur_measure = s.cur_measure;
  next_beat_clock = s.next_beat_clock;
  if (!ok) Fail();  // nothing more to walk
  return ok;
}

MIDISequencerPlayState::~MIDISequencerPlayState() = default;

// ---- sequencer ----

MIDISequencer::MIDISequencer(MIDIMultiTrack* mt, MIDISequencerGUIEventNotifier* n)
    : solo_mode(false), tempo_scale(100), num_tracks(mt ? mt->num_tracks : 0), state(mt, this, n) {
  // Stand at the start (without notifying), so an unpositioned sequencer never
  // reads an iterator that was not set up. The iterator itself is positioned
  // when first used: most callers position the sequencer at once, and each
  // positioning looks at every track.
  RewindClock();
}

MIDISequencer::~MIDISequencer() { delete[] scan_steps; }

uint64_t MIDISequencer::NextBeatAfter(uint64_t from) const {
  if (from > 0xFFFFFFFFu) return kNoMoreBeats;
  int64_t denominator = state.TrackState(0)->timesig_denominator;
  int64_t cpb = state.multitrack ? state.multitrack->clocks_per_beat : 0;
  if (denominator <= 0) return kNoMoreBeats;
  int64_t step = cpb * 4 / denominator;
  if (step <= 0) return kNoMoreBeats;
  uint64_t next = from + static_cast<uint64_t>(step);
  return next > 0xFFFFFFFFu ? kNoMoreBeats : next;
}

uint64_t MIDISequencer::BeatStep() const {
  int64_t denominator = state.TrackState(0)->timesig_denominator;
  int64_t cpb = state.multitrack ? state.multitrack->clocks_per_beat : 0;
  if (denominator <= 0) return 0;
  int64_t step = cpb * 4 / denominator;
  return step > 0 ? static_cast<uint64_t>(step) : 0;
}

uint64_t MIDISequencer::BeatsThrough(uint32_t clock) const {
  if (state.next_beat_clock > clock) return 0;
  // The next beat was placed with the step of its time; the later ones take
  // today's step (none when it is 0).
  uint64_t step = BeatStep();
  return step == 0 ? 1 : (clock - state.next_beat_clock) / step + 1;
}

namespace {

// x := float(x + d) repeated up to n times (d >= 0), as the sequencer adds the
// milliseconds of equal beat steps one by one, but in bulk: within one binade
// of float every step after the first adds the same amount, so a run of them
// is one multiplication. Stops before a value that is not below limit when
// has_limit is set; *taken := the steps made.
float AddRepeatedly(float x, double d, uint64_t n, bool has_limit, float limit, uint64_t* taken) {
  uint64_t k = 0;
  while (k < n) {
    float x1 = static_cast<float>(x + d);
    if (has_limit && !(x1 < limit)) break;
    if (x1 == x) {  // a fixed point: every further step gives the same
      k = n;
      break;
    }
    if (n - k >= 3 && std::isnormal(x) && std::isfinite(x1) && x > 0) {
      float x2 = static_cast<float>(x1 + d);
      int e0, e1, e2;
      std::frexp(x, &e0);
      std::frexp(x1, &e1);
      std::frexp(x2, &e2);
      if (e0 == e1 && e1 == e2 && (!has_limit || x2 < limit)) {
        double inc = static_cast<double>(x2) - x1;
        double top = std::ldexp(1.0, e0);       // the binade's end
        double ulp = std::ldexp(1.0, e0 - 24);  // its float spacing
        // Runs that stay clear of the binade's end (where the spacing
        // changes) and of the limit; the margins are settled one step at a time.
        double room = (top - 2 * ulp - x2) / inc - 1;
        if (has_limit) room = std::min(room, (static_cast<double>(limit) - x2) / inc - 1);
        room = std::min(room, static_cast<double>(n - k - 2));
        if (room >= 1) {
          uint64_t j = static_cast<uint64_t>(room);
          x = static_cast<float>(x2 + static_cast<double>(j) * inc);
          k += 2 + j;
          continue;
        }
      }
    }
    x = x1;
    ++k;
  }
  *taken = k;
  return x;
}

}  // namespace

uint64_t MIDISequencer::SkipBeats(uint64_t n, bool has_ms_limit, float ms_limit) {
  if (n == 0) return 0;
  float t;
  // A notifier that listens hears of every beat: one at a time then. So is the
  // first beat taken, which may follow an event at any distance.
  bool listening = state.notifier && state.notifier->GetEnable();
  uint64_t done = 0;
  bool deliver = deliver_beat_markers;
  deliver_beat_markers = true;  // GetNextEvent below gives the beat itself
  bool stopped = false;
  const uint32_t position = position_changes;
  while (done < n && (listening || done == 0)) {
    if (has_ms_limit && !(GetNextEventTimeMs(&t) && t < ms_limit)) {
      stopped = true;
      break;
    }
    GetNextEvent(nullptr, nullptr);
    ++done;
    // The notifier told of that beat moved the sequencer: the beats counted are no longer ahead.
    if (position_changes != position) {
      stopped = true;
      break;
    }
  }
  deliver_beat_markers = deliver;
  if (stopped || done == n) return done;
  // The others follow one beat step apart.
  uint64_t step = BeatStep();
  uint64_t taken = n - done;
  float ms = state.cur_time_ms;
  if (ms_per_clock > 0) {
    ms = AddRepeatedly(ms, static_cast<double>(step) * ms_per_clock, n - done, has_ms_limit, ms_limit, &taken);
  } else if (has_ms_limit) {
    return done;  // without a rate the walk by milliseconds stops here
  } else {
    ms = 0;
  }
  if (taken == 0) return done;
  uint64_t last = state.next_beat_clock + (taken - 1) * step;
  state.cur_clock = static_cast<uint32_t>(last);
  state.cur_time_ms = ms;
  state.next_beat_clock = NextBeatAfter(last);
  beat_marker.time = state.cur_clock;
  int64_t numerator = state.TrackState(0)->timesig_numerator;
  if (numerator < 1) numerator = 1;  // every beat then begins a measure, as with 1
  int64_t total = state.cur_beat + static_cast<int64_t>(taken);
  state.cur_beat = static_cast<int32_t>(total % numerator);
  state.cur_measure = static_cast<int32_t>(static_cast<uint32_t>(state.cur_measure) +
                                           static_cast<uint32_t>(total / numerator));
  return done + taken;
}

void MIDISequencer::StepOverBeats() {
  PositionIterator();
  if (Failed()) return;
  uint32_t event_time;
  if (state.iterator.GetCurEventTime(&event_time)) SkipBeats(BeatsThrough(event_time), false, 0);
}

bool MIDISequencer::GetNextEventTime(uint32_t* clock) {
  PositionIterator();
  if (Failed()) return false;  // a failed walk stands at the end
  uint32_t t;
  if (!state.iterator.GetCurEventTime(&t)) return false;
  if (state.next_beat_clock < t) t = static_cast<uint32_t>(state.next_beat_clock);
  if (clock) *clock = t;
  return true;
}

bool MIDISequencer::GetNextEventTimeMs(double* ms) {
  uint32_t clock;
  if (!GetNextEventTime(&clock)) return false;
  int32_t cpb = state.multitrack ? state.multitrack->clocks_per_beat : 0;
  float bpm = state.TrackState(0)->tempo_bpm;
  // The milliseconds per clock change only with the tempo, the scale and the division.
  if (bpm != rate_bpm || tempo_scale != rate_scale || cpb != rate_cpb) {
    double rate = 0.01 * tempo_scale * bpm * (1.0 / 60.0) * cpb;
    rate_bpm = bpm;
    rate_scale = tempo_scale;
    rate_cpb = cpb;
    ms_per_clock = rate > 0 ? 1000.0 / rate : 0.0;
  }
  if (!(ms_per_clock > 0)) return false;
  uint32_t diff = clock - state.cur_clock;
  if (ms) *ms = state.cur_time_ms + diff * ms_per_clock;
  return true;
}

bool MIDISequencer::GetNextEventTimeMs(float* ms) {
  double d;
  if (!GetNextEventTimeMs(&d)) return false;
  if (ms) *ms = static_cast<float>(d);
  return true;
}

bool MIDISequencer::GetNextEvent(int32_t* tracknum, MIDITimedDataMsg* msg) {
  PositionIterator();
  if (Failed()) return false;
  uint32_t event_time;
  if (!state.iterator.GetCurEventTime(&event_time)) return false;
  // A notifier that moves the sequencer while it is told of an item leaves the new position's
  // next item where it is: nothing of it is taken here.
  const uint32_t position = position_changes;
  if (!deliver_beat_markers) {
    StepOverBeats();
    if (position_changes != position) return false;  // told of a beat stepped over
  }
  uint32_t clock = event_time;
  GetNextEventTime(&clock);
  float ms = 0;
  GetNextEventTimeMs(&ms);
  state.cur_clock = clock;
  state.cur_time_ms = ms;

  if (state.next_beat_clock > event_time) {
    int32_t track;
    MIDITimedDataMsg* ev;
    if (!state.iterator.GetCurEvent(&track, &ev)) return false;
    MIDITimedDataMsg* m = msg ? msg : &scratch;
    *m = *ev;
    if (!PayloadCopied(ev->payload, m->payload)) {
      // The copy came back short: the walk ends here rather than deliver it.
      m->ClearPayload();
      state.Fail();
      return false;
    }
    if (tracknum) *tracknum = track;
    MIDISequencerTrackProcessor* p = processors.Get(track);
    if (!p) p = &default_processor;
    bool refused = solo_mode && track != 0 && !p->solo;
    if (!refused) refused = !p->Process(m);
    if (!refused) {
      // A state refuses only a no-operation; an end-of-track changes none, so
      // no state is made for it.
      if ((follow_track_states || track == 0) && (state.track_states.Get(track) || !m->IsEndOfTrack())) {
        MIDISequencerTrackState* ts = state.MakeTrackState(track);
        if (!ts) {
          state.Fail();  // out of memory (or no such track): the walk ends here
          return false;
        }
        refused = !ts->Process(m);
      } else {
        refused = m->service == SERVICE_NO_OPERATION;
      }
    }
    if (refused) m->SetNoOp();  // the time stays
    // A notifier that moved the sequencer (or restored a state) has set the next event itself.
    if (position_changes == position) state.iterator.GoToNextEvent();
    return true;
  }

  // A beat lies at or before the event: its marker comes first.
  beat_marker.Clear();
  beat_marker.SetBeatMarker();
  beat_marker.time = static_cast<uint32_t>(state.next_beat_clock);
  if (tracknum) *tracknum = 0;
  if (msg) *msg = beat_marker;
  int32_t beat = state.cur_beat + 1;
  int32_t measure = state.cur_measure;
  if (beat >= state.TrackState(0)->timesig_numerator) {
    beat = 0;
    ++measure;
  }
  state.next_beat_clock = NextBeatAfter(state.next_beat_clock);
  state.cur_beat = beat;
  state.cur_measure = measure;
  if (state.notifier) {
    state.notifier->Notify(this, MIDISequencerGUIEvent(MIDISequencerGUIEvent::GroupTransport, 0,
                                                       MIDISequencerGUIEvent::GroupTransportBeat));
    if (beat == 0 && position_changes == position)  // not when that moved the sequencer
      state.notifier->Notify(this, MIDISequencerGUIEvent(MIDISequencerGUIEvent::GroupTransport, 0,
                                                         MIDISequencerGUIEvent::GroupTransportMeasure));
  }
  // A beat marker changes no state, so none is made for it.
  if (MIDISequencerTrackState* ts = state.ExistingTrackState(0)) ts->Process(&beat_marker);
  return true;
}

void MIDISequencer::PositionIterator() {
  if (!iterator_positioned) state.iterator.GoToTime(0);
  iterator_positioned = true;
}

void MIDISequencer::Rewind() {
  state.ClearFailed();
  state.iterator.GoToTime(0);  // a failure here stays until the next rewind
  iterator_positioned = true;
  RewindClock();
}

void MIDISequencer::RewindClock() {
  for (int32_t i : state.TracksWithStates()) state.track_states.Get(i)->GoToZero();  // the others are as new
  state.cur_time_ms = 0;
  state.cur_clock = 0;
  state.cur_beat = 0;
  state.cur_measure = 0;
  state.next_beat_clock = NextBeatAfter(0);
}

void MIDISequencer::NotifyAll() {
  if (state.notifier) state.notifier->Notify(this, MIDISequencerGUIEvent(0));
}

bool MIDISequencer::GoToZero() {
  ++position_changes;
  Rewind();
  return ScanEventsAtThisTime();
}

bool MIDISequencer::GoToTime(uint32_t clock) {
  ++position_changes;
  bool enabled = false;
  if (state.notifier) {
    enabled = state.notifier->GetEnable();
    state.notifier->SetEnable(false);
  }
  if (clock < state.cur_clock || clock == 0)
    Rewind();
  else
    PositionIterator();
  uint32_t t, event_time;
  int32_t track;
  MIDITimedDataMsg ev;
  while (GetNextEventTime(&t) && t < clock) {
    // The beats before the next event (and before the clock) in one step.
    if (state.iterator.GetCurEventTime(&event_time) && state.next_beat_clock <= event_time) {
      SkipBeats(BeatsThrough(event_time < clock - 1 ? event_time : clock - 1), false, 0);
      continue;
    }
    if (!GetNextEvent(&track, &ev)) break;
  }
  const bool scanned = ScanEventsAtThisTime();
  if (state.notifier) {
    state.notifier->SetEnable(enabled);
    NotifyAll();
  }
  return scanned && !Failed();
}

bool MIDISequencer::GoToTimeMs(float ms) {
  ++position_changes;
  bool enabled = false;
  if (state.notifier) {
    enabled = state.notifier->GetEnable();
    state.notifier->SetEnable(false);
  }
  if (ms < state.cur_time_ms || ms == 0)
    Rewind();
  else
    PositionIterator();
  float t;
  uint32_t event_time;
  int32_t track;
  MIDITimedDataMsg ev;
  while (GetNextEventTimeMs(&t) && t < ms) {
    if (state.iterator.GetCurEventTime(&event_time) && state.next_beat_clock <= event_time) {
      if (SkipBeats(BeatsThrough(event_time), true, ms) == 0) break;
      continue;
    }
    if (!GetNextEvent(&track, &ev)) break;
  }
  if (state.notifier) {
    state.notifier->SetEnable(enabled);
    NotifyAll();
  }
  return !Failed();
}

bool MIDISequencer::GoToMeasure(int32_t measure, int32_t beat) {
  ++position_changes;
  bool enabled = false;
  if (state.notifier) {
    enabled = state.notifier->GetEnable();
    state.notifier->SetEnable(false);
  }
  if (measure < state.cur_measure || measure == 0)
    Rewind();
  else
    PositionIterator();
  uint32_t t, event_time;
  int32_t track;
  MIDITimedDataMsg ev;
  while (!(state.cur_measure > measure || (state.cur_measure == measure && state.cur_beat >= beat))) {
    if (!GetNextEventTime(&t)) break;
    if (state.iterator.GetCurEventTime(&event_time) && state.next_beat_clock <= event_time) {
      // Beats up to the event, or as many as reach the measure and beat asked
      // for, counted from a position within the measure (after one beat).
      uint64_t n = BeatsThrough(event_time);
      int64_t numerator = state.TrackState(0)->timesig_numerator;
      if (numerator < 1) numerator = 1;  // every beat begins a measure, as with 1
      int64_t target = int64_t{measure} * numerator + std::clamp<int64_t>(beat, 0, numerator);
      int64_t here = int64_t{state.cur_measure} * numerator + state.cur_beat;
      if (state.cur_beat < 0 || state.cur_beat >= numerator || target - here < 1)
        n = 1;
      else if (static_cast<uint64_t>(target - here) < n)
        n = static_cast<uint64_t>(target - here);
      SkipBeats(n, false, 0);
      continue;
    }
    if (!GetNextEvent(&track, &ev)) break;
  }
  const bool scanned = ScanEventsAtThisTime();
  if (state.notifier) {
    state.notifier->SetEnable(enabled);
    NotifyAll();
  }
  return scanned && !Failed() && state.cur_measure == measure && state.cur_beat == beat;
}

bool MIDISequencer::PushScanStep(const IteratorStep& step) {
  if (num_scan_steps == scan_steps_room) {
    int64_t grown = std::max<int64_t>(int64_t{scan_steps_room} * 2, 16);
    if (grown > INT32_MAX) return false;
    IteratorStep* steps = new (std::nothrow) IteratorStep[static_cast<size_t>(grown)];
    if (!steps) return false;
    std::copy(scan_steps, scan_steps + num_scan_steps, steps);
    delete[] scan_steps;
    scan_steps = steps;
    scan_steps_room = static_cast<int32_t>(grown);
  }
  scan_steps[num_scan_steps++] = step;
  return true;
}

bool MIDISequencer::ScanEventsAtThisTime() {
  PositionIterator();
  // The iterator is put back track by track, undoing each event consumed, so
  // the scan costs per event and not per track.
  MIDIMultiTrackIteratorState& it = state.iterator.state;
  const uint32_t saved_time = it.cur_time;
  const int32_t saved_track = it.cur_event_track;
  num_scan_steps = 0;
  bool ok = true;
  const auto next = [&](int32_t* track, MIDITimedDataMsg* ev) {
    const int32_t t = it.cur_event_track;
    if (t >= 0 && t < it.num_tracks && !PushScanStep({t, it.NextEventNumber(t), it.NextEventTime(t)})) {
      ok = false;  // the event could not be put back: not consumed
      return false;
    }
    return GetNextEvent(track, ev);
  };
  int32_t measure = state.cur_measure;
  int32_t beat = state.cur_beat;
  uint32_t clock = state.cur_clock;
  float ms = state.cur_time_ms;
  uint32_t t;
  int32_t track;
  MIDITimedDataMsg ev;
  const uint32_t position = position_changes;
  while (GetNextEventTime(&t) && t == clock) {
    if (!next(&track, &ev)) break;
    // The notifier moved the sequencer (the scan at zero tells it): the new position stands.
    if (position_changes != position) return !Failed();
  }
  if (Failed()) return false;  // the walk has ended; there is nothing to put back
  for (int32_t i = num_scan_steps; i-- > 0;) it.SetNext(scan_steps[i].track, scan_steps[i].number, scan_steps[i].time);
  it.cur_time = saved_time;
  it.cur_event_track = saved_track;
  state.cur_measure = measure;
  state.cur_beat = beat;
  state.cur_clock = clock;
  state.cur_time_ms = ms;
  if (!ok) state.Fail();
  return ok;
}

double MIDISequencer::GetMusicDurationSeconds() {
  double d = 0;
  if (!GoToZero()) return d;  // stands at the end: no event walked
  int32_t track;
  MIDITimedDataMsg ev;
  // Beat markers do not count: they are stepped over.
  bool deliver = deliver_beat_markers;
  deliver_beat_markers = false;
  while (GetNextEvent(&track, &ev)) {
    if (!ev.IsEndOfTrack() && !ev.IsBeatMarker()) d = state.cur_time_ms;
  }
  deliver_beat_markers = deliver;
  return d * 0.001;
}

void MIDISequencer::SetTempoScale(float scale) {
  float percent = scale * 100.0f;
  // Out of the integer range (or NaN) the conversion would be undefined.
  if (!(percent > -2147483520.0f && percent < 2147483520.0f)) percent = percent > 0 ? 2147483520.0f : 0.0f;
  tempo_scale = static_cast<int32_t>(percent);
}

void MIDISequencer::SetSoloMode(bool m, int32_t track) {
  solo_mode = m;
  for (int32_t i : processors.Made()) processors.Get(i)->solo = false;
  if (track >= 0 && track < state.NumTrackStates()) {
    if (MIDISequencerTrackProcessor* p = GetTrackProcessor(track)) p->solo = true;
  }
}

MIDISequencerTrackProcessor* MIDISequencer::GetTrackProcessor(int32_t i) {
  // The room for every track is taken at once, so that the table never moves under a walk
  // that reads it on another thread.
  if (i < 0 || i >= state.NumTrackStates() || !processors.Reserve(state.NumTrackStates())) return nullptr;
  return processors.Make(i, [] { return new (std::nothrow) MIDISequencerTrackProcessor(); });
}

void MIDISequencer::ClearAllNoteMatrices() {
  for (int32_t i : state.TracksWithStates()) state.track_states.Get(i)->matrix.Clear();
}

void MIDISequencer::ResetTrack(int32_t i) {
  if (i < 0 || i >= state.NumTrackStates()) return;
  if (MIDISequencerTrackState* t = state.track_states.Get(i)) t->Reset();
  if (MIDISequencerTrackProcessor* p = processors.Get(i)) p->Reset();
}

void MIDISequencer::ResetAllTracks() {
  for (int32_t i : state.TracksWithStates()) state.track_states.Get(i)->Reset();
  for (int32_t i : processors.Made()) processors.Get(i)->Reset();
}

// ---- text notifier ----

void MIDISequencerGUIEventNotifierText::Notify(const MIDISequencer* seq, MIDISequencerGUIEvent e) {
  if (!enable || !file) return;
  std::fprintf(file, "GUI EVENT: G=%d, SG=%d, ITEM=%d\n", e.GetEventGroup(), e.GetEventSubGroup(), e.GetEventItem());
  if (!seq) return;
  if (e.GetEventGroup() == MIDISequencerGUIEvent::GroupTransport &&
      e.GetEventItem() == MIDISequencerGUIEvent::GroupTransportBeat) {
    std::fprintf(file, "MEAS %3d BEAT %3d\n", seq->GetCurrentMeasure() + 1, seq->GetCurrentBeat() + 1);
  }
  if (e.GetEventGroup() == MIDISequencerGUIEvent::GroupConductor) {
    const MIDISequencerTrackState* ts = seq->GetTrackState(0);
    if (e.GetEventItem() == MIDISequencerGUIEvent::GroupConductorTimesig)
      std::fprintf(file, "TIMESIG: %d/%d\n", ts->timesig_numerator, ts->timesig_denominator);
    else if (e.GetEventItem() == MIDISequencerGUIEvent::GroupConductorTempo)
      std::fprintf(file, "TEMPO: %3.2f\n", static_cast<double>(ts->tempo_bpm));
  }
}

}  // namespace tonvera
