#pragma once
// A complete player around one Standard MIDI File: a 17-track multitrack, a sequencer over
// it, a transport manager, a dump driver and a text notifier. It loads a file, plays from
// any measure, repeats a range of measures, mutes, solos, transposes, rechannels and scales
// the velocity of tracks, scales the tempo, and lists the text, marker and cue-point events
// of the file with their measure and beat.
//
// The dump driver is ticked by the owner of the player (TimeTick of GetDriver()), on the
// thread that calls the operations or on another one (a timer thread). Every operation and
// every getter takes the driver's lock (GetDriver().GetLock(), recursive), which the tick
// holds while it walks the sequencer, so every setting may be changed while the player plays
// without a data race; the operations themselves are meant for one application thread at a
// time. The notifier and the driver's text are written with that lock held (see
// MIDIManager). The player must not be destroyed while another thread may still tick it.
//
// Memory that runs out while the player positions its sequencer leaves the sequencer at the
// end (MIDISequencer::Failed): play that cannot start or go on stops as at the end of the
// sequence, with the transport and end events; the next positioning starts again from zero.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "midi/driver/midi_driver_dump.h"
#include "midi/driver/midi_manager.h"
#include "midi/midi_multitrack.h"
#include "midi/midi_notifier.h"
#include "midi/midi_process.h"
#include "midi/midi_sequencer.h"

namespace tonvera {

class AdvancedSequencer {
 public:
  static constexpr int kNumTracks = 17;
  static constexpr int kMaxMarkers = 1024;
  static constexpr int kMaxWarpPositions = 128;
  // Longest file name Load takes, in bytes.
  static constexpr size_t kMaxFileName = 1023;

  // The driver's and the notifier's text go to out (the standard output by default).
  explicit AdvancedSequencer(FILE* out = stdout);
  virtual ~AdvancedSequencer();
  AdvancedSequencer(const AdvancedSequencer&) = delete;
  AdvancedSequencer& operator=(const AdvancedSequencer&) = delete;

  // Loads a file by its narrow name (a last '+' is not part of the name). False when the
  // name is too long (nothing changes), or the file does not open or parse, or memory runs
  // out before the player stands at its start (the player is then empty).
  bool Load(const char* file_name);
  bool IsLoaded() const { return file_loaded; }

  void Play(int32_t clock_offset = 0);
  void Stop();
  void Reset();
  void GoToMeasure(int32_t measure, int32_t beat = 0);
  // Also without a file.
  void GoToTime(uint32_t clock);
  // Repeats from start up to end when 0 <= start < end; otherwise switches repeat off.
  void SetRepeatPlay(bool on, int32_t start_measure, int32_t end_measure);

  bool OpenDevices();
  void CloseDevices();

  void SetThruEnable(bool f);
  bool GetThruEnable() const;
  void SetThruChannel(int32_t channel);
  int32_t GetThruChannel() const;
  void SetThruTranspose(int32_t semitones);
  int32_t GetThruTranspose() const;

  // Track numbers run from 0 to 16; others do nothing and read the defaults.
  void SoloTrack(int32_t track);  // -1: no solo
  void UnsoloTrack();
  void SetTrackMute(int32_t track, bool mute);
  void UnmuteAllTracks();
  void SetTrackVelocityScale(int32_t track, int32_t percent);
  int32_t GetTrackVelocityScale(int32_t track) const;
  void SetTrackRechannel(int32_t track, int32_t channel);
  int32_t GetTrackRechannel(int32_t track) const;
  void SetTrackTranspose(int32_t track, int32_t semitones);  // track -1: all tracks
  int32_t GetTrackTranspose(int32_t track) const;

  void SetTempoScale(double scale);  // 1.0 = 100 %
  float GetTempo() const;
  double GetTempoWithScale() const;
  int32_t GetMeasure() const;
  int32_t GetBeat() const;
  int32_t GetTimeSigNumerator() const;
  int32_t GetTimeSigDenominator() const;
  int32_t GetTrackNoteCount(int32_t track) const;
  // A copy of the track state's name, held for the calling thread and the track: valid until
  // the same thread asks again for that track's name (of any player).
  const char* GetTrackName(int32_t track) const;
  int32_t GetTrackVolume(int32_t track) const;
  // 1 + the channel of the track's first channel message; -1 when it has none.
  int32_t GetTrackChannel(int32_t track) const;

  // The text, marker and cue-point events of track 0 as "MMM:B        text" lines.
  void ExtractMarkers(std::vector<std::string>& list);
  int32_t GetNumMarkers() const { return num_markers; }
  // The last marker at or before the current position (+20 clocks); -1 when none.
  int32_t GetCurrentMarker() const;
  void BuildWarpPositions();
  int32_t GetNumWarpPositions() const { return num_warp_positions; }

  MIDIDriverDump& GetDriver() { return driver; }
  MIDIManager& GetManager() { return mgr; }
  MIDISequencer& GetSequencer() { return seq; }
  const MIDISequencer& GetSequencer() const { return seq; }
  MIDIMultiTrack& GetMultiTrack() { return tracks; }

 protected:
  bool ValidTrack(int32_t track) const { return track >= 0 && track < kNumTracks; }
  // Clear the sounding notes of the track states made (all, or one track's).
  void ClearAllNoteMatrices();
  void ClearNoteMatrix(int32_t track);
  void DeleteWarpPositions();
  // The sequencer at the measure and beat, from warp position k when there is one; false
  // only when memory ran out (the sequencer then stands at the end).
  bool PositionAtMeasure(int32_t k, int32_t measure, int32_t beat);

  MIDIMultiProcessor thru_processor;
  MIDIProcessorTransposer thru_transposer;
  MIDIProcessorRechannelizer thru_rechannelizer;
  MIDIDriverDump driver;
  MIDIMultiTrack tracks;
  MIDISequencerGUIEventNotifierText notifier;
  MIDISequencer seq;
  uint32_t marker_times[kMaxMarkers];
  int32_t num_markers = 0;
  MIDIManager mgr;
  int32_t repeat_start_measure = 0;
  int32_t repeat_end_measure = 0;
  bool repeat_play_mode = false;
  int32_t num_warp_positions = 0;
  MIDISequencerPlayState* warp_positions[kMaxWarpPositions];
  bool file_loaded = false;
};

}  // namespace tonvera
