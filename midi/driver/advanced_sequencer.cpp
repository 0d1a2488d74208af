#include "midi/driver/advanced_sequencer.h"

#include <cstring>
#include <mutex>
#include <new>

#include "midi/midi_file_read.h"

namespace tonvera {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Bytes of text events shown in marker lines: the typographic quotes and apostrophe of
// old files become plain ones, every other byte above 0x7F a blank.
char PlainTextByte(uint8_t b) {
  if (b == 0xD2 || b == 0xD3) return '"';
  if (b == 0xD5) return '\'';
  if (b >= 0x80) return ' ';
  return static_cast<char>(b);
}

}  // namespace

AdvancedSequencer::AdvancedSequencer(FILE* out)
    : thru_processor(2),
      driver(256, out),
      tracks(kNumTracks),
      notifier(out),
      seq(&tracks, &notifier),
      mgr(&driver, &notifier, &seq) {
  for (MIDISequencerPlayState*& w : warp_positions) w = nullptr;
  for (uint32_t& t : marker_times) t = 0;
  // Positioned from the start, so that GoToTime works before any file is loaded.
  // When memory runs out the sequencer stands at the end (Failed), and the player's next
  // positioning starts again from zero, so nothing is lost but the start itself.
  (void)seq.GoToZero();
}

AdvancedSequencer::~AdvancedSequencer() {
  Guard g(driver.GetLock());
  Stop();
  CloseDevices();
  DeleteWarpPositions();
}

void AdvancedSequencer::DeleteWarpPositions() {
  for (int32_t i = 0; i < num_warp_positions; ++i) {
    delete warp_positions[i];
    warp_positions[i] = nullptr;
  }
  num_warp_positions = 0;
}

void AdvancedSequencer::ClearAllNoteMatrices() {
  Guard g(driver.GetLock());  // the walk counts notes into them
  seq.ClearAllNoteMatrices();
}

void AdvancedSequencer::ClearNoteMatrix(int32_t track) {
  Guard g(driver.GetLock());
  if (MIDISequencerTrackState* s = seq.ExistingTrackState(track)) s->matrix.Clear();
}

bool AdvancedSequencer::Load(const char* file_name) {
  Guard g(driver.GetLock());
  if (!file_name) return false;
  size_t len = std::strlen(file_name);
  // A longer name is refused: cutting it would open another file.
  if (len > kMaxFileName) return false;
  // Held in place: nothing here allocates, so a name cannot fail for memory.
  char name[kMaxFileName + 1];
  std::memcpy(name, file_name, len);
  if (len > 0 && name[len - 1] == '+') --len;
  name[len] = 0;

  Stop();
  driver.AllNotesOff();
  tracks.Clear();
  seq.ResetAllTracks();
  // The previous file's positions must not be copied back into the new play state.
  DeleteWarpPositions();
  // When memory runs out the sequencer stands at the end. Nothing reads the position while the
  // file is read, and the positioning at measure 0 below starts again from zero.
  (void)seq.GoToZero();
  num_markers = 0;

  MIDIFileReadStreamFile stream(name);
  MIDIFileReadMultiTrack handler(&tracks);
  MIDIFileRead reader(&stream, &handler, 8192);
  const bool parsed = stream.stream != nullptr && reader.Parse();
  if (parsed) {
    file_loaded = true;
    Reset();
    GoToMeasure(0, 0);
    BuildWarpPositions();  // ends at measure 0, from zero: only that positioning counts
    // A player that cannot stand at the start of its file has no file to play.
    if (seq.Failed()) file_loaded = false;
  } else {
    file_loaded = false;
  }
  if (!file_loaded) {
    // Nothing of a partly read file stays.
    DeleteWarpPositions();
    tracks.Clear();
    seq.ResetAllTracks();
    // When memory runs out: at the end of the empty tracks rather than at their start; the
    // player's next positioning starts again from zero.
    (void)seq.GoToZero();
  }
  return file_loaded;
}

void AdvancedSequencer::Play(int32_t clock_offset) {
  Guard g(driver.GetLock());
  if (!file_loaded) return;
  Stop();
  ClearAllNoteMatrices();
  // Not reaching the repeat's first measure is no failure; running out of memory is.
  bool positioned = !(repeat_play_mode && !seq.GoToMeasure(repeat_start_measure, 0) && seq.Failed());
  if (positioned) {
    const uint32_t c = seq.GetCurrentClock();
    if (static_cast<int64_t>(c) > -static_cast<int64_t>(clock_offset)) {
      positioned = seq.GoToTime(c + static_cast<uint32_t>(clock_offset));
    } else {
      positioned = seq.GoToTime(c);
    }
  }
  if (!positioned) {
    // The sequencer stands at the end: play ends before it starts, as at the end.
    mgr.EndPlaying();
    return;
  }
  mgr.SetSequenceTimeOffset(static_cast<uint32_t>(seq.GetCurrentTimeMs()));
  mgr.SetSystemTimeOffset(0);
  mgr.StartPlaying();
}

void AdvancedSequencer::Stop() {
  Guard g(driver.GetLock());
  if (!file_loaded || mgr.IsStopped()) return;
  mgr.StopPlaying();
  driver.AllNotesOff();
  ClearAllNoteMatrices();
}

void AdvancedSequencer::Reset() {
  Guard g(driver.GetLock());
  if (!file_loaded) return;
  Stop();
  driver.AllNotesOff();
  UnmuteAllTracks();
  UnsoloTrack();
  SetTempoScale(1.0);
  seq.ResetAllTracks();
  GoToMeasure(0, 0);
}

void AdvancedSequencer::GoToMeasure(int32_t measure, int32_t beat) {
  Guard g(driver.GetLock());
  if (!file_loaded) return;
  // The copy used lies strictly before the target from measure 1 on.
  int32_t k = (measure - 1) / 4;
  if (k >= num_warp_positions) k = num_warp_positions - 1;
  if (k < 0) k = 0;
  if (mgr.IsPlaying()) {
    Stop();
    if (PositionAtMeasure(k, measure, beat)) {
      Play(0);
    } else {
      mgr.EndPlaying();  // play cannot go on from a position that could not be reached
    }
  } else {
    // A failure stands at the end (Failed); Play then ends at once, the next positioning mends it.
    (void)PositionAtMeasure(k, measure, beat);
    ClearAllNoteMatrices();
  }
}

bool AdvancedSequencer::PositionAtMeasure(int32_t k, int32_t measure, int32_t beat) {
  // A copy is restored only while stopped (and under the lock): restoring deletes the track
  // states the copy lacks, which a walk must not be using (MIDITrackSlots::Remove).
  const bool restored = k < num_warp_positions && mgr.IsStopped() && seq.SetState(*warp_positions[k]);
  // A copy that could not be restored, or a walk that failed before, leaves the sequencer at
  // the end: start it again from zero.
  if (!restored && seq.Failed() && !seq.GoToZero()) return false;
  // Not reaching the measure is no failure (the file may end before it).
  return seq.GoToMeasure(measure, beat) || !seq.Failed();
}

void AdvancedSequencer::GoToTime(uint32_t clock) {
  Guard g(driver.GetLock());
  const bool playing = mgr.IsPlaying();
  if (playing) Stop();
  // A walk that failed before starts again from zero.
  const bool positioned = (!seq.Failed() || seq.GoToZero()) && seq.GoToTime(clock + 1);
  if (!playing) return;  // a failure leaves the sequencer at the end: Play then ends at once
  if (positioned) {
    Play(0);
  } else {
    mgr.EndPlaying();
  }
}

void AdvancedSequencer::SetRepeatPlay(bool on, int32_t start_measure, int32_t end_measure) {
  Guard g(driver.GetLock());
  if (start_measure >= 0 && start_measure < end_measure) {
    repeat_play_mode = on;
    repeat_start_measure = start_measure;
    repeat_end_measure = end_measure;
  } else {
    repeat_play_mode = false;
  }
  mgr.SetRepeatPlay(repeat_play_mode, repeat_start_measure, repeat_end_measure);
}

bool AdvancedSequencer::OpenDevices() { return true; }

void AdvancedSequencer::CloseDevices() { Stop(); }

void AdvancedSequencer::SetThruEnable(bool f) {
  Guard g(driver.GetLock());  // the input side reads it under the lock
  driver.SetThruEnable(f);
}

bool AdvancedSequencer::GetThruEnable() const {
  Guard g(driver.GetLock());
  return driver.GetThruEnable();
}

void AdvancedSequencer::SetThruChannel(int32_t channel) {
  Guard g(driver.GetLock());
  thru_rechannelizer.SetAllRechan(channel);
  driver.AllNotesOff();
}

int32_t AdvancedSequencer::GetThruChannel() const {
  Guard g(driver.GetLock());
  return thru_rechannelizer.rechan_map[0];
}

void AdvancedSequencer::SetThruTranspose(int32_t semitones) {
  Guard g(driver.GetLock());
  thru_transposer.SetAllTransposes(semitones);
  driver.AllNotesOff();
}

int32_t AdvancedSequencer::GetThruTranspose() const {
  Guard g(driver.GetLock());
  return thru_transposer.transpose[0];
}

void AdvancedSequencer::SoloTrack(int32_t track) {
  Guard g(driver.GetLock());
  if (!file_loaded) return;
  if (track == -1) {
    seq.SetSoloMode(false, -1);
  } else {
    seq.SetSoloMode(true, track);
  }
  driver.AllNotesOff();
  ClearAllNoteMatrices();
}

void AdvancedSequencer::UnsoloTrack() {
  Guard g(driver.GetLock());
  if (!file_loaded) return;
  seq.SetSoloMode(false, -1);
  driver.AllNotesOff();
  ClearAllNoteMatrices();
}

void AdvancedSequencer::SetTrackMute(int32_t track, bool mute) {
  Guard g(driver.GetLock());
  if (!file_loaded || !ValidTrack(track)) return;
  if (MIDISequencerTrackProcessor* p = seq.GetTrackProcessor(track)) p->mute = mute;
  driver.AllNotesOff();
}

void AdvancedSequencer::UnmuteAllTracks() {
  Guard g(driver.GetLock());
  if (!file_loaded) return;
  for (int32_t i = 0; i < seq.GetNumTracks(); ++i) {
    if (MIDISequencerTrackProcessor* p = seq.processors.Get(i); p && p->mute) {
      ClearNoteMatrix(i);
      p->mute = false;
    }
  }
  driver.AllNotesOff();
}

void AdvancedSequencer::SetTrackVelocityScale(int32_t track, int32_t percent) {
  Guard g(driver.GetLock());
  if (!file_loaded || !ValidTrack(track)) return;
  if (MIDISequencerTrackProcessor* p = seq.GetTrackProcessor(track)) p->velocity_scale = percent;
}

int32_t AdvancedSequencer::GetTrackVelocityScale(int32_t track) const {
  Guard g(driver.GetLock());
  if (!file_loaded || !ValidTrack(track)) return 100;
  return seq.GetTrackProcessor(track)->velocity_scale;
}

void AdvancedSequencer::SetTrackRechannel(int32_t track, int32_t channel) {
  Guard g(driver.GetLock());
  if (!file_loaded || !ValidTrack(track)) return;
  if (MIDISequencerTrackProcessor* p = seq.GetTrackProcessor(track)) p->rechannel = channel;
  driver.AllNotesOff();
  ClearNoteMatrix(track);
}

int32_t AdvancedSequencer::GetTrackRechannel(int32_t track) const {
  Guard g(driver.GetLock());
  if (!file_loaded || !ValidTrack(track)) return -1;
  return seq.GetTrackProcessor(track)->rechannel;
}

void AdvancedSequencer::SetTrackTranspose(int32_t track, int32_t semitones) {
  Guard g(driver.GetLock());
  if (!file_loaded || (track != -1 && !ValidTrack(track))) return;
  const bool was_playing = mgr.IsPlaying();
  if (was_playing) mgr.StopPlaying();  // no notes-off
  if (track == -1) {
    for (int32_t i = 0; i < tracks.num_tracks && i < seq.GetNumTracks(); ++i) {
      if (MIDISequencerTrackProcessor* p = seq.GetTrackProcessor(i)) p->transpose = semitones;
    }
  } else if (MIDISequencerTrackProcessor* p = seq.GetTrackProcessor(track)) {
    p->transpose = semitones;
  }
  if (was_playing) {
    if (track == -1) {
      ClearAllNoteMatrices();
    } else {
      ClearNoteMatrix(track);
    }
    mgr.StartPlaying();
  }
}

int32_t AdvancedSequencer::GetTrackTranspose(int32_t track) const {
  Guard g(driver.GetLock());
  if (!file_loaded || !ValidTrack(track)) return 0;
  return seq.GetTrackProcessor(track)->transpose;
}

void AdvancedSequencer::SetTempoScale(double scale) {
  Guard g(driver.GetLock());
  if (!file_loaded) return;
  seq.SetTempoScale(static_cast<float>(scale));
}

float AdvancedSequencer::GetTempo() const {
  Guard g(driver.GetLock());
  return seq.GetTrackState(0)->tempo_bpm;
}

double AdvancedSequencer::GetTempoWithScale() const {
  Guard g(driver.GetLock());
  return GetTempo() * static_cast<double>(seq.tempo_scale) * 0.01;
}

int32_t AdvancedSequencer::GetMeasure() const {
  Guard g(driver.GetLock());
  return file_loaded ? seq.GetCurrentMeasure() : 0;
}

int32_t AdvancedSequencer::GetBeat() const {
  Guard g(driver.GetLock());
  return file_loaded ? seq.GetCurrentBeat() : 0;
}

int32_t AdvancedSequencer::GetTimeSigNumerator() const {
  Guard g(driver.GetLock());
  return file_loaded ? seq.GetTrackState(0)->timesig_numerator : 4;
}

int32_t AdvancedSequencer::GetTimeSigDenominator() const {
  Guard g(driver.GetLock());
  return file_loaded ? seq.GetTrackState(0)->timesig_denominator : 4;
}

int32_t AdvancedSequencer::GetTrackNoteCount(int32_t track) const {
  Guard g(driver.GetLock());
  if (!file_loaded || !ValidTrack(track) || mgr.IsStopped()) return 0;
  return seq.GetTrackState(track)->matrix.total_count;
}

const char* AdvancedSequencer::GetTrackName(int32_t track) const {
  Guard g(driver.GetLock());
  if (!file_loaded || !ValidTrack(track)) return "";
  // A copy taken under the lock: the walk may write the state's name while the caller reads.
  thread_local char names[kNumTracks][sizeof(MIDISequencerTrackState::track_name)];
  char* name = names[track];
  std::memcpy(name, seq.GetTrackState(track)->track_name, sizeof names[track]);
  name[sizeof names[track] - 1] = 0;
  return name;
}

int32_t AdvancedSequencer::GetTrackVolume(int32_t track) const {
  Guard g(driver.GetLock());
  if (!file_loaded || !ValidTrack(track)) return 100;
  return seq.GetTrackState(track)->volume;
}

int32_t AdvancedSequencer::GetTrackChannel(int32_t track) const {
  Guard g(driver.GetLock());
  if (!file_loaded || !ValidTrack(track) || !tracks.tracks[track]) return -1;
  const MIDIEventTrack* t = tracks.tracks[track];
  for (int32_t i = 0; i < t->num_events; ++i) {
    const MIDITimedDataMsg* ev = t->GetEventAddress(i);
    if (ev->IsChannelMsg()) return (ev->status & 0x0F) + 1;
  }
  return -1;
}

void AdvancedSequencer::ExtractMarkers(std::vector<std::string>& list) {
  Guard g(driver.GetLock());
  list.clear();
  num_markers = 0;
  if (!file_loaded || !tracks.tracks[0]) return;
  const MIDIEventTrack* t = tracks.tracks[0];
  int32_t measure = 0;
  int32_t beat = 0;
  int32_t beats_per_measure = 4;
  uint32_t clocks_per_unit = static_cast<uint32_t>(tracks.clocks_per_beat);
  uint32_t last_beat_clock = 0;
  for (int32_t i = 0; i < t->num_events && num_markers < kMaxMarkers; ++i) {
    const MIDITimedDataMsg* ev = t->GetEventAddress(i);
    const uint32_t time = ev->time;
    // A division or a time signature of 0 gives no beats to count: the position stays.
    if (clocks_per_unit > 0 && beats_per_measure > 0) {
      const uint32_t q = (time - last_beat_clock) / clocks_per_unit;
      if (q > 0) {
        const int64_t beats = static_cast<int64_t>(beat) + q;
        measure += static_cast<int32_t>(beats / beats_per_measure);
        beat = static_cast<int32_t>(beats % beats_per_measure);
        last_beat_clock += q * clocks_per_unit;
      }
    }
    if (ev->IsTimeSig()) {
      beats_per_measure = ev->GetTimeSigNumerator();
      const int32_t den = ev->GetTimeSigDenominator();
      clocks_per_unit = den > 0 ? static_cast<uint32_t>(tracks.clocks_per_beat * 4 / den) : 0;
    }
    const MIDISystemExclusive* text = ev->GetPayload();
    if (ev->IsTextEvent() && text && (ev->byte1 == 1 || ev->byte1 == 6 || ev->byte1 == 7)) {
      std::string s;
      for (int32_t j = 0; j < text->length && j < 255; ++j) s.push_back(PlainTextByte(text->buf[j]));
      char line[256];
      std::snprintf(line, sizeof line, "%03d:%d        %s", static_cast<int>(measure + 1),
                    static_cast<int>(beat + 1), s.c_str());
      list.emplace_back(line);
      marker_times[num_markers++] = time;
    }
  }
}

int32_t AdvancedSequencer::GetCurrentMarker() const {
  Guard g(driver.GetLock());
  if (!file_loaded || num_markers == 0) return -1;
  const uint32_t c = seq.GetCurrentClock() + 20;
  if (c < marker_times[0]) return -1;
  int32_t found = 0;
  for (int32_t i = 0; i < num_markers; ++i) {
    if (marker_times[i] <= c) found = i;
  }
  return found;
}

void AdvancedSequencer::BuildWarpPositions() {
  Guard g(driver.GetLock());
  if (file_loaded) Stop();
  DeleteWarpPositions();
  if (!file_loaded) return;
  // The list ends at the first measure not reached, also when memory ran out on the way.
  while (num_warp_positions < kMaxWarpPositions && seq.GoToMeasure(4 * num_warp_positions, 0)) {
    // A position that cannot be kept for memory ends the list: positioning
    // then walks from the last one kept.
    MIDISequencerPlayState* copy = new (std::nothrow) MIDISequencerPlayState(seq.GetState());
    if (copy && copy->Failed()) {
      delete copy;
      copy = nullptr;
    }
    if (!copy) break;
    warp_positions[num_warp_positions] = copy;
    ++num_warp_positions;
  }
  if (!seq.GoToMeasure(0, 0)) {
    // Measure 0 is always reached (from zero), so this is a failure: the sequencer stands at
    // the end, which Load looks at (Failed), and the next positioning starts again from zero.
  }
}

}  // namespace tonvera
