// Reading a note-heavy Standard MIDI File into a multitrack and walking it with
// the sequencer, and writing it back. The file comes from make_heavy_smf.py;
// its path is taken from MIDI_BENCH_FILE (default /tmp/ambitone_bench_2m.mid).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "midi/midi_sequencer.h"
#include "midi/midi_utilities.h"

using namespace tonvera;

namespace {

std::string BenchFile() {
  const char* p = std::getenv("MIDI_BENCH_FILE");
  // A variable that is set but empty also falls back to the default path.
  return p && *p ? p : "/tmp/ambitone_bench_2m.mid";
}

int64_t CountEvents(const MIDIMultiTrack& mt) {
  int64_t n = 0;
  for (int i = 0; i < mt.num_tracks; ++i) n += mt.tracks[i]->num_events;
  return n;
}

// Bytes currently allocated through malloc; the difference taken around a read gives the heap
// growth that the read caused.
size_t HeapInUse() { return mallinfo2().uordblks; }

void BM_ReadAndWalk(benchmark::State& state) {
  const std::string path = BenchFile();
  int64_t events = 0;
  double bytes_per_event = 0;
  for (auto _ : state) {
    // Sampled before the multitrack is built, so the multitrack's own allocations count toward the
    // per-event figure.
    size_t before = HeapInUse();
    MIDIMultiTrack mt;
    if (!ReadMidiFile(path.c_str(), &mt)) {
      state.SkipWithError(("cannot read " + path + " (make it with bench/midi/make_heavy_smf.py)").c_str());
      return;
    }
    events = CountEvents(mt);
    // Each iteration overwrites these, so the counters report the last read only.
    bytes_per_event = double(HeapInUse() - before) / double(events);
    MIDISequencer seq(&mt);
    if (!seq.GoToZero()) {
      state.SkipWithError("out of memory positioning the sequencer");
      return;
    }
    int track;
    MIDITimedDataMsg ev;
    int64_t walked = 0;
    while (seq.GetNextEvent(&track, &ev)) ++walked;
    benchmark::DoNotOptimize(walked);
  }
  state.SetItemsProcessed(state.iterations() * events);
  state.counters["events"] = double(events);
  state.counters["heap_bytes_per_event"] = bytes_per_event;
  state.counters["sizeof_event"] = double(sizeof(MIDITimedDataMsg));
}
BENCHMARK(BM_ReadAndWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Write(benchmark::State& state) {
  const std::string path = BenchFile();
  MIDIMultiTrack mt;
  // The file is read once outside the timed loop, so only writing is measured.
  if (!ReadMidiFile(path.c_str(), &mt)) {
    state.SkipWithError(("cannot read " + path).c_str());
    return;
  }
  const std::string out = path + ".written.mid";
  for (auto _ : state) {
    if (!WriteMidiFile(&mt, out.c_str(), true)) {
      state.SkipWithError("write failed");
      return;
    }
  }
  // The written copy sits beside the input and is deleted once timing ends.
  std::remove(out.c_str());
  state.SetItemsProcessed(state.iterations() * CountEvents(mt));
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
