#pragma once
// The transport manager: installed as a driver's tick receiver, it moves the events that
// have come due from a sequencer into the driver's output queue on every tick, stops at the
// end of the sequence, optionally jumps back from one measure to another, and reports
// transport changes to a notifier.

#include <cstdint>

#include "midi/driver/midi_driver.h"
#include "midi/driver/midi_tick.h"
#include "midi/midi_notifier.h"
#include "midi/midi_sequencer.h"

namespace tonvera {

// The transport operations and the tick run under the driver's lock, so an application
// thread may start, stop and query the manager while a real driver ticks it. Positioning
// the sequencer from the application is to be done under the same lock (MIDIDriver::GetLock).
//
// The notifier (the manager's, and the sequencer's, which the walk tells of beats and of track
// changes) is called with that lock held, on the thread that ticks or that called the
// operation. It must not wait for another thread that may be waiting for the lock (post, do
// not send). On its own thread (the lock is recursive) it may call:
// - every operation of the manager but TimeTick, TimeTickPlayMode and TimeTickStopMode;
// - of the sequencer, the positioning (GoToZero, GoToTime, GoToTimeMs, GoToMeasure), SetState
//   with a state of the same multitrack, the getters, SetTempoScale, SetSoloMode,
//   GetTrackProcessor and the processors' fields, ResetTrack, ResetAllTracks and
//   ClearAllNoteMatrices;
// - every operation of the player (AdvancedSequencer) but its destructor;
// - of the driver, AllNotesOff, OutputMessage, ResetQueues and the getters.
// Nothing else: in particular it must not walk the sequencer (GetNextEvent, StepOverBeats,
// ScanEventsAtThisTime), tick the driver, close a device, stop the timer, nor destroy the
// manager, the sequencer, the driver or the player. A call that stops play (also to start it
// again), puts another sequencer in the manager's or positions the sequencer ends the tick in
// which it is made, without the event that tick fetched; the next tick goes on from the new
// state. Any other call costs the tick nothing: the event it fetched is sent and the walk goes
// on, with the offsets as they now are. Offsets that a notifier sets while told of a repeat
// jump are kept in place of the jump's.
class MIDIManager : public MIDITick {
 public:
  // Makes itself the driver's tick receiver. driver: required; notifier and seq may be null.
  MIDIManager(MIDIDriver* driver, MIDISequencerGUIEventNotifier* notifier, MIDISequencer* seq = nullptr);
  // Detaches from the driver, so that no tick reaches a destroyed manager. A manager must
  // not outlive its driver.
  ~MIDIManager() override;
  MIDIManager(const MIDIManager&) = delete;
  MIDIManager& operator=(const MIDIManager&) = delete;

  void TimeTick(uint32_t sys_time_ms) override;
  virtual void TimeTickPlayMode(uint32_t sys_time_ms);
  virtual void TimeTickStopMode(uint32_t sys_time_ms);

  void SetSequencer(MIDISequencer* seq);
  MIDISequencer* GetSequencer() { return sequencer; }
  const MIDISequencer* GetSequencer() const { return sequencer; }

  // The tick time that corresponds to the sequence time offset.
  void SetSystemTimeOffset(uint32_t t);
  uint32_t GetSystemTimeOffset() const;
  // The sequencer position in whole milliseconds at that tick time.
  void SetSequenceTimeOffset(uint32_t t);
  uint32_t GetSequenceTimeOffset() const;

  void StartPlaying();
  void StopPlaying();
  // Stops as at the end of the sequence: stopped, then the transport event and the end event.
  // A tick does this when the sequencer has no next event, also when its walk failed (memory
  // ran out) or a repeat jump could not be made; the player when play cannot start.
  void EndPlaying();
  void ResetTransport();
  // Stored as given; the caller checks the measures.
  void SetRepeatPlay(bool on, int32_t start_measure, int32_t end_measure);

  bool IsPlaying() const;
  bool IsStopped() const;
  bool IsRepeating() const;

  // Most events moved in one tick (one less than the budget the loop counts down from).
  static constexpr int kEventBudget = 100;

 protected:
  void Notify(uint32_t event);

  MIDIDriver* driver;
  MIDISequencer* sequencer;
  uint32_t sys_time_offset = 0;
  uint32_t seq_time_offset = 0;
  bool play_mode = false;
  bool stop_mode = true;
  MIDISequencerGUIEventNotifier* notifier;
  bool repeat_play_mode = false;
  int32_t repeat_start_measure = 0;
  int32_t repeat_end_measure = 0;
  // Raised by every stop of play, so that a tick notices a stop (and a start after it) that
  // its notifier's call made.
  uint32_t play_stops = 0;
};

}  // namespace tonvera
