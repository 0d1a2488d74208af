// Readers on other threads while one thread walks: the const getters of the
// sequencer and of the player read track states and processors without making
// any, so they never touch what the walk grows. Run under the thread
// sanitizer. The walked pieces hold only pan changes, which make track states
// without changing any value a getter reads, so every race left would be in
// the tables themselves. (The position getters, clock, beat and measure, read
// what the walk writes by design and are not called here.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "midi/driver/advanced_sequencer.h"
#include "midi/midi_file_write.h"
#include "midi/midi_sequencer.h"
#include "midi/midi_utilities.h"
#include "midi_test_util.h"

using namespace tonvera;

namespace {

// Tracks 1 .. pan_tracks of pan changes, one every clock, from clock 1 on (so
// positioning at zero makes no state); the other tracks empty.
void BuildPans(MIDIMultiTrack& mt, int32_t tracks, int32_t pan_tracks, int32_t events) {
  ASSERT_TRUE(mt.ClearAndResize(tracks));
  mt.clocks_per_beat = 96;
  for (int32_t k = 1; k <= pan_tracks; ++k) {
    for (int32_t i = 0; i < events; ++i) {
      MIDITimedDataMsg m;
      m.SetControlChange(static_cast<uint8_t>(k % 16), 10, static_cast<uint8_t>(i % 128));
      m.time = static_cast<uint32_t>(1 + i * pan_tracks + k);
      ASSERT_TRUE(mt.tracks[k]->PutEvent(m));
    }
  }
}

// Runs `read` on `readers` threads until `walk` has returned.
template <class Walk, class Read>
void WalkWhileReading(int readers, Walk walk, Read read) {
  std::atomic<bool> done{false};
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < readers; ++r) {
    threads.emplace_back([&] {
      started.fetch_add(1);
      do read();
      while (!done.load(std::memory_order_acquire));
    });
  }
  while (started.load() < readers) std::this_thread::yield();
  walk();
  done.store(true, std::memory_order_release);
  for (std::thread& t : threads) t.join();
}

TEST(SequencerThreads, ConstGettersWhileWalking) {
  MIDIMultiTrack mt;
  BuildPans(mt, 40, 30, 300);
  MIDISequencer seq(&mt);
  ASSERT_TRUE(seq.GoToZero());
  const MIDISequencer& reader = seq;
  int64_t delivered = 0;
  std::atomic<int64_t> sink{0};
  WalkWhileReading(
      2,
      [&] {
        int32_t track;
        MIDITimedDataMsg ev;
        while (seq.GetNextEvent(&track, &ev)) ++delivered;
      },
      [&] {
        int64_t sum = 0;
        for (int32_t k = -3; k < mt.num_tracks + 3; ++k) {
          const MIDISequencerTrackState* s = reader.GetTrackState(k);
          sum += s->track_name[0] + s->program + s->volume + s->matrix.total_count + s->bender_value +
                 s->timesig_numerator + s->timesig_denominator + s->notes_are_on + static_cast<int64_t>(s->tempo_bpm);
          const MIDISequencerTrackProcessor* p = reader.GetTrackProcessor(k);
          sum += p->mute + p->solo + p->velocity_scale + p->rechannel + p->transpose;
        }
        sum += static_cast<int64_t>(reader.GetCurrentTempo()) + reader.GetNumTracks() + reader.GetSoloMode() +
               static_cast<int64_t>(reader.GetTempoScale());
        sink.fetch_add(sum, std::memory_order_relaxed);
      });
  EXPECT_FALSE(seq.Failed());
  EXPECT_GE(delivered, 30 * 300);
  // The walk made the states of the tracks it followed, and only those.
  EXPECT_EQ(seq.state.TracksWithStates().size(), 30u);
}

TEST(SequencerThreads, PlayerGettersWhileWalking) {
  MIDIMultiTrack mt;
  BuildPans(mt, 6, 5, 400);
  miditest::TempPath path("threads.mid");
  ASSERT_TRUE(WriteMidiFile(&mt, path.path.c_str()));
  FILE* devnull = std::fopen("/dev/null", "w");
  ASSERT_NE(devnull, nullptr);
  {
    AdvancedSequencer player(devnull);
    ASSERT_TRUE(player.Load(path.path.c_str()));
    MIDISequencer& seq = player.GetSequencer();
    const AdvancedSequencer& reader = player;
    std::atomic<int64_t> sink{0};
    WalkWhileReading(
        2,
        [&] {
          int32_t track;
          MIDITimedDataMsg ev;
          while (seq.GetNextEvent(&track, &ev)) {
          }
        },
        [&] {
          int64_t sum = 0;
          for (int32_t k = -2; k < AdvancedSequencer::kNumTracks + 2; ++k) {
            sum += reader.GetTrackNoteCount(k) + reader.GetTrackName(k)[0] + reader.GetTrackVolume(k) +
                   reader.GetTrackChannel(k) + reader.GetTrackVelocityScale(k) + reader.GetTrackRechannel(k) +
                   reader.GetTrackTranspose(k);
          }
          sum += static_cast<int64_t>(reader.GetTempo()) + static_cast<int64_t>(reader.GetTempoWithScale()) +
                 reader.GetTimeSigNumerator() + reader.GetTimeSigDenominator() + reader.GetThruEnable() +
                 reader.GetThruChannel() + reader.GetThruTranspose() + reader.GetNumMarkers() +
                 reader.GetNumWarpPositions() + reader.IsLoaded();
          sink.fetch_add(sum, std::memory_order_relaxed);
        });
    EXPECT_FALSE(seq.Failed());
    // Reading the empty tracks made no state for them.
    for (int32_t k = 6; k < AdvancedSequencer::kNumTracks; ++k) EXPECT_EQ(seq.ExistingTrackState(k), nullptr) << k;
  }
  std::fclose(devnull);
}

}  // namespace
