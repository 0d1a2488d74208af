// The player's settings changed while it plays: one thread ticks the driver (as a timer thread
// would), another feeds the input side, and the test's thread changes every setting in turn,
// starts, jumps and stops, and reads the getters. Run under the thread sanitizer, which
// reports a data race, a lock-order inversion or a lock held across threads. A deadlock leaves
// a thread waiting inside a lock call, where no check here can see it: the ctest TIMEOUT of
// this binary ends such a run. The tests' own bounds report only a thread starved of the lock:
// the settings or the ends do not get through within kTickBound ticks of the timer, a hundred
// times what they take (some 300, and up to 750 under the thread sanitizer). They count ticks,
// not time, so a busy machine, which holds the timer back as much as the other threads, does
// not use them up. Between their steps the threads sleep briefly rather than yield: a thread
// that yields waits behind every other process ready to run, so on a busy processor each step
// would cost a turn of them all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/driver/advanced_sequencer.h"
#include "midi/driver/midi_driver_dump.h"
#include "midi/driver/midi_manager.h"
#include "midi/midi_utilities.h"
#include "tests/midi_driver/smf_fixture.h"

using tonvera::AdvancedSequencer;
using tonvera::MIDIDriverDump;
using tonvera::MIDIManager;
using tonvera::MIDIMultiTrack;
using tonvera::MIDISequencer;
using tonvera::MIDISequencerGUIEvent;
using tonvera::MIDITimedDataMsg;

namespace {

// The ticks within which a thread that is not starved gets its steps through (see above).
constexpr int64_t kTickBound = 30000;

// Sixteen 4/4 measures at division 96: a conductor with a tempo change, and four tracks of
// notes, program changes and volumes on their own channels.
std::vector<uint8_t> Song() {
  using smf_fixture::Control;
  using smf_fixture::Event;
  using smf_fixture::Note;
  std::vector<smf_fixture::Track> tracks(5);
  tracks[0] = {smf_fixture::TimeSig(0, 4, 2), Event{0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
               smf_fixture::Text(0, 3, "Conductor"), Event{96 * 16, {0xFF, 0x51, 0x03, 0x05, 0x16, 0x15}},
               smf_fixture::Text(96 * 20, 6, "Marker")};
  for (int k = 1; k <= 4; ++k) {
    smf_fixture::Track& t = tracks[static_cast<size_t>(k)];
    t.push_back(Event{0, {static_cast<uint8_t>(0xC0 | k), static_cast<uint8_t>(k)}});
    t.push_back(Control(0, k, 7, 80 + k));
    for (uint32_t i = 0; i < 16 * 8; ++i) {
      const int note = 36 + 7 * k + static_cast<int>(i % 5);
      t.push_back(Note(i * 48, k, note, 60 + static_cast<int>(i % 40)));
      t.push_back(Note(i * 48 + 40, k, note, 0));
    }
  }
  return smf_fixture::Build(tracks, 96);
}

TEST(PlayerThreads, SettingsChangedWhilePlaying) {
  smf_fixture::TempDir dir;
  const std::string name = dir.Write("song.mid", Song());
  FILE* devnull = std::fopen("/dev/null", "w");
  ASSERT_NE(devnull, nullptr);
  {
    AdvancedSequencer player(devnull);
    ASSERT_TRUE(player.Load(name.c_str()));
    std::atomic<bool> done{false};
    std::atomic<int64_t> ticks{0};

    // The timer: ticks with rising times, so that play moves on by itself.
    std::thread timer([&] {
      uint32_t t = 0;
      while (!done.load(std::memory_order_acquire)) {
        player.GetDriver().TimeTick(t);
        t += 7;
        ticks.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
    // The input side: the thru copy goes to the output while thru is on.
    std::thread input([&] {
      MIDITimedDataMsg m;
      uint8_t note = 0;
      while (!done.load(std::memory_order_acquire)) {
        m.SetNoteOn(0, note, 64);
        note = static_cast<uint8_t>((note + 1) % 128);
        player.GetDriver().HardwareMsgIn(m);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });

    int64_t sink = 0;
    int rounds = 0;
    for (; rounds < 300 && ticks.load(std::memory_order_relaxed) < kTickBound; ++rounds) {
      const int k = rounds % AdvancedSequencer::kNumTracks;
      if (!player.GetManager().IsPlaying()) player.Play(0);
      player.SoloTrack(k % 5);
      player.SoloTrack(-1);
      player.UnsoloTrack();
      player.SetTrackMute(k, true);
      player.SetTrackMute((k + 1) % 5, rounds % 2 == 0);
      player.UnmuteAllTracks();
      player.SetTrackVelocityScale(k % 5, 50 + rounds % 100);
      player.SetTrackRechannel(k % 5, rounds % 3 == 0 ? -1 : rounds % 16);
      player.SetTrackTranspose(k % 5, rounds % 7 - 3);
      player.SetTrackTranspose(-1, rounds % 5 - 2);
      player.SetTempoScale(rounds % 2 ? 4.0 : 0.75);
      player.SetThruEnable(rounds % 2 == 0);
      player.SetThruChannel(rounds % 16);
      player.SetThruTranspose(rounds % 5);
      player.SetRepeatPlay(rounds % 4 == 1, 1, 3);
      if (rounds % 10 == 3) player.GoToMeasure(rounds % 12, rounds % 4);
      if (rounds % 10 == 6) player.GoToTime(static_cast<uint32_t>(rounds * 37 % 5000));
      if (rounds % 25 == 24) player.Stop();
      if (rounds % 50 == 49) player.Reset();
      for (int32_t tr = 0; tr < AdvancedSequencer::kNumTracks; ++tr) {
        sink += player.GetTrackNoteCount(tr) + player.GetTrackVolume(tr) + player.GetTrackVelocityScale(tr) +
                player.GetTrackRechannel(tr) + player.GetTrackTranspose(tr) + player.GetTrackName(tr)[0];
      }
      sink += player.GetMeasure() + player.GetBeat() + player.GetTimeSigNumerator() + player.GetCurrentMarker() +
              static_cast<int64_t>(player.GetTempo() + player.GetTempoWithScale()) + player.GetThruEnable() +
              player.GetThruChannel() + player.GetThruTranspose();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    player.Stop();
    done.store(true, std::memory_order_release);
    timer.join();
    input.join();
    EXPECT_EQ(rounds, 300) << "the settings did not get through within the bound of ticks";
    EXPECT_GT(ticks.load(), 0);
    EXPECT_NE(sink, 0);
    // Still a working player: from the start, every setting back to its default, it plays on.
    player.Reset();
    EXPECT_EQ(player.GetTrackTranspose(1), 0);
    EXPECT_EQ(player.GetTrackRechannel(1), -1);
    player.Play(0);
    EXPECT_TRUE(player.GetManager().IsPlaying());
    player.GetDriver().TimeTick(0);
    EXPECT_GT(player.GetTrackNoteCount(1) + player.GetTrackNoteCount(2), 0);
    player.Stop();
  }
  std::fclose(devnull);
}

// A notifier that posts, as the window notifier does: into a queue under a lock of its own,
// which the user interface thread empties before it calls back into the manager. It also asks
// the manager from within the callback, on the notifying thread (the driver's lock is held
// there and is recursive). The lock order is the driver's lock, then the queue's, never the
// other way round.
class PostingNotifier : public tonvera::MIDISequencerGUIEventNotifier {
 public:
  void Notify(const MIDISequencer*, MIDISequencerGUIEvent e) override {
    if (manager) asked += manager->IsPlaying();
    {
      std::lock_guard<std::mutex> g(mutex);
      posted.push_back(e.bits);
    }
    ready.notify_one();
  }
  bool GetEnable() const override { return enable.load(); }
  void SetEnable(bool f) override { enable.store(f); }
  // The next posted event, or false after the timeout.
  bool Take(uint32_t* e) {
    std::unique_lock<std::mutex> g(mutex);
    if (!ready.wait_for(g, std::chrono::milliseconds(20), [&] { return !posted.empty(); })) return false;
    *e = posted.front();
    posted.pop_front();
    return true;
  }
  MIDIManager* manager = nullptr;
  int64_t asked = 0;  // only on the notifying threads, under the driver's lock
  std::atomic<bool> enable{true};
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<uint32_t> posted;
};

TEST(PlayerThreads, NotifierPostsWhileTheInterfaceCallsBack) {
  smf_fixture::TempDir dir;
  const std::string name = dir.Write("song.mid", Song());
  MIDIMultiTrack mt;
  ASSERT_TRUE(tonvera::ReadMidiFile(name.c_str(), &mt));
  FILE* devnull = std::fopen("/dev/null", "w");
  ASSERT_NE(devnull, nullptr);
  {
    PostingNotifier notifier;
    MIDISequencer seq(&mt, &notifier);
    MIDIDriverDump driver(256, devnull);
    MIDIManager mgr(&driver, &notifier, &seq);
    notifier.manager = &mgr;
    const auto start = [&] {
      std::lock_guard<std::recursive_mutex> g(driver.GetLock());
      ASSERT_TRUE(seq.GoToZero());
      mgr.SetSequenceTimeOffset(0);
      mgr.SetSystemTimeOffset(0);
      mgr.StartPlaying();
    };
    start();
    std::atomic<bool> done{false};
    std::atomic<int64_t> ticks{0};
    // The timer: a tick of 100 ms of song time every 0.1 ms, so the song's first play takes a
    // few hundred ticks.
    std::thread timer([&] {
      uint32_t t = 0;
      while (!done.load(std::memory_order_acquire)) {
        driver.TimeTick(t);
        t += 100;
        ticks.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
    // The interface: every end starts the play again, every beat reads the position.
    int ends = 0;
    int64_t sink = 0;
    while (ends < 3 && ticks.load(std::memory_order_relaxed) < kTickBound) {
      uint32_t e = 0;
      if (!notifier.Take(&e)) continue;
      const MIDISequencerGUIEvent ev(e);
      if (ev.GetEventGroup() == MIDISequencerGUIEvent::GroupTransport &&
          ev.GetEventItem() == MIDISequencerGUIEvent::GroupTransportEndOfSong) {
        ++ends;
        start();  // from the timer's tick on, every event is due at once
      } else if (ev.GetEventGroup() == MIDISequencerGUIEvent::GroupTransport) {
        std::lock_guard<std::recursive_mutex> g(driver.GetLock());
        sink += seq.GetCurrentMeasure() + seq.GetCurrentBeat() + mgr.IsRepeating();
      }
    }
    done.store(true, std::memory_order_release);
    timer.join();
    EXPECT_EQ(ends, 3) << "the ends were not told within the bound of ticks";
    EXPECT_GT(sink, 0);
    std::lock_guard<std::recursive_mutex> g(driver.GetLock());
    EXPECT_GT(notifier.asked, 0);
  }
  std::fclose(devnull);
}

}  // namespace
