#include "midi/driver/midi_manager.h"

#include <mutex>

namespace tonvera {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

const uint32_t kTransportEvent =
    MIDISequencerGUIEvent(MIDISequencerGUIEvent::GroupTransport, 0, MIDISequencerGUIEvent::GroupTransportMode);
const uint32_t kEndEvent =
    MIDISequencerGUIEvent(MIDISequencerGUIEvent::GroupTransport, 0, MIDISequencerGUIEvent::GroupTransportEndOfSong);
const uint32_t kAllEvent = 0;

}  // namespace

MIDIManager::MIDIManager(MIDIDriver* d, MIDISequencerGUIEventNotifier* n, MIDISequencer* seq)
    : driver(d), sequencer(seq), notifier(n) {
  if (driver) {
    Guard g(driver->GetLock());
    driver->SetTickProcessor(this);
  }
}

MIDIManager::~MIDIManager() {
  if (driver) {
    Guard g(driver->GetLock());
    if (driver->GetTickProcessor() == this) driver->SetTickProcessor(nullptr);
  }
}

void MIDIManager::Notify(uint32_t event) {
  if (notifier) notifier->Notify(sequencer, MIDISequencerGUIEvent(event));
}

void MIDIManager::TimeTick(uint32_t t) {
  Guard g(driver->GetLock());
  if (play_mode) {
    TimeTickPlayMode(t);
  } else if (stop_mode) {
    TimeTickStopMode(t);
  }
}

void MIDIManager::TimeTickPlayMode(uint32_t t) {
  Guard g(driver->GetLock());
  MIDISequencer* const seq = sequencer;
  if (!seq) return;
  // The notifier, called from inside the walk, may call back. When the call moved the
  // sequencer, put another in its place or stopped play, the tick ends where it is, without the
  // event it holds, and the next tick goes on from what the call left. A call that moves nothing
  // (an offset, the sequencer or play set to what they already are, a setting) costs nothing:
  // the event goes out, and the walk goes on with the offsets as they now are.
  const uint32_t stops = play_stops;
  const auto movedUnderTheTick = [&](uint32_t position) {
    return sequencer != seq || play_stops != stops || seq->GetPositionChanges() != position;
  };
  if (repeat_play_mode && seq->GetCurrentMeasure() >= repeat_end_measure) {
    driver->AllNotesOff();
    const uint32_t jumped = seq->GetPositionChanges() + 1;  // the jump's own positioning
    const uint32_t sys_before = sys_time_offset;
    const uint32_t seq_before = seq_time_offset;
    const bool reached = seq->GoToMeasure(repeat_start_measure, 0);
    if (movedUnderTheTick(jumped)) return;
    // Not reaching the measure is no failure (the walk may end before it); running out of
    // memory is: the sequencer stands at the end, and play stops as at the end.
    if (!reached && seq->Failed()) {
      EndPlaying();
      return;
    }
    // The jump's offsets, unless the notifier set offsets of its own while told of it.
    if (sys_time_offset == sys_before && seq_time_offset == seq_before) {
      sys_time_offset = t;
      seq_time_offset = static_cast<uint32_t>(seq->GetCurrentTimeMs());
    }
  }

  const uint32_t position = seq->GetPositionChanges();
  int budget = kEventBudget;
  for (;;) {
    double next_ms = 0.0;
    if (!seq->GetNextEventTimeMs(&next_ms)) break;
    // Read on every step: a notifier's call may have set the offsets.
    const double elapsed = static_cast<double>(t) - static_cast<double>(sys_time_offset);
    if (elapsed < next_ms - static_cast<double>(seq_time_offset)) break;  // not yet due
    if (!driver->CanOutputMessage()) break;
    if (--budget == 0) break;
    int32_t track = 0;
    MIDITimedDataMsg ev;
    const bool fetched = seq->GetNextEvent(&track, &ev);
    if (movedUnderTheTick(position)) return;
    if (!fetched) continue;
    // An event that could not be queued for want of memory cannot be played: play stops there,
    // as it does when the walk runs out of memory, rather than go on without it.
    if (!driver->OutputMessage(ev) && driver->OutputRanOutOfMemory()) {
      EndPlaying();
      return;
    }
  }

  // A walk that failed stands at the end too: play stops instead of waiting for an event
  // that will never come.
  uint32_t clock = 0;
  if (seq->Failed() || !seq->GetNextEventTime(&clock)) EndPlaying();
}

void MIDIManager::EndPlaying() {
  Guard g(driver->GetLock());
  stop_mode = true;
  play_mode = false;
  ++play_stops;
  Notify(kTransportEvent);
  Notify(kEndEvent);
}

void MIDIManager::TimeTickStopMode(uint32_t /*t*/) {}

void MIDIManager::SetSequencer(MIDISequencer* seq) {
  Guard g(driver->GetLock());
  Notify(kAllEvent);  // told with the old sequencer
  sequencer = seq;
}

void MIDIManager::SetSystemTimeOffset(uint32_t t) {
  Guard g(driver->GetLock());
  sys_time_offset = t;
}

uint32_t MIDIManager::GetSystemTimeOffset() const {
  Guard g(driver->GetLock());
  return sys_time_offset;
}

void MIDIManager::SetSequenceTimeOffset(uint32_t t) {
  Guard g(driver->GetLock());
  seq_time_offset = t;
}

uint32_t MIDIManager::GetSequenceTimeOffset() const {
  Guard g(driver->GetLock());
  return seq_time_offset;
}

void MIDIManager::StartPlaying() {
  Guard g(driver->GetLock());
  stop_mode = false;
  play_mode = true;
  Notify(kTransportEvent);
}

void MIDIManager::StopPlaying() {
  Guard g(driver->GetLock());
  play_mode = false;
  stop_mode = true;
  ++play_stops;
  Notify(kTransportEvent);
}

void MIDIManager::ResetTransport() {
  Guard g(driver->GetLock());
  StopPlaying();
  sys_time_offset = 0;
  seq_time_offset = 0;
  play_mode = false;
  stop_mode = true;
  Notify(kAllEvent);
}

void MIDIManager::SetRepeatPlay(bool on, int32_t start_measure, int32_t end_measure) {
  Guard g(driver->GetLock());
  repeat_play_mode = on;
  repeat_start_measure = start_measure;
  repeat_end_measure = end_measure;
}

bool MIDIManager::IsPlaying() const {
  Guard g(driver->GetLock());
  return play_mode;
}

bool MIDIManager::IsStopped() const {
  Guard g(driver->GetLock());
  return stop_mode;
}

bool MIDIManager::IsRepeating() const {
  Guard g(driver->GetLock());
  return repeat_play_mode && play_mode;
}

}  // namespace tonvera
