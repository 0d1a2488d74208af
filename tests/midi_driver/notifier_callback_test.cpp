// A notifier that calls back into the manager, the sequencer and the player from inside a
// notification, on the thread that ticks (as a timer thread would), while the test's thread
// reads the player's getters. Each call the manager's header allows is made in its own play,
// from three kinds of notification: a beat, a track's volume change (told from inside the walk
// of that track's state) and the repeat jump (told from inside the tick's own positioning).
// Run under the address, undefined-behaviour and thread sanitizers.
#include <gtest/gtest.h>

#include "tests/support/stdio_capture.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/driver/advanced_sequencer.h"
#include "midi/driver/midi_manager.h"
#include "midi/midi_multitrack.h"
#include "midi/midi_process.h"
#include "midi/midi_sequencer.h"
#include "tests/midi_driver/smf_fixture.h"

using tonvera::AdvancedSequencer;
using tonvera::MIDIManager;
using tonvera::MIDIMultiTrack;
using tonvera::MIDISequencer;
using tonvera::MIDISequencerGUIEvent;
using tonvera::MIDITimedDataMsg;

namespace {

// Six 4/4 measures at 240 bpm and division 96: track 1 note 48 + (beat % 12) on every beat but
// those of measure 3, which is silent; track 2 in measure 2 only, a volume first, then a note on
// every half beat. So a state saved at the start has no state of track 2, and restoring it
// deletes the state that track 2's walk made.
std::vector<uint8_t> Song() {
  using smf_fixture::Note;
  std::vector<smf_fixture::Track> tracks(3);
  tracks[0] = {smf_fixture::TimeSig(0, 4, 2), smf_fixture::Event{0, {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}}};
  for (uint32_t i = 0; i < 24; ++i) {
    if (i / 4 == 3) continue;
    tracks[1].push_back(Note(i * 96, 1, 48 + static_cast<int>(i % 12), 100));
    tracks[1].push_back(Note(i * 96 + 80, 1, 48 + static_cast<int>(i % 12), 0));
  }
  tracks[2].push_back(smf_fixture::Control(768, 2, 7, 90));
  for (uint32_t j = 0; j < 8; ++j) {
    tracks[2].push_back(Note(768 + j * 48, 2, 70 + static_cast<int>(j % 5), 90));
    tracks[2].push_back(Note(768 + j * 48 + 40, 2, 70 + static_cast<int>(j % 5), 0));
  }
  return smf_fixture::Build(tracks, 96);
}

// Counts every message the library passes to the driver's output queue, and keeps the first
// note played once watching.
class Counter : public tonvera::MIDIProcessor {
 public:
  bool Process(MIDITimedDataMsg* msg) override {
    ++count;
    if (watching && first_note < 0 && msg->IsNoteOn() && msg->byte2 > 0) first_note = msg->byte1;
    return true;
  }
  int64_t count = 0;  // under the driver's lock, as the rest
  bool watching = false;
  int first_note = -1;
};

// A beat is told also while the sequencer steps over the beats it does not deliver.
enum class Trigger { kBeat, kBeatNotDelivered, kTrackVolume, kRepeatJump };

// Calls `op` once, from the first notification of its trigger; honours its switch, as the
// window notifier does, so the player's positioning (which switches it off) does not fire it.
class CallingNotifier : public tonvera::MIDISequencerGUIEventNotifier {
 public:
  void Notify(const MIDISequencer* seq, MIDISequencerGUIEvent e) override {
    if (!enable || !op) return;
    const bool beat = e.GetEventGroup() == MIDISequencerGUIEvent::GroupTransport &&
                      e.GetEventItem() == MIDISequencerGUIEvent::GroupTransportBeat && seq &&
                      seq->GetCurrentMeasure() >= 3;
    const bool volume = e.GetEventGroup() == MIDISequencerGUIEvent::GroupTrack && e.GetEventSubGroup() == 2 &&
                        e.GetEventItem() == MIDISequencerGUIEvent::GroupTrackVolume;
    const bool all = e.bits == 0;
    if (((trigger == Trigger::kBeat || trigger == Trigger::kBeatNotDelivered) && beat) ||
        (trigger == Trigger::kTrackVolume && volume) || (trigger == Trigger::kRepeatJump && all)) {
      std::function<void()> call = std::move(op);
      op = nullptr;
      call();
      fired = true;
    }
  }
  bool GetEnable() const override { return enable; }
  void SetEnable(bool f) override { enable = f; }
  Trigger trigger = Trigger::kBeat;
  std::function<void()> op;  // under the driver's lock, as everything here
  bool enable = true;
  bool fired = false;
};

// What a call leaves: play goes on to the end after the tick that was walking ended; stops there
// (nothing more is sent and no end is told); ends there (nothing more is sent, the end is told);
// the manager holds no sequencer (nothing is sent until the test gives the sequencer back, then
// play goes on to the end); for calls that neither stop play nor move or replace the sequencer,
// the tick goes on walking, and play goes on to the end; and for those of them that change
// nothing the play sends, it sends every event a play without the call sends.
enum class Outcome { kPlaysOn, kStops, kEnds, kDetached, kGoesOn, kLosesNothing };

struct Call {
  const char* name;
  Outcome outcome;
  std::function<void(AdvancedSequencer&, MIDISequencer& other, MIDISequencer& fresh)> op;
  // The first note played after the call, where the new position tells it (none: -1): nothing
  // of the new position is lost to the walk the call interrupted.
  int first_note = -1;
};

TEST(NotifierCallback, EveryAllowedCallFromInsideANotification) {
  smf_fixture::TempDir dir;
  const std::string name = dir.Write("song.mid", Song());
  // Another sequencer: one track of four notes.
  MIDIMultiTrack other_tracks(1);
  other_tracks.clocks_per_beat = 96;
  for (uint32_t i = 0; i < 4; ++i) {
    MIDITimedDataMsg m;
    m.SetNoteOn(3, static_cast<uint8_t>(30 + i), i % 2 ? 0 : 70);
    m.SetTime(i * 48);
    ASSERT_TRUE(other_tracks.tracks[0]->PutEvent(m));
  }

  // The first call makes none: it gives each trigger's count of a play that loses nothing.
  const std::vector<Call> calls = {
      {"nothing", Outcome::kLosesNothing, [](AdvancedSequencer&, auto&, auto&) {}},
      {"offsets set to themselves", Outcome::kLosesNothing,
       [](AdvancedSequencer& p, auto&, auto&) {
         MIDIManager& m = p.GetManager();
         m.SetSystemTimeOffset(m.GetSystemTimeOffset());
         m.SetSequenceTimeOffset(m.GetSequenceTimeOffset());
       }},
      {"sequencer set to itself", Outcome::kLosesNothing,
       [](AdvancedSequencer& p, auto&, auto&) { p.GetManager().SetSequencer(p.GetManager().GetSequencer()); }},
      {"manager starts while playing", Outcome::kLosesNothing,
       [](AdvancedSequencer& p, auto&, auto&) { p.GetManager().StartPlaying(); }},
      {"detach", Outcome::kDetached, [](AdvancedSequencer& p, auto&, auto&) { p.GetManager().SetSequencer(nullptr); }},
      {"another sequencer", Outcome::kPlaysOn,
       [](AdvancedSequencer& p, MIDISequencer& other, auto&) { p.GetManager().SetSequencer(&other); }, 30},
      {"rewind", Outcome::kPlaysOn,
       [](AdvancedSequencer& p, auto&, auto&) { EXPECT_TRUE(p.GetSequencer().GoToZero()); }, 48},
      {"sequencer to measure 5", Outcome::kPlaysOn,
       [](AdvancedSequencer& p, auto&, auto&) { EXPECT_TRUE(p.GetSequencer().GoToMeasure(5, 0)); }, 56},
      {"sequencer to a time", Outcome::kPlaysOn,
       [](AdvancedSequencer& p, auto&, auto&) { EXPECT_TRUE(p.GetSequencer().GoToTimeMs(700.0f)); }, 51},
      {"state restore", Outcome::kPlaysOn,
       [](AdvancedSequencer& p, auto&, MIDISequencer& fresh) {
         EXPECT_TRUE(p.GetSequencer().SetState(fresh.GetState()));
       },
       48},
      {"manager stops", Outcome::kStops, [](AdvancedSequencer& p, auto&, auto&) { p.GetManager().StopPlaying(); }},
      {"manager resets", Outcome::kStops, [](AdvancedSequencer& p, auto&, auto&) { p.GetManager().ResetTransport(); }},
      {"manager ends", Outcome::kEnds, [](AdvancedSequencer& p, auto&, auto&) { p.GetManager().EndPlaying(); }},
      {"manager starts again", Outcome::kPlaysOn,
       [](AdvancedSequencer& p, auto&, auto&) {
         p.GetManager().StopPlaying();
         p.GetManager().StartPlaying();
       }},
      {"player stops", Outcome::kStops, [](AdvancedSequencer& p, auto&, auto&) { p.Stop(); }},
      {"player resets", Outcome::kStops, [](AdvancedSequencer& p, auto&, auto&) { p.Reset(); }},
      {"player to measure 1", Outcome::kPlaysOn, [](AdvancedSequencer& p, auto&, auto&) { p.GoToMeasure(1, 0); }, 52},
      {"player to a clock", Outcome::kPlaysOn, [](AdvancedSequencer& p, auto&, auto&) { p.GoToTime(96); }, 50},
      {"player plays again", Outcome::kPlaysOn, [](AdvancedSequencer& p, auto&, auto&) { p.Play(0); }},
      {"player loads again", Outcome::kStops,
       [&name](AdvancedSequencer& p, auto&, auto&) { EXPECT_TRUE(p.Load(name.c_str())); }},
      {"player rebuilds its warp positions", Outcome::kStops,
       [](AdvancedSequencer& p, auto&, auto&) { p.BuildWarpPositions(); }},
      {"player settings", Outcome::kGoesOn,
       [](AdvancedSequencer& p, auto&, auto&) {
         p.SetTrackMute(1, true);
         p.SoloTrack(2);
         p.UnsoloTrack();
         p.UnmuteAllTracks();
         p.SetTrackVelocityScale(2, 50);
         p.SetTrackRechannel(2, 5);
         p.SetTrackTranspose(-1, 2);
         p.SetTempoScale(1.5);
         p.SetThruEnable(true);
         p.SetThruChannel(3);
         p.SetThruTranspose(1);
         std::vector<std::string> markers;
         p.ExtractMarkers(markers);
         EXPECT_STREQ(p.GetTrackName(1), "");
         EXPECT_EQ(p.GetCurrentMarker(), -1);
       }},
      {"sequencer settings", Outcome::kGoesOn,
       [](AdvancedSequencer& p, auto&, auto&) {
         MIDISequencer& seq = p.GetSequencer();
         seq.SetTempoScale(0.8f);
         seq.SetSoloMode(true, 1);
         seq.GetTrackProcessor(2)->mute = true;
         seq.ResetAllTracks();
         seq.ClearAllNoteMatrices();
       }},
      {"driver notes off, queues reset", Outcome::kGoesOn,
       [](AdvancedSequencer& p, auto&, auto&) {
         p.GetDriver().AllNotesOff();
         p.GetDriver().ResetQueues();
       }},
  };
  const Trigger triggers[] = {Trigger::kBeat, Trigger::kBeatNotDelivered, Trigger::kTrackVolume, Trigger::kRepeatJump};
  const char* const trigger_names[] = {"beat", "beat not delivered", "track volume", "repeat jump"};
  int64_t sent_in_whole_play[4] = {-1, -1, -1, -1};

  for (const Call& call : calls) {
    for (const Trigger trigger : triggers) {
      SCOPED_TRACE(std::string(call.name) + " on the " + trigger_names[static_cast<int>(trigger)]);
      MIDISequencer other(&other_tracks);
      ASSERT_TRUE(other.GoToZero());
      Capture cap;
      CallingNotifier notifier;
      AdvancedSequencer player(cap.file);
      MIDIManager& mgr = player.GetManager();
      MIDISequencer& seq = player.GetSequencer();
      // The track states, made by the walks of Load, tell the calling notifier.
      seq.state.notifier = &notifier;
      ASSERT_TRUE(player.Load(name.c_str()));
      // A state of the same tracks at the start, made by another walk: it lacks track 2.
      MIDISequencer fresh(&player.GetMultiTrack(), &notifier);
      ASSERT_TRUE(fresh.GoToZero());
      Counter counter;
      player.GetDriver().SetOutputProcessor(&counter);
      seq.deliver_beat_markers = trigger != Trigger::kBeatNotDelivered;
      if (trigger == Trigger::kRepeatJump) player.SetRepeatPlay(true, 1, 3);
      player.Play(0);
      ASSERT_TRUE(mgr.IsPlaying());

      int64_t sent_at_call = -1;
      {
        std::lock_guard<std::recursive_mutex> g(player.GetDriver().GetLock());
        notifier.trigger = trigger;
        notifier.op = [&] {
          if (trigger == Trigger::kRepeatJump) player.SetRepeatPlay(false, 0, 0);  // the song may end
          call.op(player, other, fresh);
          sent_at_call = counter.count;
          counter.watching = true;
        };
      }

      // The timer: rising times, until the manager stops.
      std::atomic<bool> done{false};
      int64_t sent_after_calling_tick = -1;
      int64_t sent_while_detached = -1;
      std::thread timer([&] {
        uint32_t t = 0;
        int ticks_after = 0;
        for (int i = 0; i < 2000; ++i, t += 20) {
          player.GetDriver().TimeTick(t);
          std::lock_guard<std::recursive_mutex> g(player.GetDriver().GetLock());
          if (notifier.fired && ++ticks_after == 1) sent_after_calling_tick = counter.count;
          if (ticks_after == 2 && call.outcome == Outcome::kDetached) {
            sent_while_detached = counter.count;
            EXPECT_EQ(mgr.GetSequencer(), nullptr);
            mgr.SetSequencer(&seq);
          }
          if (mgr.IsStopped()) break;
        }
        done.store(true, std::memory_order_release);
      });
      int64_t sink = 0;
      while (!done.load(std::memory_order_acquire)) {
        sink += player.GetMeasure() + player.GetBeat() + player.GetTrackNoteCount(1) + player.GetTrackVolume(2) +
                mgr.IsPlaying();
        std::this_thread::yield();
      }
      timer.join();
      EXPECT_GE(sink, 0);

      std::lock_guard<std::recursive_mutex> g(player.GetDriver().GetLock());
      ASSERT_TRUE(notifier.fired);
      // The tick that was walking when the call came ends there: the event it held is dropped.
      if (call.outcome != Outcome::kGoesOn && call.outcome != Outcome::kLosesNothing) {
        EXPECT_EQ(sent_after_calling_tick, sent_at_call);
      }
      EXPECT_TRUE(mgr.IsStopped()) << "play did not end";
      const std::string text = cap.Text();
      size_t ends = 0;
      for (size_t at = text.find("G=2, SG=0, ITEM=4\n"); at != std::string::npos;
           at = text.find("G=2, SG=0, ITEM=4\n", at + 1))
        ++ends;
      switch (call.outcome) {
        case Outcome::kPlaysOn:
        case Outcome::kGoesOn:
          EXPECT_GT(counter.count, sent_at_call);
          EXPECT_EQ(ends, 1u);
          break;
        case Outcome::kStops:
          EXPECT_EQ(counter.count, sent_at_call);
          EXPECT_EQ(ends, 0u);
          break;
        case Outcome::kEnds:
          EXPECT_EQ(counter.count, sent_at_call);
          EXPECT_EQ(ends, 1u);
          break;
        case Outcome::kLosesNothing: {
          int64_t& whole = sent_in_whole_play[static_cast<int>(trigger)];
          if (whole < 0) whole = counter.count;
          EXPECT_EQ(counter.count, whole);
          EXPECT_EQ(ends, 1u);
          break;
        }
        case Outcome::kDetached:
          EXPECT_EQ(sent_while_detached, sent_at_call);
          EXPECT_GT(counter.count, sent_at_call);
          EXPECT_EQ(ends, 1u);
          break;
      }
      if (call.first_note >= 0) {
        EXPECT_EQ(counter.first_note, call.first_note);
      }
      // The player's own stop sends the notes off last: nothing sounds after it.
      if (call.outcome == Outcome::kStops && std::string(call.name).rfind("player", 0) == 0) {
        EXPECT_EQ(player.GetDriver().GetOutMatrix().total_count, 0);
      }
      mgr.SetSequencer(&seq);
      player.GetDriver().SetOutputProcessor(nullptr);
    }
  }
}

}  // namespace
