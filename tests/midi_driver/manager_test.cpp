/*
 * Tests the manager that the driver's tick drives. On each tick the manager takes the events that
 * are due from its sequencer, hands them to the driver's output, notifies transport changes and
 * the end of play, and, with repeat on, jumps back to a start measure. The tests then cover
 * AdvancedSequencer, the player that loads a file into its tracks and wires a sequencer, a manager
 * and a dump driver together. RecordingDriver stamps each hardware message with the tick that sent
 * it, so timing can be checked in milliseconds. Files are built in memory by the fixture and
 * written to a temporary directory.
 */
#include <gtest/gtest.h>

#include "tests/support/stdio_capture.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "midi/driver/advanced_sequencer.h"
#include "midi/driver/midi_driver.h"
#include "midi/driver/midi_manager.h"
#include "midi/midi_multitrack.h"
#include "midi/midi_sequencer.h"
#include "tests/midi_driver/smf_fixture.h"

using tonvera::AdvancedSequencer;
using tonvera::MIDIDriver;
using tonvera::MIDIManager;
using tonvera::MIDIMultiTrack;
using tonvera::MIDISequencer;
using tonvera::MIDISequencerGUIEvent;
using tonvera::MIDITimedDataMsg;

namespace {

// Raw event bits that the notifier receives for a transport change and for the end of play. They
// are compared as whole values.
constexpr uint32_t kTransport = 0x02000001;
constexpr uint32_t kEnd = 0x02000004;

// Records what would go to the hardware, with the tick that sent it.
class RecordingDriver : public MIDIDriver {
 public:
  RecordingDriver() : MIDIDriver(256) {}
  // Stores the tick time before the base tick sends anything, so that each hardware message is
  // stamped with the tick that sent it.
  void TimeTick(uint32_t t) override {
    now = t;
    MIDIDriver::TimeTick(t);
  }
  bool HardwareMsgOut(const MIDITimedDataMsg& msg) override {
    sent.push_back(msg);
    sent_at.push_back(now);
    return true;
  }
  // Counts the messages sent by the tick at time t.
  int CountSentAt(uint32_t t) const {
    int n = 0;
    for (uint32_t s : sent_at) n += s == t;
    return n;
  }
  std::vector<MIDITimedDataMsg> sent;
  std::vector<uint32_t> sent_at;
  uint32_t now = 0;
};

class RecordingNotifier : public tonvera::MIDISequencerGUIEventNotifier {
 public:
  // Keeps only the raw bits of each event, in the order they arrive.
  void Notify(const MIDISequencer*, MIDISequencerGUIEvent e) override { events.push_back(e.bits); }
  bool GetEnable() const override { return true; }
  void SetEnable(bool) override {}
  std::vector<uint32_t> events;
};

// Puts a note-on for channel 0, velocity 100, at the given clock on the track.
void PutNote(MIDIMultiTrack& mt, int track, uint32_t clock, int note) {
  MIDITimedDataMsg m;
  m.SetNoteOn(0, static_cast<uint8_t>(note), 100);
  m.SetTime(clock);
  mt.tracks[track]->PutEvent(m);
}

// Positions the sequence at its start and aligns sequence time 0 with tick time 0, so an event at
// t ms is due on the tick at t.
void StartAtZero(MIDISequencer& seq, MIDIManager& mgr) {
  EXPECT_TRUE(seq.GoToZero());
  mgr.SetSequenceTimeOffset(0);
  mgr.SetSystemTimeOffset(0);
  mgr.StartPlaying();
}

// All 300 events sit at clock 0. Ticks 0, 1 and 2 move 99 events each, and tick 3 moves the last 3
// (3 × 99 + 3 = 300).
TEST(MIDIManager, MovesAtMost99EventsPerTickAndStopsAtTheEnd) {
  MIDIMultiTrack mt(2);
  mt.clocks_per_beat = 96;
  for (int i = 0; i < 300; ++i) PutNote(mt, 1, 0, i % 128);
  MIDISequencer seq(&mt);
  RecordingDriver d;
  RecordingNotifier n;
  MIDIManager mgr(&d, &n, &seq);
  StartAtZero(seq, mgr);
  // Constructing the manager installs it as the driver's tick processor.
  EXPECT_EQ(d.GetTickProcessor(), &mgr);

  for (uint32_t t = 0; t < 3; ++t) {
    d.TimeTick(t);
    EXPECT_EQ(d.CountSentAt(t), 99) << "tick " << t;
    EXPECT_TRUE(mgr.IsPlaying());
  }
  d.TimeTick(3);
  EXPECT_EQ(d.CountSentAt(3), 3);
  // The last event has been moved: the manager stops and says so, then tells the end.
  EXPECT_FALSE(mgr.IsPlaying());
  EXPECT_TRUE(mgr.IsStopped());
  // One transport event for the start, one for the stop at the end, then the end event.
  EXPECT_EQ(n.events, (std::vector<uint32_t>{kTransport, kTransport, kEnd}));
  // A further tick after the end sends nothing more.
  d.TimeTick(4);
  EXPECT_EQ(d.sent.size(), 300u);
}

TEST(MIDIManager, EventsWaitUntilDue) {
  MIDIMultiTrack mt(1);
  mt.clocks_per_beat = 100;  // 120 bpm: 100 clocks are 500 ms
  PutNote(mt, 0, 0, 60);
  PutNote(mt, 0, 50, 61);
  MIDISequencer seq(&mt);
  RecordingDriver d;
  MIDIManager mgr(&d, nullptr, &seq);
  EXPECT_TRUE(seq.GoToZero());
  mgr.SetSequenceTimeOffset(0);
  mgr.SetSystemTimeOffset(1000);  // the tick time at which the sequence starts
  mgr.StartPlaying();
  d.TimeTick(1000);
  ASSERT_EQ(d.sent.size(), 1u);
  // 50 clocks at 100 clocks per 500 ms are 250 ms, so note 61 is due at tick 1000 + 250 = 1250;
  // tick 1249 is too early.
  d.TimeTick(1249);
  EXPECT_EQ(d.sent.size(), 1u);
  d.TimeTick(1250);
  ASSERT_EQ(d.sent.size(), 2u);
  EXPECT_EQ(d.sent[1].byte1, 61);
}

TEST(MIDIManager, RepeatJumpsBackWithElapsedTimeFromThatTick) {
  MIDIMultiTrack mt(2);
  mt.clocks_per_beat = 96;  // 4/4 at 120 bpm: a beat is 500 ms, a measure 2000 ms
  for (uint32_t beat = 0; beat < 32; ++beat) PutNote(mt, 1, beat * 96, 40 + static_cast<int>(beat));
  MIDISequencer seq(&mt);
  RecordingDriver d;
  MIDIManager mgr(&d, nullptr, &seq);
  // Repeat runs from measure 2 to measure 4. IsRepeating stays false until play starts.
  mgr.SetRepeatPlay(true, 2, 4);
  EXPECT_FALSE(mgr.IsRepeating());
  StartAtZero(seq, mgr);
  EXPECT_TRUE(mgr.IsRepeating());

  uint32_t jump_tick = 0;
  // Ticks every 100 ms until a controller 123, the all-notes-off that comes with the jump,
  // appears; the loop ends on that tick.
  for (uint32_t t = 0; t <= 12000 && jump_tick == 0; t += 100) {
    d.TimeTick(t);
    for (size_t i = 0; i < d.sent.size(); ++i) {
      if (d.sent[i].IsControlChange() && d.sent[i].byte1 == 123) {
        jump_tick = d.sent_at[i];
        break;
      }
    }
  }
  // Measure 4 begins at 8000 ms; the jump comes on the tick after it was reached.
  ASSERT_EQ(jump_tick, 8100u);
  // The notes of measure 2 follow at once, then beat by beat from the jump's tick.
  std::vector<std::pair<int, uint32_t>> notes_after;
  // Ten more ticks, 1000 ms, are enough for three beats after the jump.
  for (uint32_t t = jump_tick + 100; t <= jump_tick + 1000; t += 100) d.TimeTick(t);
  bool after = false;
  for (size_t i = 0; i < d.sent.size(); ++i) {
    if (d.sent[i].IsControlChange() && d.sent[i].byte1 == 123) after = true;
    if (after && d.sent[i].IsNoteOn() && d.sent[i].byte2 > 0) notes_after.push_back({d.sent[i].byte1, d.sent_at[i]});
  }
  ASSERT_GE(notes_after.size(), 3u);
  // Measures count from 0 here. Measure 2 starts at beat 8, which carries note 40 + 8 = 48, and
  // that note goes out on the jump's own tick; the next beats follow 500 ms apart.
  EXPECT_EQ(notes_after[0], (std::pair<int, uint32_t>{48, jump_tick}));
  EXPECT_EQ(notes_after[1], (std::pair<int, uint32_t>{49, jump_tick + 500}));
  EXPECT_EQ(notes_after[2], (std::pair<int, uint32_t>{50, jump_tick + 1000}));
  // Measure 4's first note went out once before the jump.
  int note56 = 0;
  // Note 56 is on beat 16, the first beat of measure 4. It went out at 8000, and the jump keeps it
  // from coming again within the ticks played.
  for (const MIDITimedDataMsg& m : d.sent) note56 += m.IsNoteOn() && m.byte1 == 56 && m.byte2 > 0;
  EXPECT_EQ(note56, 1);
}

// Calls `call` from the n-th notification that `wanted` picks; honours its switch, as the
// window notifier does, so that a positioning's inner walk does not fire it.
class CallingNotifier : public tonvera::MIDISequencerGUIEventNotifier {
 public:
  // Counts down only on the events that `wanted` picks while enabled, and calls on the one that
  // brings countdown to 0. After that, countdown stays 0 and later events do nothing.
  void Notify(const MIDISequencer*, MIDISequencerGUIEvent e) override {
    if (enable && call && countdown > 0 && wanted(e) && --countdown == 0) call();
  }
  bool GetEnable() const override { return enable; }
  void SetEnable(bool f) override { enable = f; }
  std::function<bool(MIDISequencerGUIEvent)> wanted;
  std::function<void()> call;
  int countdown = 1;
  bool enable = true;
};

// Calls that leave the sequencer where it is, the same sequencer in place and play on.
struct HarmlessCall {
  const char* name;
  void (*op)(MIDIManager&);
};
// Each call is made from inside a notification. The tests below expect play to continue as if the
// call had not been made.
const HarmlessCall kHarmlessCalls[] = {
    {"system time offset set to itself", [](MIDIManager& m) { m.SetSystemTimeOffset(m.GetSystemTimeOffset()); }},
    {"sequence time offset set to itself", [](MIDIManager& m) { m.SetSequenceTimeOffset(m.GetSequenceTimeOffset()); }},
    {"sequencer set to itself", [](MIDIManager& m) { m.SetSequencer(m.GetSequencer()); }},
    {"play started while playing", [](MIDIManager& m) { m.StartPlaying(); }},
};

// A manager playing a sequencer whose calling notifier is also the manager's.
struct CalledBackPlay {
  // Members are built in declaration order, so n exists before seq takes its address, and d and
  // seq exist before mgr takes theirs. The same notifier serves both the sequencer and the
  // manager.
  explicit CalledBackPlay(MIDIMultiTrack& mt) : seq(&mt, &n), mgr(&d, &n, &seq) {}
  CallingNotifier n;
  MIDISequencer seq;
  RecordingDriver d;
  MIDIManager mgr;
};

TEST(MIDIManager, ANotifiersCallThatMovesNothingCostsNoEvent) {
  // Eight notes on track 1, each followed by a volume change; the third volume change is told
  // from inside the walk of the tick that fetched it.
  MIDIMultiTrack mt(2);
  mt.clocks_per_beat = 96;
  for (uint32_t i = 0; i < 8; ++i) {
    PutNote(mt, 1, i * 96, 60 + static_cast<int>(i));
    MIDITimedDataMsg cc;
    cc.SetControlChange(0, 7, static_cast<uint8_t>(100 + i));
    cc.SetTime(i * 96 + 10);
    ASSERT_TRUE(mt.tracks[1]->PutEvent(cc));
  }
  for (const HarmlessCall& call : kHarmlessCalls) {
    SCOPED_TRACE(call.name);
    CalledBackPlay play(mt);
    // The structured binding names the members in declaration order.
    auto& [n, seq, d, mgr] = play;
    StartAtZero(seq, mgr);
    n.wanted = [](MIDISequencerGUIEvent e) {
      return e.GetEventGroup() == MIDISequencerGUIEvent::GroupTrack &&
             e.GetEventItem() == MIDISequencerGUIEvent::GroupTrackVolume;
    };
    // The third volume change, at clock 2 × 96 + 10, fires the call.
    n.countdown = 3;
    n.call = [&] { call.op(mgr); };
    // Ticks every 10 ms until the manager stops, for at most 5000 ms.
    for (uint32_t t = 0; t <= 5000 && !mgr.IsStopped(); t += 10) d.TimeTick(t);
    std::vector<int> volumes;
    for (const MIDITimedDataMsg& m : d.sent)
      if (m.IsControlChange() && m.byte1 == 7) volumes.push_back(m.byte2);
    // All eight volume changes arrive, the third included, so the call lost no event of the tick
    // that was walking.
    EXPECT_EQ(volumes, (std::vector<int>{100, 101, 102, 103, 104, 105, 106, 107}));
    EXPECT_EQ(n.countdown, 0) << "the call was not made";
  }
}

TEST(MIDIManager, ANotifiersCallThatMovesNothingKeepsTheRepeatJumpsOffsets) {
  // Measures 1 to 3 repeated, 4/4 at 120 bpm, a note on every beat; the notifier is called
  // with the jump's own "all" event.
  MIDIMultiTrack mt(2);
  mt.clocks_per_beat = 96;
  for (uint32_t beat = 0; beat < 32; ++beat) PutNote(mt, 1, beat * 96, 40 + static_cast<int>(beat));
  for (const HarmlessCall& call : kHarmlessCalls) {
    SCOPED_TRACE(call.name);
    CalledBackPlay play(mt);
    auto& [n, seq, d, mgr] = play;
    // Measures 1 to 3 counted from 0: the repeat covers beats 4 to 11, notes 44 to 55, and jumps
    // when measure 3 is reached.
    mgr.SetRepeatPlay(true, 1, 3);
    StartAtZero(seq, mgr);
    n.wanted = [](MIDISequencerGUIEvent e) { return e.bits == 0; };
    n.call = [&] {
      mgr.SetRepeatPlay(false, 0, 0);  // one jump
      call.op(mgr);
    };
    uint32_t jump_tick = 0;
    // Ticks every 20 ms; the loop stops right after the tick that made the call, so jump_tick
    // holds that tick.
    for (uint32_t t = 0; t <= 12000 && n.countdown > 0; t += 20) {
      d.TimeTick(t);
      jump_tick = t;
    }
    ASSERT_EQ(n.countdown, 0) << "no jump";
    // Measure 3 begins at 6000 ms; the jump comes on the tick after it was reached.
    EXPECT_EQ(jump_tick, 6020u);
    // After the jump, the system offset is the jump's tick and the sequence offset is the start of
    // measure 1: 4 beats × 500 ms = 2000 ms. A call that moves nothing must keep both.
    EXPECT_EQ(mgr.GetSystemTimeOffset(), jump_tick);
    EXPECT_EQ(mgr.GetSequenceTimeOffset(), 2000u);
    for (uint32_t t = jump_tick + 20; t <= jump_tick + 4000; t += 20) d.TimeTick(t);
    // Measures 1 and 2 again, beat by beat from the jump's tick, then measure 3.
    std::vector<std::pair<int, uint32_t>> after;
    for (size_t i = 0; i < d.sent.size(); ++i)
      if (d.sent_at[i] >= jump_tick && d.sent[i].IsNoteOn() && d.sent[i].byte2 > 0)
        after.push_back({d.sent[i].byte1, d.sent_at[i]});
    ASSERT_GE(after.size(), 9u);
    for (uint32_t k = 0; k < 9; ++k) {
      // Nine notes follow, 44 to 52, at 500 ms steps from the jump tick: the eight beats of
      // measures 1 and 2, then the first beat of measure 3.
      EXPECT_EQ(after[k], (std::pair<int, uint32_t>{44 + static_cast<int>(k), jump_tick + 500 * k})) << k;
    }
  }
}

TEST(MIDIManager, TransportOperationsNotify) {
  MIDIMultiTrack mt(1);
  MIDISequencer seq(&mt);
  MIDISequencer other(&mt);
  RecordingDriver d;
  RecordingNotifier n;
  MIDIManager mgr(&d, &n, &seq);
  mgr.StartPlaying();
  mgr.StopPlaying();
  mgr.SetSystemTimeOffset(5);
  mgr.SetSequenceTimeOffset(6);
  // ResetTransport puts both offsets back to 0.
  mgr.ResetTransport();
  EXPECT_EQ(mgr.GetSystemTimeOffset(), 0u);
  EXPECT_EQ(mgr.GetSequenceTimeOffset(), 0u);
  mgr.SetSequencer(&other);
  EXPECT_EQ(mgr.GetSequencer(), &other);
  EXPECT_EQ(n.events, (std::vector<uint32_t>{kTransport, kTransport, kTransport, 0, 0}));
  // Stopped: a tick moves nothing.
  d.TimeTick(0);
  EXPECT_TRUE(d.sent.empty());
}

TEST(MIDIManager, EndPlayingStopsAsAtTheEnd) {
  MIDIMultiTrack mt(1);
  PutNote(mt, 0, 0, 60);
  PutNote(mt, 0, 500, 61);
  MIDISequencer seq(&mt);
  RecordingDriver d;
  RecordingNotifier n;
  MIDIManager mgr(&d, &n, &seq);
  StartAtZero(seq, mgr);
  // EndPlaying before any tick stops play the way reaching the end does: a transport event for the
  // start, one for the stop, then the end. Nothing is sent afterwards.
  mgr.EndPlaying();
  EXPECT_FALSE(mgr.IsPlaying());
  EXPECT_TRUE(mgr.IsStopped());
  EXPECT_EQ(n.events, (std::vector<uint32_t>{kTransport, kTransport, kEnd}));
  d.TimeTick(0);
  EXPECT_TRUE(d.sent.empty());
}

TEST(MIDIManager, DestructorDetachesFromTheDriver) {
  MIDIMultiTrack mt(1);
  PutNote(mt, 0, 0, 60);
  MIDISequencer seq(&mt);
  RecordingDriver d;
  {
    // Built without a notifier. Leaving this scope runs the destructor, which must clear the
    // driver's tick processor.
    MIDIManager mgr(&d, nullptr, &seq);
    StartAtZero(seq, mgr);
  }
  EXPECT_EQ(d.GetTickProcessor(), nullptr);
  d.TimeTick(0);  // must not reach the destroyed manager
  EXPECT_TRUE(d.sent.empty());
}

// ---- The player around one file.

using smf_fixture::Control;
using smf_fixture::Note;
using smf_fixture::TempDir;
using smf_fixture::Text;
using smf_fixture::TimeSig;

// A file of `measures` 4/4 measures at division 96 with one note per measure on channel 9
// in track 1; track 2 uses channel 2.
std::vector<uint8_t> Song(uint32_t measures) {
  // A 4/4 time signature at clock 0. The 2 is the denominator as a power of two, as in standard
  // MIDI files.
  smf_fixture::Track conductor = {TimeSig(0, 4, 2)};
  smf_fixture::Track drums;
  // m <= measures gives measures + 1 notes, 384 clocks (4 beats of 96) apart. Channel index 9
  // prints as channel 10.
  for (uint32_t m = 0; m <= measures; ++m) drums.push_back(Note(m * 384, 9, 36, 100));
  // Volume 90, then a note at clock 10 on channel index 2, which prints as channel 3.
  smf_fixture::Track piano = {Control(0, 2, 7, 90), Note(10, 2, 60, 90)};
  return smf_fixture::Build({conductor, drums, piano}, 96);
}

// With no file loaded, every call must do nothing harmful and every getter must return its
// default: 4/4, 120 bpm, volume 100, rechannel -1, velocity scale 100, transpose 0, no marker.
TEST(AdvancedSequencer, WithoutAFileEverythingIsSafeAndDefault) {
  Capture cap;
  AdvancedSequencer player(cap.file);
  EXPECT_FALSE(player.IsLoaded());
  player.GoToTime(100);
  player.Play(0);
  player.GoToMeasure(3, 1);
  player.SetTrackMute(1, true);
  player.SoloTrack(2);
  player.GetDriver().TimeTick(10);
  EXPECT_EQ(player.GetTimeSigNumerator(), 4);
  EXPECT_EQ(player.GetTimeSigDenominator(), 4);
  EXPECT_EQ(player.GetTrackVolume(3), 100);
  EXPECT_EQ(player.GetTrackRechannel(3), -1);
  EXPECT_EQ(player.GetTrackVelocityScale(3), 100);
  EXPECT_EQ(player.GetTrackTranspose(3), 0);
  EXPECT_EQ(player.GetCurrentMarker(), -1);
  EXPECT_EQ(player.GetTrackChannel(1), -1);
  EXPECT_STREQ(player.GetTrackName(1), "");
  EXPECT_EQ(player.GetMeasure(), 0);
  EXPECT_FLOAT_EQ(player.GetTempo(), 120.0f);
  EXPECT_DOUBLE_EQ(player.GetTempoWithScale(), 120.0);
  std::vector<std::string> markers = {"stale"};
  // ExtractMarkers clears the vector first, so the stale entry goes.
  player.ExtractMarkers(markers);
  EXPECT_TRUE(markers.empty());
  // A missing file and a null name both fail.
  EXPECT_FALSE(player.Load("/nonexistent/ambitone.mid"));
  EXPECT_FALSE(player.Load(nullptr));
}

TEST(AdvancedSequencer, LoadNames) {
  TempDir dir;
  const std::string song = dir.Write("song.mid", Song(2));
  Capture cap;
  AdvancedSequencer player(cap.file);
  // A last '+' is not part of the name.
  EXPECT_TRUE(player.Load((song + "+").c_str()));
  EXPECT_TRUE(player.IsLoaded());
  // A name too long is refused, not cut to another name; the loaded file stays.
  std::string longname = dir.path + "/" + std::string(AdvancedSequencer::kMaxFileName, 'x');
  EXPECT_FALSE(player.Load(longname.c_str()));
  EXPECT_TRUE(player.IsLoaded());
  EXPECT_EQ(player.GetTrackChannel(1), 10);
  // Exactly the longest name is taken (it fails here only because no such file exists).
  std::string exact = std::string(AdvancedSequencer::kMaxFileName - song.size(), '/') + song;
  ASSERT_EQ(exact.size(), AdvancedSequencer::kMaxFileName);
  EXPECT_TRUE(player.Load(exact.c_str()));
}

// 18 tracks are more than the player takes, so this load fails. The failed load also empties what
// the earlier song left behind.
TEST(AdvancedSequencer, FileOfEighteenTracksDoesNotLoad) {
  TempDir dir;
  std::vector<smf_fixture::Track> tracks(18);
  tracks[17].push_back(Note(0, 0, 60, 100));
  const std::string name = dir.Write("wide.mid", smf_fixture::Build(tracks, 96));
  const std::string song = dir.Write("song.mid", Song(2));
  Capture cap;
  AdvancedSequencer player(cap.file);
  ASSERT_TRUE(player.Load(song.c_str()));
  EXPECT_FALSE(player.Load(name.c_str()));
  EXPECT_FALSE(player.IsLoaded());
  EXPECT_EQ(player.GetTrackChannel(1), -1);
  for (int t = 0; t < AdvancedSequencer::kNumTracks; ++t) {
    EXPECT_EQ(player.GetMultiTrack().tracks[t]->num_events, 0) << t;
  }
  // Positioning and play on the emptied player do nothing; the manager does not start.
  player.GoToTime(0);
  player.Play(0);
  EXPECT_FALSE(player.GetManager().IsPlaying());
}

TEST(AdvancedSequencer, SecondLoadKeepsNothingOfTheFirstFile) {
  TempDir dir;
  smf_fixture::Track named = {Text(0, 3, "Alpha"), Control(0, 0, 7, 30), Note(0, 0, 60, 100)};
  const std::string first = dir.Write("a.mid", smf_fixture::Build({{}, named}, 96));
  const std::string second = dir.Write("b.mid", Song(3));
  Capture cap;
  AdvancedSequencer player(cap.file);
  ASSERT_TRUE(player.Load(first.c_str()));
  EXPECT_STREQ(player.GetTrackName(1), "Alpha");
  EXPECT_EQ(player.GetTrackVolume(1), 30);
  ASSERT_TRUE(player.Load(second.c_str()));
  // Track data comes only from the new file: track 1 has no name and the default volume 100, and
  // track 2 has its own volume 90.
  EXPECT_STREQ(player.GetTrackName(1), "");
  EXPECT_EQ(player.GetTrackVolume(1), 100);
  EXPECT_EQ(player.GetTrackVolume(2), 90);
  player.GoToMeasure(2, 0);
  EXPECT_STREQ(player.GetTrackName(1), "");
}

TEST(AdvancedSequencer, MarkersWithMeasureAndBeat) {
  TempDir dir;
  smf_fixture::Track conductor = {Text(0, 1, "Hello"),
                                  Text(480, 6, "Intro"),
                                  TimeSig(768, 3, 2),
                                  Text(768, 7,
                                       "\xD2"
                                       "Cue\xD3\xD5\xE9"),
                                  Text(800, 3, "not listed"),
                                  Text(1056, 6, "End")};
  smf_fixture::Track notes = {Note(0, 0, 60, 100), Note(2000, 0, 60, 0)};
  const std::string name = dir.Write("markers.mid", smf_fixture::Build({conductor, notes}, 96));
  Capture cap;
  AdvancedSequencer player(cap.file);
  ASSERT_TRUE(player.Load(name.c_str()));
  std::vector<std::string> markers;
  player.ExtractMarkers(markers);
  // Measure and beat come from clocks at 96 per beat. 480 is beat 5, which is measure 2 beat 2 in
  // 4/4. 768 is measure 3 beat 1, where 3/4 starts. 1056 is 288 clocks, one 3/4 measure, later, so
  // measure 4 beat 1. The text at 800 is not listed.
  EXPECT_EQ(markers, (std::vector<std::string>{"001:1        Hello", "002:2        Intro", "003:1        \"Cue\"' ",
                                               "004:1        End"}));
  EXPECT_EQ(player.GetNumMarkers(), 4);
  EXPECT_EQ(player.GetCurrentMarker(), 0);
  // Clock 500 lies after the marker at 480, so the current marker is index 1; clock 1100 lies
  // after the last marker, index 3.
  player.GoToTime(500);
  EXPECT_EQ(player.GetCurrentMarker(), 1);
  player.GoToTime(1100);
  EXPECT_EQ(player.GetCurrentMarker(), 3);
}

TEST(AdvancedSequencer, WarpPositionsAndMeasureJumps) {
  TempDir dir;
  const std::string big = dir.Write("big.mid", Song(1000));
  Capture cap;
  AdvancedSequencer player(cap.file);
  ASSERT_TRUE(player.Load(big.c_str()));
  // 1001 notes across 1000 measures give 128 warp positions.
  EXPECT_EQ(player.GetNumWarpPositions(), 128);
  const int targets[][2] = {{5, 0}, {4, 0}, {0, 0}, {600, 2}, {3, 3}, {1, 1}};
  for (const auto& t : targets) {
    // Targets go forward, backward, to zero and far ahead; each must land on exactly the measure
    // and beat asked for.
    player.GoToMeasure(t[0], t[1]);
    EXPECT_EQ(player.GetMeasure(), t[0]);
    EXPECT_EQ(player.GetBeat(), t[1]);
  }
  const std::string small = dir.Write("small.mid", Song(20));
  ASSERT_TRUE(player.Load(small.c_str()));
  EXPECT_EQ(player.GetNumWarpPositions(), 6);  // measures 0, 4, .. 20
}

TEST(AdvancedSequencer, PlaysThroughItsDumpDriver) {
  TempDir dir;
  const std::string name = dir.Write("song.mid", Song(1));
  Capture cap;
  AdvancedSequencer player(cap.file);
  ASSERT_TRUE(player.Load(name.c_str()));
  // A repeat from measure 3 to 3 is not turned on, so IsRepeating stays false while playing.
  player.SetRepeatPlay(true, 3, 3);
  player.Play(0);
  EXPECT_TRUE(player.GetManager().IsPlaying());
  EXPECT_FALSE(player.GetManager().IsRepeating());
  player.GetDriver().TimeTick(0);
  const std::string text = cap.Text();
  // The tick line comes first; the notifier's lines may stand between it and the output.
  const size_t tick = text.find("TICK  :        0\n");
  ASSERT_NE(tick, std::string::npos);
  EXPECT_LT(tick, text.find("OUTPUT: "));
  EXPECT_NE(text.find("OUTPUT: Ch 10  NOTE ON       Note  36  Vel  100  "), std::string::npos);
  EXPECT_NE(text.find("OUTPUT: Ch  3  CTRL CHANGE   Ctrl   7  Val   90  "), std::string::npos);
  EXPECT_GT(player.GetTrackNoteCount(1), 0);

  // A repeat from 0 to 1 is taken. Stopping turns it off and clears the note count of track 1.
  player.SetRepeatPlay(true, 0, 1);
  EXPECT_TRUE(player.GetManager().IsRepeating());
  player.Stop();
  EXPECT_FALSE(player.GetManager().IsRepeating());
  EXPECT_EQ(player.GetTrackNoteCount(1), 0);

  // Track -1 sets the transpose of every track, 0 through 16.
  player.SetTrackTranspose(-1, 2);
  EXPECT_EQ(player.GetTrackTranspose(0), 2);
  EXPECT_EQ(player.GetTrackTranspose(16), 2);
  player.SetTrackTranspose(17, 5);  // no such track
  player.SetTrackRechannel(1, 4);
  EXPECT_EQ(player.GetTrackRechannel(1), 4);
  player.SetTempoScale(1.5);
  // 120 bpm × 1.5 = 180.
  EXPECT_DOUBLE_EQ(player.GetTempoWithScale(), 180.0);
  player.SetThruChannel(3);
  EXPECT_EQ(player.GetThruChannel(), 3);
  player.SetThruTranspose(-2);
  EXPECT_EQ(player.GetThruTranspose(), -2);
  // Reset brings transpose, rechannel and tempo scale back to their defaults.
  player.Reset();
  EXPECT_EQ(player.GetTrackTranspose(0), 0);
  EXPECT_EQ(player.GetTrackRechannel(1), -1);
  EXPECT_DOUBLE_EQ(player.GetTempoWithScale(), 120.0);
}

}  // namespace
