// The merged walk and the stepping over beats checked against straightforward
// walks: a linear search over all tracks, and beats delivered one at a time.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "midi/midi_sequencer.h"

using namespace tonvera;

namespace {

MIDITimedDataMsg At(uint32_t time, MIDITimedDataMsg m) {
  m.time = time;
  return m;
}

// A multitrack of random events with many equal times, tempo and time
// signature changes in track 0, and some empty tracks.
void BuildRandom(MIDIMultiTrack& mt, std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  const int32_t divisions[] = {1, 3, 96, 480};
  mt.ClearAndResize(1 + pick(9));
  mt.clocks_per_beat = divisions[pick(4)];
  for (int k = 0; k < mt.num_tracks; ++k) {
    if (k > 0 && pick(4) == 0) continue;
    uint32_t time = 0;
    int events = pick(40);
    for (int i = 0; i < events; ++i) {
      time += pick(3) == 0 ? 0 : static_cast<uint32_t>(pick(pick(5) == 0 ? 5000 : 300));
      MIDITimedDataMsg m;
      int kind = k == 0 ? pick(4) : 3;
      if (kind == 0) {
        m.SetTempo(static_cast<uint32_t>(100000 + pick(2000000)));
      } else if (kind == 1) {
        m.SetTimeSig(static_cast<uint8_t>(pick(8)), static_cast<uint8_t>(pick(6)), 24, 8);
      } else {
        m.SetNoteOn(static_cast<uint8_t>(k % 16), static_cast<uint8_t>(i % 128), static_cast<uint8_t>(pick(128)));
      }
      mt.tracks[k]->PutEvent(At(time, m));
    }
  }
}

// (track, event index) of every event in merged order, by the rule itself:
// the smallest time; among equal times the first track after the last one
// taken, cyclically (track 0 counting as taken before the walk).
std::vector<std::pair<int, int>> ReferenceOrder(const MIDIMultiTrack& mt) {
  std::vector<int> next(static_cast<size_t>(mt.num_tracks), 0);
  std::vector<std::pair<int, int>> order;
  int current = 0;
  for (;;) {
    int best = -1;
    for (int v = 1; v <= mt.num_tracks; ++v) {
      int t = (current + v) % mt.num_tracks;
      if (next[t] >= mt.tracks[t]->num_events) continue;
      if (best < 0 || mt.tracks[t]->GetEventAddress(next[t])->time < mt.tracks[best]->GetEventAddress(next[best])->time)
        best = t;
    }
    if (best < 0) return order;
    order.push_back({best, next[best]++});
    current = best;
  }
}

struct Position {
  uint32_t clock;
  float ms;
  int beat, measure;
  bool has_next;
  uint32_t next_time;
  bool operator==(const Position&) const = default;
};

Position Where(MIDISequencer& seq) {
  Position p{seq.GetCurrentClock(), seq.GetCurrentTimeMs(), seq.GetCurrentBeat(), seq.GetCurrentMeasure(), false, 0};
  p.has_next = seq.GetNextEventTime(&p.next_time);
  return p;
}

struct Item {
  int track;
  MIDITimedDataMsg ev;
  Position at;
};

// The events from the current position on (no beat markers), with their positions.
std::vector<Item> Rest(MIDISequencer& seq) {
  std::vector<Item> items;
  Item it;
  while (seq.GetNextEvent(&it.track, &it.ev)) {
    if (it.ev.IsBeatMarker()) continue;
    it.at = Where(seq);
    items.push_back(it);
  }
  return items;
}

// Every event (no beat markers) of a walk from zero, with its position.
std::vector<Item> Events(MIDISequencer& seq) {
  EXPECT_TRUE(seq.GoToZero());
  return Rest(seq);
}

void ExpectSameEvents(const std::vector<Item>& a, const std::vector<Item>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].track, b[i].track) << i;
    ASSERT_TRUE(a[i].ev == b[i].ev) << i;
    ASSERT_EQ(a[i].at.clock, b[i].at.clock) << i;
    ASSERT_EQ(a[i].at.ms, b[i].at.ms) << i;  // bit for bit
    ASSERT_EQ(a[i].at.beat, b[i].at.beat) << i;
    ASSERT_EQ(a[i].at.measure, b[i].at.measure) << i;
  }
}


}  // namespace

TEST(MIDIWalk, MergedOrderFollowsTheRotationRule) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    MIDIMultiTrack mt;
    BuildRandom(mt, rng);
    std::vector<std::pair<int, int>> expected = ReferenceOrder(mt), got;
    MIDIMultiTrackIterator it(&mt);
    it.GoToTime(0);
    int track;
    MIDITimedDataMsg* ev;
    while (it.GetCurEvent(&track, &ev)) {
      got.push_back({track, static_cast<int>(ev - mt.tracks[track]->GetEventAddress(0))});
      if (!it.GoToNextEvent()) break;
    }
    // Event addresses are only contiguous within a chunk; the tracks here fit in few.
    ASSERT_EQ(got.size(), expected.size()) << round;
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].first, expected[i].first) << round << " " << i;

    // A copied state walks on the same way.
    it.GoToTime(0);
    for (size_t i = 0; i < expected.size() / 2; ++i) it.GoToNextEvent();
    MIDIMultiTrackIterator copy(&mt);
    copy.state = it.state;
    for (size_t i = expected.size() / 2; i < expected.size(); ++i) {
      ASSERT_TRUE(copy.GetCurEvent(&track, nullptr));
      ASSERT_EQ(track, expected[i].first) << round << " " << i;
      copy.GoToNextEvent();
    }
  }
}

TEST(MIDIWalk, SteppingOverBeatsChangesNoResult) {
  std::mt19937 rng(777);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    MIDIMultiTrack mt;
    BuildRandom(mt, rng);
    MIDISequencer one_by_one(&mt), stepping(&mt);
    stepping.deliver_beat_markers = false;
    stepping.follow_track_states = round % 2 == 0;  // the other tracks' states never change the walk
    if (round % 3 == 0) {
      one_by_one.SetTempoScale(1.37f);
      stepping.SetTempoScale(1.37f);
    }
    ExpectSameEvents(Events(one_by_one), Events(stepping));
    EXPECT_EQ(one_by_one.GetMusicDurationSeconds(), stepping.GetMusicDurationSeconds());

    // Positioning by clock, milliseconds and measure, against a walk that
    // takes every beat marker.
    MIDISequencer walker(&mt), seq(&mt), quiet(&mt);
    quiet.deliver_beat_markers = false;
    // Positioned without markers, a sequencer stands where one with markers
    // stands, and the walk on from there gives the same events; then seq is
    // left at the end, and positioned anew below.
    const auto same_from_here = [&](const char* what) {
      SCOPED_TRACE(what);
      EXPECT_EQ(Where(seq), Where(quiet));
      EXPECT_EQ(seq.GetCurrentTempo(), quiet.GetCurrentTempo());
      ExpectSameEvents(Rest(seq), Rest(quiet));
    };
    uint32_t clock = static_cast<uint32_t>(rng() % 20000);
    float ms = static_cast<float>(rng() % 30000);
    int32_t measure = 1 + static_cast<int32_t>(rng() % 40), beat = static_cast<int32_t>(rng() % 5);
    int32_t track;
    MIDITimedDataMsg ev;
    uint32_t t;
    float tms;

    EXPECT_TRUE(walker.GoToZero());
    while (walker.GetNextEventTime(&t) && t < clock && walker.GetNextEvent(&track, &ev)) {
    }
    EXPECT_TRUE(walker.ScanEventsAtThisTime());
    EXPECT_TRUE(seq.GoToZero());
    EXPECT_TRUE(seq.GoToTime(clock));
    EXPECT_EQ(Where(walker), Where(seq)) << "clock " << clock;
    EXPECT_TRUE(quiet.GoToZero());
    EXPECT_TRUE(quiet.GoToTime(clock));
    same_from_here("clock");

    EXPECT_TRUE(walker.GoToZero());
    while (walker.GetNextEventTimeMs(&tms) && tms < ms && walker.GetNextEvent(&track, &ev)) {
    }
    EXPECT_TRUE(seq.GoToZero());
    EXPECT_TRUE(seq.GoToTimeMs(ms));
    EXPECT_EQ(Where(walker), Where(seq)) << "ms " << ms;
    EXPECT_TRUE(quiet.GoToZero());
    EXPECT_TRUE(quiet.GoToTimeMs(ms));
    same_from_here("ms");

    EXPECT_TRUE(walker.GoToZero());
    while (!(walker.GetCurrentMeasure() > measure ||
             (walker.GetCurrentMeasure() == measure && walker.GetCurrentBeat() >= beat))) {
      if (!walker.GetNextEventTime(&t) || !walker.GetNextEvent(&track, &ev)) break;
    }
    EXPECT_TRUE(walker.ScanEventsAtThisTime());
    EXPECT_TRUE(seq.GoToZero());
    bool reached = seq.GoToMeasure(measure, beat);
    EXPECT_EQ(Where(walker), Where(seq)) << "measure " << measure << " beat " << beat;
    EXPECT_EQ(reached, walker.GetCurrentMeasure() == measure && walker.GetCurrentBeat() == beat);
    EXPECT_TRUE(quiet.GoToZero());
    EXPECT_EQ(quiet.GoToMeasure(measure, beat), reached);
    same_from_here("measure");
  }
}

TEST(MIDIWalk, MillionsOfBeatsBetweenEventsAddUpAsOneByOne) {
  // A beat every clock and gaps of millions of beats: the milliseconds pass
  // through many float binades and reach the point where a beat no longer
  // changes them; the stepped sum must still be the one-by-one sum exactly.
  MIDIMultiTrack mt(2);
  mt.clocks_per_beat = 1;
  MIDITimedDataMsg m;
  m.SetTempo(1000000);  // one beat per second: 1000 ms per clock
  mt.tracks[0]->PutEvent(At(0, m));
  m.SetTimeSig(3, 2, 24, 8);
  mt.tracks[0]->PutEvent(At(5, m));
  m.SetTempo(123457);
  mt.tracks[0]->PutEvent(At(3000001, m));
  m.SetTempo(999);
  mt.tracks[0]->PutEvent(At(9000000, m));
  for (uint32_t time : {1u, 2999999u, 3000001u, 6000000u, 9000000u, 24000000u}) {
    m.SetNoteOn(0, 60, 100);
    mt.tracks[1]->PutEvent(At(time, m));
  }
  MIDISequencer one_by_one(&mt), stepping(&mt);
  stepping.deliver_beat_markers = false;
  ExpectSameEvents(Events(one_by_one), Events(stepping));
}
