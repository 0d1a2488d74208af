// The sequencer: delivers the events of a multitrack one at a time in merged
// time order with beat markers, keeping the clock, the time in milliseconds and
// the beat and measure, with per-track processing (mute, solo, rechannel,
// velocity scale, transposition) and per-track state.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <span>

#include "midi/midi_matrix.h"
#include "midi/midi_msg.h"
#include "midi/midi_multitrack.h"
#include "midi/midi_notifier.h"
#include "midi/midi_process.h"

namespace tonvera {

class MIDISequencer;

// Owned objects per track, each null until made, and the list of the tracks
// whose objects were made, in the order they were made (so copying and
// resetting cost per object made, not per track announced). Nothing here
// throws: every allocation that fails is a false result.
//
// Reading (Get) never allocates and is safe alongside Make on another thread
// as long as the room was reserved beforehand: a slot is published complete.
// Reserve, Clear, Remove and a Make that must grow the room are not.
template <class T>
class MIDITrackSlots {
 public:
  MIDITrackSlots() = default;
  MIDITrackSlots(const MIDITrackSlots&) = delete;
  MIDITrackSlots& operator=(const MIDITrackSlots&) = delete;
  ~MIDITrackSlots() { Clear(); }

  // Track i's object, or null when it was not made (any i, negative too).
  T* Get(int32_t i) const {
    if (i < 0 || i >= room_.load(std::memory_order_acquire)) return nullptr;
    return slots_.load(std::memory_order_relaxed)[i].load(std::memory_order_acquire);
  }
  // Room for tracks 0 .. n - 1; false when memory runs out (the room is then
  // as before). The room at least doubles, counted in 64 bits.
  bool Reserve(int32_t n) {
    const int32_t room = room_.load(std::memory_order_relaxed);
    if (n <= room) return true;
    int64_t grown = std::max<int64_t>({int64_t{room} * 2, int64_t{n}, 16});
    if (grown > INT32_MAX) grown = INT32_MAX;
    std::atomic<T*>* slots = new (std::nothrow) std::atomic<T*>[static_cast<size_t>(grown)]();
    if (!slots) return false;
    std::atomic<T*>* old = slots_.load(std::memory_order_relaxed);
    for (int32_t k = 0; k < room; ++k)
      slots[k].store(old[k].load(std::memory_order_relaxed), std::memory_order_relaxed);
    slots_.store(slots, std::memory_order_relaxed);
    room_.store(static_cast<int32_t>(grown), std::memory_order_release);
    delete[] old;
    return true;
  }
  // Track i's object (i >= 0), made with `make` (which gives a new(std::nothrow)
  // object or null) when there is none; null when memory runs out.
  template <class Maker>
  T* Make(int32_t i, Maker&& make) {
    if (i < 0) return nullptr;
    if (T* p = Get(i)) return p;
    if (!Reserve(i + 1) || !ReserveMade()) return nullptr;
    T* p = make();
    if (!p) return nullptr;
    made_[num_made_++] = i;
    slots_.load(std::memory_order_relaxed)[i].store(p, std::memory_order_release);
    return p;
  }
  // Deletes track i's object at once (the others stay). Not safe against a
  // reader: a pointer that Get gave another thread dangles from here on, so no
  // other thread may read these slots meanwhile, like Reserve and Clear. The
  // sequencer removes only in MIDISequencerPlayState::CopyFrom (SetState), and
  // the player (AdvancedSequencer) restores a state only while stopped and
  // under the driver's lock, which every reader of the player takes too.
  void Remove(int32_t i) {
    T* p = Get(i);
    if (!p) return;
    slots_.load(std::memory_order_relaxed)[i].store(nullptr, std::memory_order_release);
    int32_t k = 0;
    while (made_[k] != i) ++k;
    for (; k + 1 < num_made_; ++k) made_[k] = made_[k + 1];
    --num_made_;
    delete p;
  }
  // The tracks whose objects exist, in the order they were made.
  std::span<const int32_t> Made() const { return {made_, static_cast<size_t>(num_made_)}; }
  // Deletes every object and the room.
  void Clear() {
    std::atomic<T*>* slots = slots_.load(std::memory_order_relaxed);
    for (int32_t k = 0; k < num_made_; ++k) delete slots[made_[k]].load(std::memory_order_relaxed);
    room_.store(0, std::memory_order_release);
    slots_.store(nullptr, std::memory_order_relaxed);
    delete[] slots;
    delete[] made_;
    made_ = nullptr;
    num_made_ = 0;
    made_room_ = 0;
  }

 private:
  std::atomic<std::atomic<T*>*> slots_{nullptr};
  std::atomic<int32_t> room_{0};
  int32_t* made_ = nullptr;
  int32_t num_made_ = 0;
  int32_t made_room_ = 0;
  bool ReserveMade() {
    if (num_made_ < made_room_) return true;
    int64_t grown = std::max<int64_t>(int64_t{made_room_} * 2, 16);
    if (grown > INT32_MAX) grown = INT32_MAX;
    if (grown <= num_made_) return false;
    int32_t* made = new (std::nothrow) int32_t[static_cast<size_t>(grown)];
    if (!made) return false;
    for (int32_t k = 0; k < num_made_; ++k) made[k] = made_[k];
    delete[] made_;
    made_ = made;
    made_room_ = static_cast<int32_t>(grown);
    return true;
  }
};

// Sends the GUI events of one track to a notifier (nothing without one).
class MIDISequencerTrackNotifier : public MIDIProcessor {
 public:
  MIDISequencer* sequencer;
  int32_t track_number;
  MIDISequencerGUIEventNotifier* notifier;  // not owned; may be null

  MIDISequencerTrackNotifier(MIDISequencer* seq, int32_t track, MIDISequencerGUIEventNotifier* n)
      : sequencer(seq), track_number(track), notifier(n) {}

  // A GroupTrack event with the track number as subgroup.
  void Notify(int32_t item);
  // A GroupConductor event; only track 0 sends them.
  void NotifyConductor(int32_t item);
};

// What the sequencer knows of one track at the current position.
class MIDISequencerTrackState : public MIDISequencerTrackNotifier {
 public:
  float tempo_bpm;  // beats per minute
  int32_t program;  // last program change; -1 before the first
  int32_t volume;   // last controller-7 value
  int32_t timesig_numerator;
  int32_t timesig_denominator;
  int32_t bender_value;
  char track_name[256];
  bool got_good_track_name;
  bool notes_are_on;
  MIDIMatrix matrix;

  MIDISequencerTrackState(MIDISequencer* seq, int32_t track, MIDISequencerGUIEventNotifier* n);

  // Follows the event; false for a no-operation.
  bool Process(MIDITimedDataMsg* msg) override;
  // Back to 120 bpm, 4/4, no bend, no sounding notes (volume, program and name stay).
  virtual void GoToZero();
  // Every field to its initial value except program.
  virtual void Reset();
};

// Mute, solo, rechannel, velocity scale, transposition and an optional extra processor.
class MIDISequencerTrackProcessor : public MIDIProcessor {
 public:
  bool mute;
  bool solo;
  int32_t velocity_scale;  // percent
  int32_t rechannel;       // -1 keeps the channel
  int32_t transpose;
  MIDIProcessor* extra_process;  // not owned; may be null

  MIDISequencerTrackProcessor();
  bool Process(MIDITimedDataMsg* msg) override;
  virtual void Reset();
};

// The position of a sequencer; copied to save and restore positions.
class MIDISequencerPlayState {
 public:
  MIDISequencerGUIEventNotifier* notifier;  // shared, not owned
  MIDIMultiTrack* multitrack;               // shared, not owned
  int32_t num_tracks;
  // One per track of the multitrack (at least one, so track 0 always exists).
  // A state is made when its track is first followed (MakeTrackState); one
  // not made reads as new (TrackState).
  MIDITrackSlots<MIDISequencerTrackState> track_states;
  MIDIMultiTrackIterator iterator;
  uint32_t cur_clock;   // clock of the last item delivered
  float cur_time_ms;    // its time in milliseconds
  int32_t cur_beat;     // beat within the measure, from 0
  int32_t cur_measure;  // from 0
  // Clock of the next beat marker, in 64 bits: a value beyond every 32-bit time
  // means no more beat markers in this walk.
  uint64_t next_beat_clock;

  MIDISequencerPlayState(MIDIMultiTrack* multitrack, MIDISequencer* seq, MIDISequencerGUIEventNotifier* n);
  // A copy that runs out of memory has failed (Failed).
  MIDISequencerPlayState(const MIDISequencerPlayState& s);
  MIDISequencerPlayState& operator=(const MIDISequencerPlayState& s);
  ~MIDISequencerPlayState();
  // This state := a copy of s; false when memory runs out, and this state has
  // then failed: a walk from it ends at once.
  bool CopyFrom(const MIDISequencerPlayState& s);

  int32_t NumTrackStates() const { return num_tracks > 0 ? num_tracks : 1; }
  // Track i's state; for a state not made and for an index out of range, one
  // shared state as new. Never allocates, so readers on other threads change
  // nothing a walk uses.
  const MIDISequencerTrackState* TrackState(int32_t i) const;
  // Track i's state, made (as new) when it does not exist yet; null when i is
  // out of range or memory runs out (the state has then failed).
  MIDISequencerTrackState* MakeTrackState(int32_t i);
  // Track i's state when it was made, else null.
  MIDISequencerTrackState* ExistingTrackState(int32_t i) { return track_states.Get(i); }
  // The tracks whose states were made, in the order they were made: copying
  // and rewinding cost per state made, not per track announced.
  std::span<const int32_t> TracksWithStates() const { return track_states.Made(); }

  // Memory ran out for a track state, a copy or the walk: the walk has ended
  // early, and the state stands at the end (no next event, no next time).
  // Cleared when the walk starts again from the beginning.
  bool Failed() const { return failed || iterator.Failed(); }
  void ClearFailed() { failed = false; }
  // Fails: nothing more is walked. Every failure goes through here, so that
  // the walk and the times of its next event end together.
  void Fail() {
    failed = true;
    iterator.state.Reset();
  }

 private:
  MIDISequencer* sequencer;  // the owner, for the track states made later
  bool failed = false;
};

class MIDISequencer {
 public:
  MIDITimedDataMsg beat_marker;
  // Off: GetNextEvent delivers only the events. The beats between them are
  // still counted (beat, measure, clock and milliseconds come out exactly as
  // with the markers delivered), but stepped over in bulk, so the work grows
  // with the events and not with the beats.
  bool deliver_beat_markers = true;
  // Off: only track 0's state (the tempo and time signature the clock and the
  // beats follow) is kept; the other tracks' states are neither made nor
  // followed. For walks that read no other track's state, so that tracks cost
  // nothing beyond their events.
  bool follow_track_states = true;
  bool solo_mode;
  int32_t tempo_scale;  // percent
  int32_t num_tracks;
  // One per track (at least one), made when first asked for (one not made acts
  // as a new one): use GetTrackProcessor.
  MIDITrackSlots<MIDISequencerTrackProcessor> processors;
  MIDISequencerPlayState state;

  // The sequencer owns neither the multitrack nor the notifier. It must be
  // positioned (GoToZero, GoToTime, GoToTimeMs, GoToMeasure) before the first
  // GetNextEvent.
  MIDISequencer(MIDIMultiTrack* multitrack, MIDISequencerGUIEventNotifier* notifier = nullptr);
  virtual ~MIDISequencer();
  MIDISequencer(const MIDISequencer&) = delete;
  MIDISequencer& operator=(const MIDISequencer&) = delete;

  // The next item in merged order (a copy) and its track; false at the end. Also false when
  // the notifier, told of a beat that is not delivered, moved the sequencer (GetPositionChanges).
  bool GetNextEvent(int32_t* tracknum, MIDITimedDataMsg* msg);
  // Consumes the beat markers at or before the next event, as GetNextEvent
  // does first when markers are not delivered, so that GetNextEventTime and
  // GetNextEventTimeMs then give that event's own time, computed exactly as a
  // walk that delivers the markers computes it just before the event.
  void StepOverBeats();
  // Clock of the next item; false at the end.
  bool GetNextEventTime(uint32_t* clock);
  // Time of the next item in milliseconds; false at the end or when the rate is
  // not positive (the output is then left untouched).
  bool GetNextEventTimeMs(double* ms);
  bool GetNextEventTimeMs(float* ms);

  // The positioning calls are false when memory ran out on the way (Failed):
  // the sequencer then stands at the end. Their result must be looked at: a
  // walk after a failed positioning delivers nothing.
  [[nodiscard]] bool GoToZero();
  [[nodiscard]] bool GoToTime(uint32_t clock);
  [[nodiscard]] bool GoToTimeMs(float ms);
  // True when exactly that measure and beat was reached; false also when the
  // events end before it (not a failure: Failed tells the two apart).
  [[nodiscard]] bool GoToMeasure(int32_t measure, int32_t beat = 0);
  // Applies the events of the current clock to the track states without
  // consuming them; false when memory ran out.
  [[nodiscard]] bool ScanEventsAtThisTime();
  // Memory ran out during a walk or a positioning: the sequencer stands at the
  // end for every getter (GetNextEvent, GetNextEventTime, GetNextEventTimeMs
  // give false). Cleared when the walk starts again from the beginning (a
  // positioning that rewinds, or SetState from a state that did not fail).
  bool Failed() const { return state.Failed(); }
  // Raised by one by every positioning (GoToZero, GoToTime, GoToTimeMs, GoToMeasure) and by
  // SetState. A walk that calls out to the notifier compares it before and after the call, to notice
  // that the notifier moved the sequencer or replaced its state.
  uint32_t GetPositionChanges() const { return position_changes; }
  // Millisecond time of the last event that is neither an end-of-track nor a
  // beat marker, in seconds. Leaves the sequencer at the end; when memory ran
  // out on the way (Failed) the time is that of the events walked.
  double GetMusicDurationSeconds();

  uint32_t GetCurrentClock() const { return state.cur_clock; }
  float GetCurrentTimeMs() const { return state.cur_time_ms; }
  int32_t GetCurrentBeat() const { return state.cur_beat; }
  int32_t GetCurrentMeasure() const { return state.cur_measure; }
  float GetCurrentTempo() const { return state.TrackState(0)->tempo_bpm; }
  double GetTempoScale() const { return tempo_scale * 0.01; }
  void SetTempoScale(float scale);
  bool GetSoloMode() const { return solo_mode; }
  void SetSoloMode(bool m, int32_t track = -1);
  int32_t GetNumTracks() const { return num_tracks; }

  // Reads track i's state (a shared state as new when it was not made or i is
  // out of range); never allocates.
  const MIDISequencerTrackState* GetTrackState(int32_t i) const { return state.TrackState(i); }
  // Track i's state when it was made, else null.
  MIDISequencerTrackState* ExistingTrackState(int32_t i) { return state.ExistingTrackState(i); }
  // Clears the sounding notes of every state made.
  void ClearAllNoteMatrices();
  // Made when first asked for; null when i is not a track or memory runs out.
  MIDISequencerTrackProcessor* GetTrackProcessor(int32_t i);
  const MIDISequencerTrackProcessor* GetTrackProcessor(int32_t i) const {
    const MIDISequencerTrackProcessor* p = processors.Get(i);
    return p ? p : &default_processor;
  }
  MIDIMultiTrack* GetMultiTrack() { return state.multitrack; }

  void ResetTrack(int32_t i);
  void ResetAllTracks();

  MIDISequencerPlayState& GetState() {
    PositionIterator();
    return state;
  }
  const MIDISequencerPlayState& GetState() const { return state; }
  // False when memory ran out for the copy (Failed). Not while another thread
  // walks or reads the track states: states that s lacks are deleted.
  [[nodiscard]] bool SetState(const MIDISequencerPlayState& s) {
    ++position_changes;
    iterator_positioned = true;
    return state.CopyFrom(s);
  }

 private:
  MIDISequencerTrackProcessor default_processor;  // stands for the processors not made
  // What ScanEventsAtThisTime moved in the iterator, to put it back.
  struct IteratorStep {
    int32_t track;
    int32_t number;
    uint32_t time;
  };
  IteratorStep* scan_steps = nullptr;
  int32_t num_scan_steps = 0;
  int32_t scan_steps_room = 0;
  bool PushScanStep(const IteratorStep& step);
  MIDITimedDataMsg scratch;  // takes the event when the caller passes no message
  // The last rate computed by GetNextEventTimeMs and what it was computed from.
  float rate_bpm = -1.0f;
  int32_t rate_scale = 0;
  int32_t rate_cpb = 0;
  double ms_per_clock = 0.0;
  // Back to the start: the iterator, then the clock, beats and track states.
  void Rewind();
  void RewindClock();
  // False from construction until the iterator is first positioned.
  bool iterator_positioned = false;
  uint32_t position_changes = 0;
  void PositionIterator();
  // Where the beat after `from` lies, or no more beats when the step is 0 or
  // the clock would pass the 32-bit range.
  uint64_t NextBeatAfter(uint64_t from) const;
  // Clocks from one beat to the next; 0 when there are no beats.
  uint64_t BeatStep() const;
  // How many beat markers lie at or before the clock.
  uint64_t BeatsThrough(uint32_t clock) const;
  // Consumes up to n beat markers (all at or before the current event) exactly
  // as GetNextEvent would, stopping before one whose time in milliseconds is
  // not below ms_limit when there is a limit; gives the number consumed.
  uint64_t SkipBeats(uint64_t n, bool has_ms_limit, float ms_limit);
  void NotifyAll();
};

}  // namespace tonvera
