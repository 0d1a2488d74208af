#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <vector>

#include "midi/midi_multitrack.h"
#include "midi/midi_track.h"

using namespace tonvera;

namespace {

MIDITimedDataMsg Note(uint32_t time, uint8_t note, uint8_t channel = 0) {
  MIDITimedDataMsg m;
  m.SetNoteOn(channel, note, 100);
  m.time = time;
  return m;
}

MIDITimedDataMsg EndOfTrack(uint32_t time) {
  MIDITimedDataMsg m;
  m.SetEndOfTrack();
  m.time = time;
  return m;
}

std::vector<uint8_t> Notes(const MIDIEventTrack& t) {
  std::vector<uint8_t> v;
  for (int i = 0; i < t.num_events; ++i) v.push_back(t.GetEventAddress(i)->byte1);
  return v;
}

// (track, note) of every event of a merged walk from time 0.
std::vector<std::pair<int, int>> Walk(MIDIMultiTrack& mt, uint32_t from = 0) {
  std::vector<std::pair<int, int>> out;
  MIDIMultiTrackIterator it(&mt);
  it.GoToTime(from);
  int track;
  MIDITimedDataMsg* ev;
  while (it.GetCurEvent(&track, &ev)) {
    out.push_back({track, ev->byte1});
    if (!it.GoToNextEvent()) break;
  }
  return out;
}

}  // namespace

TEST(MIDIEventTrack, GrowsAsFarAsMemoryAllowsAndEventsNeverMove) {
  MIDIEventTrack t;
  EXPECT_EQ(t.capacity, 0);
  ASSERT_TRUE(t.PutEvent(Note(0, 1)));
  EXPECT_EQ(t.capacity, 1024);
  // Beyond the old limit of 511 blocks of 512 events; addresses taken early,
  // in several chunks, stay valid while the track grows.
  constexpr int kEvents = 400000;
  std::vector<std::pair<int, const MIDITimedDataMsg*>> seen;
  for (int i = 1; i < kEvents; ++i) {
    ASSERT_TRUE(t.PutEvent(Note(i, 1))) << i;
    if ((i & (i - 1)) == 0 || i % 65536 == 7) seen.push_back({i, t.GetEventAddress(i)});
  }
  ASSERT_EQ(t.num_events, kEvents);
  for (auto [i, address] : seen) {
    EXPECT_EQ(t.GetEventAddress(i), address) << i;
    EXPECT_EQ(address->time, uint32_t(i));
  }
  for (int i = 0; i < kEvents; i += 997) ASSERT_EQ(t.GetEventAddress(i)->time, uint32_t(i));
  EXPECT_EQ(t.capacity % 512, 0);
  EXPECT_GE(t.capacity, kEvents);

  MIDIEventTrack e;
  EXPECT_TRUE(e.Expand(0));
  EXPECT_EQ(e.capacity, 512);
  EXPECT_TRUE(e.Expand(512));
  EXPECT_EQ(e.capacity, 512 * 3);
  // Room is counted up to the largest 32-bit signed count and no further.
  MIDIEventTrack big(MIDI_TRACK_MAX_EVENTS - 1);
  EXPECT_EQ(big.capacity, MIDI_TRACK_MAX_EVENTS);
  EXPECT_FALSE(big.Expand(0));
  EXPECT_EQ(big.capacity, MIDI_TRACK_MAX_EVENTS);
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(big.PutEvent(Note(i, 1))) << i;

  // Shrink keeps the blocks up to the last event and the events themselves.
  t.num_events = 1000;
  t.Shrink();
  EXPECT_EQ(t.capacity, 1024);
  EXPECT_EQ(t.GetEventAddress(999)->time, 999u);
  ASSERT_TRUE(t.PutEvent(Note(5000, 2)));
  EXPECT_EQ(t.GetEventAddress(1000)->time, 5000u);
  for (int i = 1001; i < 300000; ++i) ASSERT_TRUE(t.PutEvent(Note(i, 3))) << i;
  EXPECT_EQ(t.GetEventAddress(299999)->time, 299999u);
}

TEST(MIDIEventTrack, AccessorsAndRanges) {
  MIDIEventTrack t;
  for (uint32_t time : {10u, 20u, 30u}) t.PutEvent(Note(time, uint8_t(time)));
  EXPECT_EQ(t.GetEvent(3), nullptr);
  EXPECT_EQ(t.GetEvent(-1), nullptr);
  MIDITimedDataMsg out;
  EXPECT_TRUE(t.GetEvent(1, &out));
  EXPECT_EQ(out.byte1, 20);
  EXPECT_FALSE(t.GetEvent(5, &out));
  EXPECT_FALSE(t.SetEvent(3, out));
  EXPECT_TRUE(t.MakeEventNoOp(0));
  EXPECT_EQ(t.GetEvent(0)->service, 2);
  EXPECT_EQ(t.GetEvent(0)->time, 10u);

  int32_t index = -5;
  EXPECT_TRUE(t.FindEventNumber(15, &index));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(t.FindEventNumber(30, &index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(t.FindEventNumber(31, &index));
  EXPECT_EQ(index, 3);

  MIDIDeltaTimedDataMsg d;
  d.SetNoteOff(0, 5, 0);
  d.delta_time = 7;
  EXPECT_TRUE(t.PutEventDelta(d));
  EXPECT_EQ(t.GetEvent(3)->time, 37u);

  EXPECT_TRUE(t.PutTextEvent(40, 3, "Bass"));
  ASSERT_NE(t.GetEvent(4)->GetPayload(), nullptr);
  EXPECT_EQ(t.GetEvent(4)->GetPayload()->length, 4);
  EXPECT_TRUE(t.PutTextEvent(41, 1, "abcdef", 3));
  EXPECT_EQ(t.GetEvent(5)->GetPayload()->length, 3);

  MIDITimedDataMsg m = Note(50, 9);
  m.CopyPayload(t.GetEvent(4)->GetPayload());
  EXPECT_TRUE(t.PutEventAndClear(m));
  EXPECT_EQ(m.GetPayload(), nullptr);
  EXPECT_EQ(m.status, 0);
  EXPECT_EQ(m.time, 50u);
  ASSERT_NE(t.GetEvent(6)->GetPayload(), nullptr);
}

TEST(MIDIEventTrack, SortIsStableAndCopiesAreDeep) {
  MIDIEventTrack t;
  const uint32_t times[] = {5, 1, 5, 0, 1, 5};
  for (int i = 0; i < 6; ++i) t.PutEvent(Note(times[i], uint8_t(i)));
  t.PutTextEvent(3, 1, "x");
  EXPECT_FALSE(t.IsSortedByTime());
  EXPECT_TRUE(t.SortEventsByTime());
  EXPECT_TRUE(t.IsSortedByTime());
  EXPECT_EQ(Notes(t), (std::vector<uint8_t>{3, 1, 4, 1, 0, 2, 5}));  // the text event (type 1) at time 3
  ASSERT_NE(t.GetEvent(3)->GetPayload(), nullptr);

  MIDIEventTrack copy(t);
  ASSERT_EQ(copy.num_events, t.num_events);
  EXPECT_NE(copy.GetEvent(3)->GetPayload(), t.GetEvent(3)->GetPayload());
  copy = copy;  // self-assignment keeps everything
  ASSERT_EQ(copy.num_events, 7);
  ASSERT_NE(copy.GetEvent(3)->GetPayload(), nullptr);
  EXPECT_EQ(copy.GetEvent(3)->GetPayload()->buf[0], 'x');

  MIDIEventTrack shorter;
  shorter.PutEvent(Note(0, 1));
  shorter = t;
  EXPECT_EQ(Notes(shorter), Notes(t));
}

// Short payloads live in the track's pool, long ones on their own: either kind
// must survive copies, sorting, replacement and reuse of the track (the
// sanitizer builds catch a payload freed the wrong way or used after its pool).
TEST(MIDIEventTrack, PooledAndHeapPayloadsThroughEveryChange) {
  const std::string longText(100, 'L');
  auto text = [](const MIDIEventTrack& t, int i) {
    const MIDISystemExclusive* p = t.GetEvent(i)->GetPayload();
    return p ? std::string(reinterpret_cast<const char*>(p->buf), size_t(p->length)) : std::string("-");
  };
  MIDIEventTrack t;
  for (int round = 0; round < 2; ++round) {  // the second after Clear reuses the room
    for (int i = 0; i < 3000; ++i) {
      if (i % 3 == 0) {
        ASSERT_TRUE(t.PutTextEvent(uint32_t(3000 - i), 5, std::to_string(i).c_str()));
      } else if (i % 3 == 1) {
        ASSERT_TRUE(t.PutTextEvent(uint32_t(3000 - i), 1, longText.c_str()));
      } else {
        MIDITimedDataMsg m = Note(uint32_t(3000 - i), 1);
        MIDISystemExclusive data(4);
        data.PutBytes(reinterpret_cast<const uint8_t*>("abcd"), 4);
        ASSERT_TRUE(t.PutEventWithPayload(m, &data));
        m.CopyPayload(&data);
        ASSERT_TRUE(t.PutEvent(m));  // a payload copied from another message
      }
    }
    EXPECT_EQ(text(t, 0), "0");
    EXPECT_EQ(text(t, 1), longText);
    EXPECT_EQ(text(t, 2), "abcd");
    EXPECT_EQ(text(t, 3), "abcd");
    MIDIEventTrack copy(t);
    ASSERT_TRUE(copy.SortEventsByTime());
    EXPECT_EQ(text(copy, 0), "abcd");  // time 1: the last events put
    EXPECT_EQ(text(t, 3996), "2997");
    ASSERT_TRUE(t.SetEvent(0, *copy.GetEvent(0)));  // a pooled payload replaced by a copy
    EXPECT_EQ(text(t, 0), "abcd");
    ASSERT_TRUE(t.MakeEventNoOp(1));
    EXPECT_EQ(t.GetEvent(1)->GetPayload(), nullptr);
    MIDIEventTrack swapped;
    swapped.Swap(copy);
    EXPECT_EQ(text(swapped, 0), "abcd");
    EXPECT_EQ(copy.num_events, 0);
    t.Clear();
    EXPECT_EQ(t.num_events, 0);
  }
  t.Shrink();
}

// A payload taken out of a stored event is the taker's and outlives the track, whether it lived
// in the track's pool (short or empty) or on its own (long); the event is left without one.
TEST(MIDIEventTrack, TakenPayloadsOutliveTheirTrack) {
  const std::string texts[] = {"short", "", std::string(24, 's'), std::string(25, 'l'), std::string(100, 'L')};
  constexpr int kTexts = 5;
  MIDISystemExclusive* taken[kTexts] = {};
  auto t = std::make_unique<MIDIEventTrack>();
  for (const std::string& text : texts) ASSERT_TRUE(t->PutTextEvent(0, 1, text.c_str()));
  ASSERT_TRUE(t->PutEvent(Note(0, 1)));
  for (int i = 0; i < kTexts; ++i) {
    MIDITimedDataMsg* ev = t->GetEventAddress(i);
    const MIDISystemExclusive* stored = ev->GetPayload();
    ASSERT_NE(stored, nullptr) << i;
    ASSERT_TRUE(ev->TakePayload(&taken[i])) << i;
    EXPECT_EQ(ev->GetPayload(), nullptr) << i;
    ASSERT_NE(taken[i], nullptr) << i;
    // A long payload is handed over as it is, a pooled one as a copy.
    EXPECT_EQ(taken[i] == stored, texts[i].size() > size_t(MIDISystemExclusive::kInlineBytes)) << i;
  }
  MIDISystemExclusive* none = taken[0];
  ASSERT_TRUE(t->GetEventAddress(kTexts)->TakePayload(&none));  // an event without a payload
  EXPECT_EQ(none, nullptr);
  t.reset();  // the pool goes with the track
  for (int i = 0; i < kTexts; ++i) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(taken[i]->buf), size_t(taken[i]->length)), texts[i]) << i;
    delete taken[i];
  }
}

TEST(MIDIEventTrack, RemoveIdenticalEvents) {
  MIDIEventTrack t;
  for (int i = 0; i < 3; ++i) t.PutEvent(Note(0, 60));
  EXPECT_EQ(t.RemoveIdenticalEvents(1), 0);
  EXPECT_EQ(t.RemoveIdenticalEvents(2), 2);
  EXPECT_EQ(t.GetEvent(0)->service, 2);
  EXPECT_EQ(t.GetEvent(1)->service, 2);
  EXPECT_EQ(t.GetEvent(2)->service, 0);  // the last of identical events stays

  MIDIEventTrack w;
  w.PutEvent(Note(0, 60));
  w.PutEvent(Note(0, 61));
  w.PutEvent(Note(0, 60));
  EXPECT_EQ(w.RemoveIdenticalEvents(2), 0);
  EXPECT_EQ(w.RemoveIdenticalEvents(3), 1);
}

TEST(MIDIEventTrack, MergeKeepsOneEndOfTrackAtTheLatestTime) {
  MIDIEventTrack a, b, out;
  a.PutEvent(Note(0, 1));
  a.PutEvent(Note(50, 2));
  a.PutEvent(EndOfTrack(100));
  b.PutEvent(Note(50, 3));
  MIDITimedDataMsg noop = Note(60, 9);
  noop.SetNoOp();
  b.PutEvent(noop);
  MIDITimedDataMsg off;
  off.SetNoteOff(0, 4, 0);
  off.time = 250;
  b.PutEvent(off);
  EXPECT_TRUE(out.Merge(&a, &b));
  ASSERT_EQ(out.num_events, 5);
  EXPECT_EQ(Notes(out), (std::vector<uint8_t>{1, 2, 3, 4, 0x2F}));  // equal times: track1 first
  EXPECT_TRUE(out.GetEvent(4)->IsEndOfTrack());
  EXPECT_EQ(out.GetEvent(4)->time, 250u);

  // Merging into one of its own sources.
  EXPECT_TRUE(a.Merge(&a, &b));
  EXPECT_EQ(Notes(a), Notes(out));
  EXPECT_EQ(a.GetEvent(4)->time, 250u);
}

TEST(MIDIMultiTrack, TrackCountsAndAssignment) {
  MIDIMultiTrack mt(4);
  mt.tracks[0]->PutEvent(Note(0, 1));
  mt.tracks[2]->PutEvent(Note(0, 1));
  EXPECT_EQ(mt.GetNumTracksWithEvents(), 3);
  mt.Clear();
  EXPECT_EQ(mt.GetNumTracksWithEvents(), 0);

  mt.clocks_per_beat = 96;
  MIDITimedDataMsg tempo;
  tempo.SetTempo(400000);
  mt.tracks[1]->PutEvent(Note(0, 36, 9));
  mt.tracks[1]->PutEvent(tempo);
  EXPECT_TRUE(mt.AssignEventsToTracks(mt.tracks[1]));  // its own track as the source
  ASSERT_EQ(mt.num_tracks, 17);
  EXPECT_EQ(mt.clocks_per_beat, 96);
  EXPECT_EQ(mt.tracks[0]->num_events, 1);
  EXPECT_TRUE(mt.tracks[0]->GetEvent(0)->IsTempo());
  EXPECT_EQ(mt.tracks[10]->num_events, 1);
  EXPECT_EQ(mt.tracks[10]->GetEvent(0)->byte1, 36);
  EXPECT_EQ(mt.GetNumTracksWithEvents(), 11);
}

TEST(MIDIMultiTrack, EmptyTracksCostNoBlocks) {
  // The largest count a file header can announce: the tracks exist, but hold nothing.
  MIDIMultiTrack mt(65535);
  ASSERT_EQ(mt.num_tracks, 65535);
  for (int i = 0; i < mt.num_tracks; i += 4096) {
    EXPECT_EQ(mt.tracks[i]->chunks, nullptr);
    EXPECT_EQ(mt.tracks[i]->capacity, 0);
  }
  // One event: room for two blocks is counted, but only a small chunk is made.
  mt.tracks[7]->PutEvent(Note(0, 1));
  EXPECT_EQ(mt.tracks[7]->capacity, 1024);
  EXPECT_EQ(mt.tracks[7]->num_chunks, 1);
  EXPECT_TRUE(mt.ClearAndResize(2));
  EXPECT_EQ(mt.num_tracks, 2);
}

TEST(MIDIMultiTrackIterator, EqualTimesComeOutInRotation) {
  MIDIMultiTrack mt(3);
  for (int t = 0; t < 3; ++t) mt.tracks[t]->PutEvent(Note(0, uint8_t(t)));
  EXPECT_EQ(Walk(mt), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {0, 0}}));

  MIDIMultiTrack two(3);
  two.tracks[1]->PutEvent(Note(7, 10));
  two.tracks[1]->PutEvent(Note(7, 11));
  two.tracks[2]->PutEvent(Note(7, 20));
  two.tracks[2]->PutEvent(Note(7, 21));
  EXPECT_EQ(Walk(two), (std::vector<std::pair<int, int>>{{1, 10}, {2, 20}, {1, 11}, {2, 21}}));
}

TEST(MIDIMultiTrackIterator, TimeOrderStartTimeAndTheLargestTime) {
  MIDIMultiTrack mt(2);
  mt.tracks[0]->PutEvent(Note(0, 1));
  mt.tracks[0]->PutEvent(Note(300, 3));
  mt.tracks[0]->PutEvent(Note(0xFFFFFFFFu, 5));
  mt.tracks[1]->PutEvent(Note(100, 2));
  mt.tracks[1]->PutEvent(Note(0xFFFFFFFFu, 4));
  EXPECT_EQ(Walk(mt), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {0, 3}, {1, 4}, {0, 5}}));
  EXPECT_EQ(Walk(mt, 101), (std::vector<std::pair<int, int>>{{0, 3}, {1, 4}, {0, 5}}));
  EXPECT_EQ(Walk(mt, 0xFFFFFFFFu), (std::vector<std::pair<int, int>>{{1, 4}, {0, 5}}));

  MIDIMultiTrack empty(2);
  EXPECT_TRUE(Walk(empty).empty());
  MIDIMultiTrackIterator it(&empty);
  it.GoToTime(0);
  uint32_t t;
  EXPECT_FALSE(it.GetCurEventTime(&t));
  EXPECT_FALSE(it.GoToNextEvent());
}

TEST(MIDIMultiTrackIterator, StateSizedAtConstructionBoundsTheWalk) {
  MIDIMultiTrack mt(1);
  mt.tracks[0]->PutEvent(Note(0, 1));
  MIDIMultiTrackIterator it(&mt);
  // The multitrack grows after the iterator was built: only the tracks the
  // iterator has room for are walked.
  mt.ClearAndResize(5);
  for (int t = 0; t < 5; ++t) mt.tracks[t]->PutEvent(Note(0, uint8_t(t)));
  it.GoToTime(0);
  int track;
  MIDITimedDataMsg* ev;
  ASSERT_TRUE(it.GetCurEvent(&track, &ev));
  EXPECT_EQ(track, 0);
  EXPECT_FALSE(it.GoToNextEvent());

  MIDIMultiTrackIteratorState a(2), b(7);
  b.cur_time = 9;
  a = b;
  EXPECT_EQ(a.num_tracks, 7);
  EXPECT_EQ(a.cur_time, 9u);
  MIDIMultiTrackIteratorState c(a);
  EXPECT_EQ(c.num_tracks, 7);
}

TEST(MIDIMultiTrackIterator, FewTracksWithEventsAmongManyAnnounced) {
  // Events on scattered tracks, the first and last among them, with equal
  // times: the rotation runs over the track numbers, empty tracks skipped.
  MIDIMultiTrack mt(5000);
  const int used[] = {0, 17, 2048, 2049, 4999};
  for (int t : used) {
    mt.tracks[t]->PutEvent(Note(5, uint8_t(t % 128)));
    mt.tracks[t]->PutEvent(Note(9, uint8_t(t % 128)));
  }
  std::vector<std::pair<int, int>> expected;
  for (int round = 0; round < 2; ++round) {
    for (int t : {17, 2048, 2049, 4999, 0}) expected.push_back({t, t % 128});
  }
  EXPECT_EQ(Walk(mt), expected);

  // A state copied mid-walk, and a track consumed out of turn, walk on alike;
  // the iterator's tracks can be refilled and walked again.
  MIDIMultiTrackIterator it(&mt);
  it.GoToTime(0);
  for (int i = 0; i < 3; ++i) it.GoToNextEvent();
  MIDIMultiTrackIterator copy(&mt);
  copy.state = it.state;
  int a, b;
  do {
    ASSERT_TRUE(it.GetCurEvent(&a, nullptr));
    ASSERT_TRUE(copy.GetCurEvent(&b, nullptr));
    EXPECT_EQ(a, b);
    copy.GoToNextEvent();
  } while (it.GoToNextEvent());
  EXPECT_FALSE(copy.GetCurEvent(&b, nullptr));

  it.GoToTime(0);
  EXPECT_TRUE(it.GoToNextEventOnTrack(4999));
  EXPECT_EQ(it.state.NextEventNumber(4999), 1);
  EXPECT_EQ(it.state.NextEventNumber(4998), -1);
  EXPECT_FALSE(it.GoToNextEventOnTrack(4998));
  mt.tracks[3000]->PutEvent(Note(1, 30));
  EXPECT_EQ(Walk(mt).front(), (std::pair<int, int>{3000, 30}));
}
