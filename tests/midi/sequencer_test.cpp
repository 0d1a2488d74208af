/*
 * Checks MIDISequencer walking a MIDIMultiTrack. It covers event order and the beat markers the
 * sequencer inserts, milliseconds from track 0's tempo and the tempo scale, beats and measures
 * under a time signature, and ending on degenerate divisions and signatures. It also covers
 * per-track processing, track state and GUI notifications, duration, saved play states and the
 * text notifier. Small builders set a message's time. WalkAll rewinds with GoToZero and records
 * each event with the clock, time, beat and measure read right after it is delivered.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "midi/midi_sequencer.h"

using namespace tonvera;

namespace {

MIDITimedDataMsg At(uint32_t time, MIDITimedDataMsg m) {
  m.time = time;
  return m;
}
// Defaults to channel 0 and velocity 100.
MIDITimedDataMsg NoteOn(uint32_t time, uint8_t note, uint8_t ch = 0, uint8_t vel = 100) {
  MIDITimedDataMsg m;
  m.SetNoteOn(ch, note, vel);
  return At(time, m);
}
MIDITimedDataMsg Tempo(uint32_t time, uint32_t us) {
  MIDITimedDataMsg m;
  m.SetTempo(us);
  return At(time, m);
}
MIDITimedDataMsg TimeSig(uint32_t time, uint8_t num, uint8_t power) {
  MIDITimedDataMsg m;
  m.SetTimeSig(num, power, 24, 8);
  return At(time, m);
}
MIDITimedDataMsg Eot(uint32_t time) {
  MIDITimedDataMsg m;
  m.SetEndOfTrack();
  return At(time, m);
}

// One delivered event, the track it came from, and the sequencer's position read just after
// delivery.
struct Item {
  int track;
  MIDITimedDataMsg ev;
  uint32_t clock;
  float ms;
  int beat, measure;
};

// Every item of a walk from zero; stops at `limit` items so a walk that would
// not end fails the test instead of hanging it.
std::vector<Item> WalkAll(MIDISequencer& seq, size_t limit = 100000) {
  std::vector<Item> items;
  EXPECT_TRUE(seq.GoToZero());
  Item it;
  // The limit is checked before each fetch, so an endless walk stops at limit items; it is reused,
  // and push_back stores a copy of each.
  while (items.size() < limit && seq.GetNextEvent(&it.track, &it.ev)) {
    it.clock = seq.GetCurrentClock();
    it.ms = seq.GetCurrentTimeMs();
    it.beat = seq.GetCurrentBeat();
    it.measure = seq.GetCurrentMeasure();
    items.push_back(it);
  }
  return items;
}

// Records the bits of each notification while enabled; GetEnable and SetEnable let the sequencer
// read and change the switch, which the notification test checks is restored.
class Recorder : public MIDISequencerGUIEventNotifier {
 public:
  void Notify(const MIDISequencer*, MIDISequencerGUIEvent e) override {
    if (enable) events.push_back(e.bits);
  }
  bool GetEnable() const override { return enable; }
  void SetEnable(bool f) override { enable = f; }
  std::vector<uint32_t> events;
  bool enable = true;
};

}  // namespace

// At clock 0, track 1's note comes before track 0's tempo, and no beat marker is delivered there.
// A marker at clock 96, one beat, precedes the note at 96, which at 500000 microseconds per beat
// lands at 500 ms.
TEST(MIDISequencer, EventsOfClockZeroThenTheBeatMarkerThenTheNote) {
  MIDIMultiTrack mt(2);
  mt.clocks_per_beat = 96;
  mt.tracks[0]->PutEvent(Tempo(0, 500000));
  mt.tracks[1]->PutEvent(NoteOn(0, 60));
  mt.tracks[1]->PutEvent(NoteOn(96, 62));
  MIDISequencer seq(&mt);
  std::vector<Item> items = WalkAll(seq);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].track, 1);
  EXPECT_EQ(items[0].ev.byte1, 60);
  EXPECT_EQ(items[1].track, 0);
  EXPECT_TRUE(items[1].ev.IsTempo());
  EXPECT_TRUE(items[2].ev.IsBeatMarker());
  EXPECT_EQ(items[2].ev.time, 96u);
  EXPECT_EQ(items[2].clock, 96u);
  EXPECT_EQ(items[3].ev.byte1, 62);
  EXPECT_FLOAT_EQ(items[3].ms, 500.0f);
}

// The first beat lasts 500 ms, then 1000 ms per beat from clock 480: the note at 960 is at 500 +
// 1000 = 1500 and the note at 1200 at 1500 + 500 = 2000. Track 1's 250000 shows only in its own
// state, as 240 bpm.
TEST(MIDISequencer, MillisecondsFollowTrackZerosTempo) {
  MIDIMultiTrack mt(2);
  mt.clocks_per_beat = 480;
  mt.tracks[0]->PutEvent(Tempo(0, 500000));
  mt.tracks[0]->PutEvent(Tempo(480, 1000000));
  mt.tracks[1]->PutEvent(Tempo(200, 250000));  // another track's tempo changes no time
  mt.tracks[1]->PutEvent(NoteOn(480, 60));
  mt.tracks[1]->PutEvent(NoteOn(960, 61));
  mt.tracks[1]->PutEvent(NoteOn(1200, 62));
  MIDISequencer seq(&mt);
  std::vector<float> note_ms;
  for (const Item& it : WalkAll(seq))
    if (it.ev.IsNoteOn()) note_ms.push_back(it.ms);
  ASSERT_EQ(note_ms.size(), 3u);
  EXPECT_FLOAT_EQ(note_ms[0], 500.0f);
  EXPECT_FLOAT_EQ(note_ms[1], 1500.0f);
  EXPECT_FLOAT_EQ(note_ms[2], 2000.0f);
  EXPECT_FLOAT_EQ(seq.GetTrackState(1)->tempo_bpm, 240.0f);
  EXPECT_FLOAT_EQ(seq.GetCurrentTempo(), 60.0f);

  // Twice the tempo scale halves the times.
  seq.SetTempoScale(2.0f);
  EXPECT_DOUBLE_EQ(seq.GetTempoScale(), 2.0);
  note_ms.clear();
  for (const Item& it : WalkAll(seq))
    if (it.ev.IsNoteOn()) note_ms.push_back(it.ms);
  // At scale 2 the note at 1500 ms comes at 750 ms.
  EXPECT_FLOAT_EQ(note_ms[1], 750.0f);

  seq.SetTempoScale(1e30f);  // beyond the integer range: the largest scale
  EXPECT_GT(seq.GetTempoScale(), 1e6);
  // NaN is taken as a scale of 0.
  seq.SetTempoScale(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(seq.GetTempoScale(), 0.0);
  seq.SetTempoScale(0.0f);  // no rate: every time stays 0
  for (const Item& it : WalkAll(seq)) EXPECT_EQ(it.ms, 0.0f);
  // Even with no rate, seeking by milliseconds must return true rather than loop.
  EXPECT_TRUE(seq.GoToTimeMs(100.0f));
}

// At 10 clocks per beat in 3/4, markers at 10 to 70 give (0,1) to (2,1); there is none at clock 0,
// and the note at 75 ends the walk. The second pass checks that a repeated walk gives the same
// list.
TEST(MIDISequencer, BeatsAndMeasuresInThreeFour) {
  MIDIMultiTrack mt(1);
  mt.clocks_per_beat = 10;
  mt.tracks[0]->PutEvent(TimeSig(0, 3, 2));
  mt.tracks[0]->PutEvent(NoteOn(75, 60));
  MIDISequencer seq(&mt);
  std::vector<std::pair<int, int>> beats;
  for (int pass = 0; pass < 2; ++pass) {
    beats.clear();
    for (const Item& it : WalkAll(seq))
      if (it.ev.IsBeatMarker()) beats.push_back({it.measure, it.beat});
    EXPECT_EQ(beats, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}}));
  }
  EXPECT_TRUE(seq.GoToMeasure(1, 1));
  // Measure 1 begins at 30, so beat 1 of it is clock 40.
  EXPECT_EQ(seq.GetCurrentClock(), 40u);
  EXPECT_FALSE(seq.GoToMeasure(9, 0));  // past the end
  EXPECT_TRUE(seq.GoToMeasure(0, 0));
  EXPECT_EQ(seq.GetCurrentClock(), 0u);
}

TEST(MIDISequencer, WalksAlwaysEnd) {
  // Each of these would make the beat step 0, divide by zero or run the beat
  // clock past the 32-bit range; the walk still delivers every event and ends.
  const struct {
    const char* name;
    int32_t clocks_per_beat;
    MIDITimedDataMsg sig;
    uint32_t last_time;
  } cases[] = {
      {"division 0", 0, TimeSig(0, 4, 2), 1000},
      {"negative division", -96, TimeSig(0, 4, 2), 1000},
      {"denominator power 8 gives 0", 96, TimeSig(0, 4, 8), 1000},
      {"denominator larger than 4 beats", 1, TimeSig(0, 4, 4), 1000},
      {"numerator 0", 96, TimeSig(0, 0, 2), 1000},
      {"beat clock passes 2^32", 0x40000000, TimeSig(0, 4, 2), 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    MIDIMultiTrack mt(1);
    mt.clocks_per_beat = c.clocks_per_beat;
    mt.tracks[0]->PutEvent(c.sig);
    mt.tracks[0]->PutEvent(NoteOn(1, 60));
    mt.tracks[0]->PutEvent(NoteOn(c.last_time, 61));
    MIDISequencer seq(&mt);
    std::vector<Item> items = WalkAll(seq, 5000);
    // Fewer than 5000 items shows the walk ended by itself, not at WalkAll's limit.
    ASSERT_LT(items.size(), 5000u) << c.name;
    ASSERT_FALSE(items.empty()) << c.name;
    EXPECT_EQ(items.back().ev.byte1, 61) << c.name;
    // The last event is the note at last_time and the clock reads last_time too, in the last case
    // 0xFFFFFFFF, the top of the 32-bit range.
    EXPECT_EQ(items.back().clock, c.last_time) << c.name;
    EXPECT_TRUE(seq.GoToTime(c.last_time)) << c.name;
    EXPECT_TRUE(seq.GoToZero());
    EXPECT_FALSE(seq.GoToMeasure(3, 0) && seq.Failed());  // must return
  }
}

// 100 tracks, each with one note at clock t; the last note delivered is track 99's, at clock 99.
TEST(MIDISequencer, ManyTracksAndNoTracks) {
  MIDIMultiTrack mt(100);
  mt.clocks_per_beat = 96;
  for (int t = 0; t < 100; ++t) mt.tracks[t]->PutEvent(NoteOn(uint32_t(t), uint8_t(t)));
  MIDISequencer seq(&mt);
  int notes = 0, last_track = -1;
  for (const Item& it : WalkAll(seq))
    if (it.ev.IsNoteOn()) {
      ++notes;
      last_track = it.track;
    }
  EXPECT_EQ(notes, 100);
  EXPECT_EQ(last_track, 99);
  seq.GetTrackProcessor(99)->mute = true;
  // ResetAllTracks must clear the mute set just before it, along with the note matrix.
  seq.SetSoloMode(true, 80);
  seq.ResetAllTracks();
  EXPECT_FALSE(seq.GetTrackProcessor(99)->mute);
  EXPECT_EQ(seq.GetTrackState(99)->matrix.total_count, 0);

  // With no tracks the walk is empty, the tempo is the default 120 bpm and the duration 0.
  MIDIMultiTrack none(0);
  MIDISequencer empty(&none);
  EXPECT_TRUE(WalkAll(empty).empty());
  EXPECT_FLOAT_EQ(empty.GetCurrentTempo(), 120.0f);
  EXPECT_EQ(empty.GetMusicDurationSeconds(), 0.0);
}

// Track 1 gets +12, velocity scale 50 and channel 5, so note 60 comes out as 72 with velocity 50
// and status 0x95; 120 + 12 = 132 is above 127. Track 2 is muted.
TEST(MIDISequencer, TrackProcessing) {
  MIDIMultiTrack mt(3);
  mt.clocks_per_beat = 96;
  mt.tracks[1]->PutEvent(NoteOn(5, 60, 0, 100));
  mt.tracks[1]->PutEvent(NoteOn(6, 120, 0, 100));
  mt.tracks[2]->PutEvent(NoteOn(7, 50, 3, 100));
  MIDISequencer seq(&mt);

  seq.GetTrackProcessor(1)->transpose = 12;
  seq.GetTrackProcessor(1)->velocity_scale = 50;
  seq.GetTrackProcessor(1)->rechannel = 5;
  seq.GetTrackProcessor(2)->mute = true;
  std::vector<Item> items = WalkAll(seq);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].ev.status, 0x95);
  EXPECT_EQ(items[0].ev.byte1, 72);
  EXPECT_EQ(items[0].ev.byte2, 50);
  EXPECT_EQ(items[1].ev.service, 2);  // 120 + 12 is out of range: refused
  EXPECT_EQ(items[1].ev.time, 6u);
  EXPECT_EQ(items[2].ev.service, 2);  // muted, delivered as a no-operation with its time
  EXPECT_EQ(items[2].ev.time, 7u);
  EXPECT_EQ(items[2].track, 2);
  // The source is never changed.
  EXPECT_EQ(mt.tracks[1]->GetEvent(0)->byte1, 60);

  seq.ResetAllTracks();
  // With track 2 soloed, track 1's first event becomes a no-operation and track 2's note passes.
  seq.SetSoloMode(true, 2);
  items = WalkAll(seq);
  EXPECT_EQ(items[0].ev.service, 2);
  EXPECT_EQ(items[2].ev.service, 0);
  seq.SetSoloMode(false);

  MIDIProcessorTransposer up;
  // Track settings were reset above, so only this -60 applies: 60 becomes 0 and 120 becomes 60.
  up.SetAllTransposes(-60);
  seq.GetTrackProcessor(1)->extra_process = &up;
  items = WalkAll(seq);
  EXPECT_EQ(items[0].ev.byte1, 0);
  EXPECT_EQ(items[1].ev.byte1, 60);

  MIDIProcessorRechannelizer drop;
  drop.SetAllRechan(-1);
  MIDIMultiProcessor both(2);
  both.processors[0] = &up;
  both.processors[1] = &drop;
  MIDITimedDataMsg m = NoteOn(0, 70);
  // The transposer writes 70 - 60 = 10 before the rechannelizer set to -1 refuses the message.
  EXPECT_FALSE(both.Process(&m));
  EXPECT_EQ(m.byte1, 10);  // the first processor ran before the refusal
}

TEST(MIDISequencer, TrackStateNamesProgramsAndNotifications) {
  MIDIMultiTrack mt(3);
  mt.clocks_per_beat = 96;
  mt.tracks[2]->PutTextEvent(0, 3, "Str\xD2ngs\xE9");
  mt.tracks[2]->PutTextEvent(0, 1, "other text");
  MIDITimedDataMsg pc;
  pc.SetProgramChange(0, 41);
  mt.tracks[2]->PutEvent(At(0, pc));
  mt.tracks[2]->PutEvent(NoteOn(10, 60));
  mt.tracks[2]->PutEvent(NoteOn(20, 60, 0, 0));
  mt.tracks[0]->PutEvent(NoteOn(200, 70, 1, 0));
  Recorder rec;
  MIDISequencer seq(&mt, &rec);
  // Track 2's name comes from the type 3 text, not the type 1 text after it, and program 41 comes
  // from clock 0.
  EXPECT_TRUE(seq.GoToZero());
  const MIDISequencerTrackState* st = seq.GetTrackState(2);
  EXPECT_STREQ(st->track_name, "Str\"ngs ");
  EXPECT_EQ(st->program, 41);
  auto has = [&](int group, int sub, int item) {
    uint32_t code = MIDISequencerGUIEvent(group, sub, item);
    for (uint32_t e : rec.events)
      if (e == code) return true;
    return false;
  };
  EXPECT_TRUE(has(MIDISequencerGUIEvent::GroupTrack, 2, MIDISequencerGUIEvent::GroupTrackName));
  EXPECT_TRUE(has(MIDISequencerGUIEvent::GroupTrack, 2, MIDISequencerGUIEvent::GroupTrackPG));
  // (3, 2, 1) packs as 0x03002001: the group in the top byte, then 12 bits each for the subgroup
  // and the item.
  EXPECT_EQ(MIDISequencerGUIEvent(3, 2, 1).bits, 0x03002001u);

  // GoToZero applied the clock-0 events without consuming them.
  int track;
  MIDITimedDataMsg ev;
  ASSERT_TRUE(seq.GetNextEvent(&track, &ev));
  // The first delivery is still the type 3 text at clock 0.
  EXPECT_EQ(ev.byte1, 3);
  EXPECT_EQ(seq.GetCurrentClock(), 0u);

  rec.events.clear();
  while (seq.GetNextEvent(&track, &ev)) {
  }
  EXPECT_TRUE(has(MIDISequencerGUIEvent::GroupTrack, 2, MIDISequencerGUIEvent::GroupTrackNote));
  EXPECT_TRUE(has(MIDISequencerGUIEvent::GroupTransport, 0, MIDISequencerGUIEvent::GroupTransportBeat));
  // The velocity-0 note-on at clock 20 ends the note started at 10.
  EXPECT_FALSE(seq.GetTrackState(2)->notes_are_on);

  // GoToTime sends only the code 0 and restores the notifier's switch.
  rec.events.clear();
  // At clock 15 the note from clock 10 has started and the one at 20 has not.
  EXPECT_TRUE(seq.GoToTime(15));
  EXPECT_EQ(rec.events, std::vector<uint32_t>{0u});
  EXPECT_TRUE(rec.enable);
  EXPECT_TRUE(seq.GetTrackState(2)->notes_are_on);
  EXPECT_TRUE(seq.GoToTime(0));
  EXPECT_EQ(seq.GetCurrentClock(), 0u);
  // Going back to 0 clears the note matrix but keeps the program set at clock 0.
  EXPECT_EQ(seq.GetTrackState(2)->matrix.total_count, 0);
  EXPECT_EQ(seq.GetTrackState(2)->program, 41);
}

TEST(MIDISequencer, DurationSavedStatesAndTextNotifier) {
  MIDIMultiTrack mt(1);
  mt.clocks_per_beat = 100;
  mt.tracks[0]->PutEvent(Tempo(0, 1000000));  // 100 clocks per second
  mt.tracks[0]->PutEvent(NoteOn(200, 60));
  mt.tracks[0]->PutEvent(Eot(300));
  MIDISequencer seq(&mt);
  // 100 clocks per beat at 1000000 microseconds per beat is 100 clocks per second; the expected 2
  // s matches the note at 200, not the end of track at 300.
  EXPECT_DOUBLE_EQ(seq.GetMusicDurationSeconds(), 2.0);

  EXPECT_TRUE(seq.GoToTime(150));
  MIDISequencerPlayState saved(seq.GetState());
  int track;
  MIDITimedDataMsg ev;
  while (seq.GetNextEvent(&track, &ev)) {
  }
  EXPECT_TRUE(seq.SetState(saved));
  ASSERT_TRUE(seq.GetNextEvent(&track, &ev));
  EXPECT_TRUE(ev.IsBeatMarker());
  // Restoring the state saved at clock 150 makes the next event the beat marker at 200, which
  // comes before the note there.
  EXPECT_EQ(ev.time, 200u);

  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // The text notifier writes each notification to f, which is read back below.
  MIDISequencerGUIEventNotifierText text(f);
  MIDISequencer noisy(&mt, &text);
  EXPECT_TRUE(noisy.GoToZero());
  while (noisy.GetNextEvent(&track, &ev)) {
  }
  std::rewind(f);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) out += buf;
  std::fclose(f);
  // Group 1 item 1 is followed by the tempo line at 60.00, and group 2 item 3 by a measure and
  // beat line.
  EXPECT_NE(out.find("GUI EVENT: G=1, SG=0, ITEM=1\nTEMPO: 60.00\n"), std::string::npos) << out;
  EXPECT_NE(out.find("GUI EVENT: G=2, SG=0, ITEM=3\nMEAS   1 BEAT   2\n"), std::string::npos) << out;
}
