// Every allocation of an operation refused in turn: for each N from 1 to the
// count of a clean run, the Nth allocation (raw or by operator new, see
// counted_new.cpp) fails, and the operation must either give the clean run's
// result exactly or report the failure, with its inputs unchanged where the
// API promises it. Leaks and bad memory use show under the sanitizers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "midi/midi_file_read.h"
#include "midi/midi_memory.h"
#include "midi/midi_multitrack.h"
#include "midi/midi_sequencer.h"
#include "midi/midi_utilities.h"
#include "midi_test_util.h"

using namespace tonvera;
using namespace miditest;

namespace {

// A small piece: a conductor track with names, a long text, a system exclusive
// message and two tempos; two tracks of notes that overlap and sound past the
// clip point; an empty track.
Bytes SmallPiece() {
  Bytes conductor, lead, bass, empty;
  Append(conductor, {0x00, 0xFF, 0x03, 0x05, 'P', 'i', 'e', 'c', 'e'});
  Append(conductor, {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08});
  Append(conductor, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
  Append(conductor, {0x00, 0xFF, 0x01, 30});
  for (int i = 0; i < 30; ++i) conductor.push_back(static_cast<uint8_t>('a' + i % 26));
  Append(conductor, {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  Append(conductor, {0x83, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});
  Append(conductor, {0x00, 0xFF, 0x2F, 0x00});
  Append(lead, {0x00, 0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd'});
  Append(lead, {0x00, 0xC0, 0x05, 0x00, 0xB0, 0x0A, 0x20});
  Append(lead, {0x28, 0x90, 0x3C, 0x64, 0x30, 0x90, 0x40, 0x64, 0x30, 0x80, 0x3C, 0x00});
  Append(lead, {0x38, 0x90, 0x43, 0x50, 0x81, 0x40, 0x80, 0x40, 0x00, 0x81, 0x00, 0x80, 0x43, 0x00});
  Append(lead, {0x00, 0xFF, 0x2F, 0x00});
  Append(bass, {0x00, 0xC1, 0x20, 0x50, 0x91, 0x30, 0x70, 0x00, 0x91, 0x3C, 0x60});
  Append(bass, {0x82, 0x00, 0x81, 0x30, 0x00, 0x81, 0x00, 0x81, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
  Append(empty, {0x00, 0xFF, 0x2F, 0x00});
  Bytes file = Header(1, 4, 96);
  for (const Bytes* t : {&conductor, &lead, &bass, &empty}) Append(file, Track(*t));
  return file;
}

std::string DumpEvent(const MIDITimedDataMsg& e) {
  char line[128];
  std::snprintf(line, sizeof line, "%u %d %02X %02X %02X %02X %02X %02X %02X %u", e.time, e.service, e.status, e.byte1,
                e.byte2, e.byte3, e.byte4, e.byte5, e.byte6, e.length);
  std::string s = line;
  if (const MIDISystemExclusive* p = e.GetPayload()) {
    s += " [";
    for (int32_t i = 0; i < p->length; ++i) s += std::to_string(p->buf[i]) + ",";
    s += "]";
  }
  return s;
}

std::string DumpTrack(const MIDIEventTrack& t) {
  std::string s;
  for (int32_t i = 0; i < t.num_events; ++i) s += DumpEvent(*t.GetEventAddress(i)) + "\n";
  return s;
}

std::string DumpMultiTrack(const MIDIMultiTrack& mt) {
  std::string s = "cpb " + std::to_string(mt.clocks_per_beat) + " tracks " + std::to_string(mt.num_tracks) + "\n";
  for (int32_t k = 0; k < mt.num_tracks; ++k) s += "track " + std::to_string(k) + "\n" + DumpTrack(*mt.tracks[k]);
  return s;
}

std::unique_ptr<MIDIMultiTrack> ReadPiece(const Bytes& bytes) {
  auto mt = std::make_unique<MIDIMultiTrack>(0);
  MemoryReadStream stream(bytes);
  MIDIFileReadMultiTrack loader(mt.get());
  MIDIFileRead reader(&stream, &loader, 8);
  EXPECT_TRUE(mt->ClearAndResize(reader.ReadHeaderOnly()) && reader.Parse());
  return mt;
}

// One operation under the sweep.
struct Sweep {
  std::function<void()> setup;                 // fresh inputs, before each run
  std::function<bool()> run;                   // the operation, counted; its success
  std::function<std::string()> result;         // what a successful run made
  std::function<std::string()> inputs;         // what must not change (null: nothing promised)
  std::function<void()> check_failed = [] {};  // more checks after a reported failure
};

void RunSweep(const Sweep& s) {
  s.setup();
  MIDIAllocationCountFrom(0);
  const bool clean_ok = s.run();
  const uint64_t count = MIDIAllocationCountStop();
  ASSERT_TRUE(clean_ok);
  ASSERT_GT(count, 0u);
  const std::string clean = s.result();
  int failures = 0;
  for (uint64_t n = 1; n <= count; ++n) {
    s.setup();
    const std::string before = s.inputs ? s.inputs() : std::string();
    bool ok = false;
    bool threw = false;
    MIDIAllocationCountFrom(n);
    try {
      ok = s.run();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    MIDIAllocationCountStop();
    ASSERT_FALSE(threw) << "std::bad_alloc left the library at allocation " << n << " of " << count;
    if (ok) {
      ASSERT_EQ(s.result(), clean) << "success with a different result at allocation " << n << " of " << count;
    } else {
      ++failures;
      if (s.inputs) {
        ASSERT_EQ(s.inputs(), before) << "inputs changed at allocation " << n;
      }
      s.check_failed();
    }
  }
  EXPECT_GT(failures, 0) << "no refusal was ever reported";
}

TEST(AllocationSweep, ReadingFromMemory) {
  const Bytes bytes = SmallPiece();
  std::unique_ptr<MIDIMultiTrack> mt;
  std::unique_ptr<MemoryReadStream> stream;
  bool out_of_memory = false;
  RunSweep({[&] {
              mt = std::make_unique<MIDIMultiTrack>(0);
              stream = std::make_unique<MemoryReadStream>(bytes);
            },
            [&] {
              MIDIFileReadMultiTrack loader(mt.get());
              MIDIFileRead reader(stream.get(), &loader, 8);  // small, so that a long payload grows it
              const bool made = mt->ClearAndResize(reader.ReadHeaderOnly());
              const bool ok = made && reader.Parse();
              out_of_memory = !made || reader.out_of_memory || loader.out_of_memory;
              return ok;
            },
            [&] { return DumpMultiTrack(*mt); }, nullptr,
            // A refusal is told apart from a bad file.
            [&] { EXPECT_TRUE(out_of_memory); }});
}

TEST(AllocationSweep, ReadingFromFile) {
  TempPath path("alloc.mid");
  ASSERT_TRUE(WriteAll(path.path, SmallPiece()));
  std::unique_ptr<MIDIMultiTrack> mt;
  RunSweep({[&] { mt = std::make_unique<MIDIMultiTrack>(0); },
            [&] {
              errno = 0;
              return ReadMidiFile(path.path.c_str(), mt.get());
            },
            [&] { return DumpMultiTrack(*mt); }, nullptr, [] { EXPECT_EQ(errno, ENOMEM); }});
}

// Stores of every kind, one after another; after a refused one the track holds
// exactly the events stored before it.
TEST(AllocationSweep, TrackStores) {
  const std::string long_text(40, 'x');
  MIDISystemExclusive short_payload(3);
  short_payload.PutBytes(reinterpret_cast<const uint8_t*>("abc"), 3);
  MIDISystemExclusive long_payload(40);
  long_payload.PutBytes(reinterpret_cast<const uint8_t*>(long_text.data()), 40);
  const auto store = [&](MIDIEventTrack& t, int step) {
    MIDITimedDataMsg note;
    note.SetNoteOn(0, static_cast<uint8_t>(step & 0x7F), 90);
    note.time = static_cast<uint32_t>(step);
    MIDIDeltaTimedDataMsg delta(static_cast<const MIDIMsg&>(note));
    delta.delta_time = 3;
    switch (step % 5) {
      case 0:
        return t.PutEvent(note);
      case 1:
        return t.PutTextEvent(static_cast<uint32_t>(step), META_GENERIC_TEXT, "short");
      case 2:
        return t.PutTextEvent(static_cast<uint32_t>(step), META_GENERIC_TEXT, long_text.c_str());
      case 3:
        return t.PutEventWithPayload(MIDITimedMsg(note), step % 2 ? &short_payload : &long_payload);
      default:
        return t.PutEventDelta(delta);
    }
  };
  const int kSteps = 40;  // two chunks and a second pool block
  MIDIEventTrack reference;
  for (int i = 0; i < kSteps; ++i) ASSERT_TRUE(store(reference, i));
  std::unique_ptr<MIDIEventTrack> track;
  int done = 0;
  RunSweep({[&] {
              track = std::make_unique<MIDIEventTrack>();
              done = 0;
            },
            [&] {
              for (; done < kSteps; ++done) {
                if (!store(*track, done)) return false;
              }
              return true;
            },
            [&] { return DumpTrack(*track); }, nullptr,
            [&] {
              ASSERT_EQ(track->num_events, done);
              for (int i = 0; i < done; ++i)
                ASSERT_EQ(DumpEvent(*track->GetEventAddress(i)), DumpEvent(*reference.GetEventAddress(i)));
            }});
}

// Operations on whole tracks: each leaves its tracks unchanged when refused.
TEST(AllocationSweep, TrackCopySortMergeAndSet) {
  const std::unique_ptr<MIDIMultiTrack> piece = ReadPiece(SmallPiece());
  std::unique_ptr<MIDIEventTrack> a, b;
  const auto fresh = [&] {
    a = std::make_unique<MIDIEventTrack>(*piece->tracks[1]);
    b = std::make_unique<MIDIEventTrack>(*piece->tracks[0]);
  };
  const auto both = [&] { return DumpTrack(*a) + "|" + DumpTrack(*b); };
  MIDITimedDataMsg text;
  ASSERT_TRUE(piece->tracks[0]->GetEvent(3, &text));  // the long text
  ASSERT_GT(text.GetPayload()->length, MIDISystemExclusive::kInlineBytes);
  // a unsorted: b's events last to first.
  const auto unsorted = [&] {
    fresh();
    a->Clear();
    for (int32_t i = b->num_events; i-- > 0;) ASSERT_TRUE(a->PutEvent(*b->GetEventAddress(i)));
  };
  const struct {
    const char* name;
    std::function<void()> setup;
    std::function<bool()> run;
  } cases[] = {
      {"copy", fresh, [&] { return a->CopyFrom(*b); }},
      {"sort", unsorted, [&] { return a->SortEventsByTime(); }},
      {"merge", fresh, [&] { return a->Merge(a.get(), b.get()); }},
      {"set", fresh, [&] { return a->SetEvent(0, text); }},
      {"get and put", fresh,
       [&] {
         MIDITimedDataMsg e;
         return b->GetEvent(3, &e) && a->PutEvent(e);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSweep({c.setup, c.run, both, both});
  }
}

// The processing steps: a result exactly as the clean one or false, the source unchanged.
TEST(AllocationSweep, ProcessingSteps) {
  const Bytes bytes = SmallPiece();
  std::unique_ptr<MIDIMultiTrack> source, destination;
  const auto setup = [&] {
    source = ReadPiece(bytes);
    destination = std::make_unique<MIDIMultiTrack>(2);
  };
  const struct {
    const char* name;
    std::function<bool()> run;
  } steps[] = {
      {"compress start pause", [&] { return CompressStartPause(source.get(), destination.get(), -1); }},
      {"compress start pause, channel 2 ignored",
       [&] { return CompressStartPause(source.get(), destination.get(), 1); }},
      {"clip", [&] { return ClipMultiTrack(source.get(), destination.get(), 1.5); }},
      {"collapse", [&] { return CollapseMultiTrack(source.get(), destination.get()); }},
      {"collapse and assign", [&] { return CollapseAndAssignTracks(source.get(), destination.get()); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    RunSweep({setup, step.run, [&] { return DumpMultiTrack(*destination); }, [&] { return DumpMultiTrack(*source); }});
  }
}

// What a sequencer walk delivers, with the clock, time, beat and measure at
// each item and the track states at the end; the items are kept in room made
// before counting.
TEST(AllocationSweep, SequencerWalksAndPositioning) {
  const std::unique_ptr<MIDIMultiTrack> piece = ReadPiece(SmallPiece());
  std::unique_ptr<MIDISequencer> seq;
  struct Item {
    int32_t track;
    MIDITimedDataMsg msg;  // a copy without payload: the payload's length stands for it
    int32_t payload_length;
    uint32_t clock;
    float ms;
    int32_t beat, measure;
  };
  std::vector<Item> items;
  const auto setup = [&] {
    seq.reset();
    items.clear();
    items.reserve(512);
  };
  // Walks to the end, recording every item delivered.
  const auto walk = [&] {
    int32_t track;
    MIDITimedDataMsg ev;
    while (seq->GetNextEvent(&track, &ev)) {
      if (items.size() == items.capacity()) return false;
      Item it{track,
              MIDITimedDataMsg(static_cast<const MIDIMsg&>(ev)),
              ev.GetPayload() ? ev.GetPayload()->length : -1,
              seq->GetCurrentClock(),
              seq->GetCurrentTimeMs(),
              seq->GetCurrentBeat(),
              seq->GetCurrentMeasure()};
      it.msg.time = ev.time;
      items.push_back(std::move(it));
    }
    return !seq->Failed();
  };
  const auto result = [&] {
    std::string s;
    for (const Item& it : items) {
      char line[96];
      std::snprintf(line, sizeof line, " %d %d %u %g %d %d | ", it.track, it.payload_length, it.clock,
                    static_cast<double>(it.ms), it.beat, it.measure);
      s += line + DumpEvent(it.msg) + "\n";
    }
    for (int32_t k = -1; k <= piece->num_tracks; ++k) {
      const MIDISequencerTrackState* t = static_cast<const MIDISequencer&>(*seq).GetTrackState(k);
      s += std::string("state ") + t->track_name + " " + std::to_string(t->program) + " " +
           std::to_string(t->matrix.total_count) + " " + std::to_string(t->tempo_bpm) + "\n";
    }
    return s;
  };
  const auto inputs = [&] { return DumpMultiTrack(*piece); };
  const auto make = [&](bool beats, bool states_followed) {
    seq.reset(new (std::nothrow) MIDISequencer(piece.get()));
    if (!seq) return false;
    seq->deliver_beat_markers = beats;
    seq->follow_track_states = states_followed;
    return true;
  };
  const struct {
    const char* name;
    std::function<bool()> run;
  } cases[] = {
      {"walk from zero", [&] { return make(true, true) && seq->GoToZero() && walk(); }},
      {"walk without markers or states", [&] { return make(false, false) && seq->GoToZero() && walk(); }},
      {"go to time", [&] { return make(true, true) && seq->GoToTime(200) && walk(); }},
      {"go to time ms", [&] { return make(true, true) && seq->GoToTimeMs(900.0f) && walk(); }},
      {"go to measure", [&] { return make(true, true) && seq->GoToMeasure(1, 2) && walk(); }},
      {"back to an earlier time",
       [&] { return make(true, true) && seq->GoToTime(400) && seq->GoToTime(100) && walk(); }},
      {"state copied and restored",
       [&] {
         if (!make(true, true) || !seq->GoToTime(150)) return false;
         MIDISequencerPlayState saved(seq->GetState());
         if (saved.Failed() || !seq->GoToTime(500)) return false;
         return seq->SetState(saved) && walk();
       }},
  };
  // A walk that failed stands at the end for every getter, so that a player polling the time
  // of the next event sees the end instead of waiting for an event that never comes.
  const auto at_the_end = [&] {
    if (!seq || !seq->Failed()) return;
    uint32_t clock = 1;
    double ms = 1;
    float fms = 1;
    int32_t track = 0;
    MIDITimedDataMsg ev;
    EXPECT_FALSE(seq->GetNextEventTime(&clock));
    EXPECT_FALSE(seq->GetNextEventTimeMs(&ms));
    EXPECT_FALSE(seq->GetNextEventTimeMs(&fms));
    EXPECT_FALSE(seq->GetNextEvent(&track, &ev));
    seq->StepOverBeats();
    EXPECT_FALSE(seq->GetNextEventTime(&clock));
    EXPECT_TRUE(seq->Failed());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSweep({setup, c.run, result, inputs, at_the_end});
  }
}

TEST(AllocationSweep, IteratorWalks) {
  const std::unique_ptr<MIDIMultiTrack> piece = ReadPiece(SmallPiece());
  std::vector<std::pair<int32_t, uint32_t>> order;
  for (uint32_t from : {0u, 150u}) {
    SCOPED_TRACE(from);
    RunSweep({[&] {
                order.clear();
                order.reserve(256);
              },
              [&] {
                std::unique_ptr<MIDIMultiTrackIterator> it(new (std::nothrow) MIDIMultiTrackIterator(piece.get()));
                if (!it) return false;
                // A copy of the state walks as the original would.
                std::unique_ptr<MIDIMultiTrackIteratorState> copy(new (std::nothrow) MIDIMultiTrackIteratorState(0));
                if (!copy || !it->GoToTime(from) || !copy->CopyFrom(it->state)) return false;
                it->state = *copy;
                int32_t track;
                MIDITimedDataMsg* ev;
                do {
                  if (!it->GetCurEvent(&track, &ev)) break;
                  order.emplace_back(track, ev->time);
                } while (it->GoToNextEvent());
                return !it->Failed();
              },
              [&] {
                std::string s;
                for (auto [t, time] : order) s += std::to_string(t) + "@" + std::to_string(time) + " ";
                return s;
              },
              [&] { return DumpMultiTrack(*piece); }});
  }
}

TEST(AllocationSweep, Listing) {
  const std::unique_ptr<MIDIMultiTrack> piece = ReadPiece(SmallPiece());
  std::string text;
  RunSweep({[&] { text.clear(); }, [&] { return MultiTrackToText(piece.get(), &text); }, [&] { return text; },
            [&] { return DumpMultiTrack(*piece); }, [&] { ASSERT_TRUE(text.empty()); }});
}

}  // namespace
