/*
 * Times each stage of the accords converter on generated legato MIDI: MIDI to document, document
 * to text, text back to document, document to file and back, and document to MIDI. Inputs are
 * built outside the timed loops, mostly through convertedDocument. While the conversions print,
 * QuietStdout points stdout at /dev/null. The file benchmarks use one temporary name per process
 * and remove the file when done.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "converter/accords_document.h"
#include "converter/accords_to_midi.h"
#include "converter/midi_to_accords.h"
#include "midi/midi_multitrack.h"

namespace {

// The conversions write console lines; they go to /dev/null while a benchmark runs.
class QuietStdout {
 public:
  QuietStdout() {
    // Flushing first keeps text that is already buffered from being lost to /dev/null; the saved
    // duplicate of descriptor 1 lets the destructor restore the console.
    std::fflush(stdout);
    saved_ = dup(1);
    int null = open("/dev/null", O_WRONLY);
    // Descriptor 1 now refers to /dev/null, and the descriptor from open can be closed because the
    // duplicate keeps the file open.
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    // Output buffered while quiet is flushed into /dev/null before stdout is pointed back.
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// 15 legato voices on a shared grid, one channel each, like the large benchmark file.
std::unique_ptr<tonvera::MIDIMultiTrack> legatoMultiTrack(int notes) {
  auto mt = std::make_unique<tonvera::MIDIMultiTrack>(16, true);
  mt->clocks_per_beat = 480;
  std::mt19937 rnd(7);
  for (int track = 1; track < 16; ++track) {
    // Tracks 1..15 take channels 0..8 and 10..15, so channel 9 is skipped; e.g. track 9 gets
    // channel 8 and track 10 gets channel 10.
    const int ch = track - 1 < 9 ? track - 1 : track;
    tonvera::MIDITimedDataMsg m;
    // MIDI control change 10 (pan) is set to track * 8, from 8 to 120, at time 0.
    m.SetControlChange(static_cast<uint8_t>(ch), 10, static_cast<uint8_t>(track * 8));
    m.SetTime(0);
    mt->tracks[track]->PutEvent(m);
    int key = 40 + track;
    for (int n = 0; n < notes; ++n) {
      // The fixed seed 7 makes every run identical; each step moves the key by -2..+2, clamped to
      // 24..100.
      key = std::clamp(key + static_cast<int>(rnd() % 5) - 2, 24, 100);
      m.SetNoteOn(static_cast<uint8_t>(ch), static_cast<uint8_t>(key), 90);
      m.SetTime(static_cast<uint32_t>(n * 120));
      mt->tracks[track]->PutEvent(m);
      m.SetNoteOff(static_cast<uint8_t>(ch), static_cast<uint8_t>(key), 0);
      // Each note ends on the 120-clock grid exactly when the next one starts, so every voice is
      // legato and all voices change at the same times.
      m.SetTime(static_cast<uint32_t>(n * 120 + 120));
      mt->tracks[track]->PutEvent(m);
    }
  }
  return mt;
}

void BM_MidiToDaccords(benchmark::State& state) {
  auto mt = legatoMultiTrack(static_cast<int>(state.range(0)));
  QuietStdout quiet;
  for (auto _ : state) {
    AccordsDocument doc;
    MidiToDaccords(doc, mt.get(), true, 1.0, false);
    normalizeTransposition(doc);
    benchmark::DoNotOptimize(doc.line_count);
  }
  // Items are counted as range * 30: each of the 15 tracks has an on and an off event per note.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 30);
}
BENCHMARK(BM_MidiToDaccords)->Arg(5000)->Unit(benchmark::kMillisecond);

AccordsDocument convertedDocument(int notes) {
  auto mt = legatoMultiTrack(notes);
  QuietStdout quiet;
  AccordsDocument doc;
  MidiToDaccords(doc, mt.get(), true, 1.0, false);
  normalizeTransposition(doc);
  return doc;
}

void BM_FormatAccords(benchmark::State& state) {
  AccordsDocument doc = convertedDocument(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::u16string text;
    formatAccordsDocument(doc, text, 2, true, 1);
    // Two bytes per UTF-16 code unit.
    bytes = text.size() * 2;
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FormatAccords)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ParseAccords(benchmark::State& state) {
  AccordsDocument doc = convertedDocument(static_cast<int>(state.range(0)));
  std::u16string text;
  formatAccordsDocument(doc, text, 2, true, 1);
  for (auto _ : state) {
    AccordsDocument back;
    // The text is formatted once before the loop, so only parsing is timed.
    parseAccordsUnits(back, text.data(), text.size());
    benchmark::DoNotOptimize(back.line_count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}
BENCHMARK(BM_ParseAccords)->Arg(5000)->Unit(benchmark::kMillisecond);

// The whole file through the safe replacement (flushed to disk), and read back from the cache.
std::u16string benchFileName() {
  const char* dir = std::getenv("TMPDIR");
  const std::string name =
      std::string(dir ? dir : "/tmp") + "/converter-bench-" + std::to_string(getpid()) + ".daccords";
  return std::u16string(name.begin(), name.end());
}

void BM_WriteAccordsFile(benchmark::State& state) {
  AccordsDocument doc = convertedDocument(static_cast<int>(state.range(0)));
  const std::u16string name = benchFileName();
  // Each iteration rewrites the whole file; the document is formatted again after the loop only to
  // get the byte count for the throughput.
  for (auto _ : state) benchmark::DoNotOptimize(writeAccordsDocument(doc, name, 2, true, 1));
  std::u16string text;
  formatAccordsDocument(doc, text, 2, true, 1);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
  std::remove(std::string(name.begin(), name.end()).c_str());
}
BENCHMARK(BM_WriteAccordsFile)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ReadAccordsFile(benchmark::State& state) {
  AccordsDocument doc = convertedDocument(static_cast<int>(state.range(0)));
  const std::u16string name = benchFileName();
  // Written once before timing, so the loop measures reads only.
  writeAccordsDocument(doc, name, 2, true, 1);
  std::u16string text;
  formatAccordsDocument(doc, text, 2, true, 1);
  for (auto _ : state) {
    AccordsDocument back;
    readAccordsDocument(back, name);
    benchmark::DoNotOptimize(back.line_count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
  std::remove(std::string(name.begin(), name.end()).c_str());
}
BENCHMARK(BM_ReadAccordsFile)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_DaccordsToMidi(benchmark::State& state) {
  AccordsDocument doc = convertedDocument(static_cast<int>(state.range(0)));
  QuietStdout quiet;
  for (auto _ : state) {
    // A new multitrack in each iteration, so every conversion starts from empty tracks.
    tonvera::MIDIMultiTrack mt(1, true);
    DaccordsToMidi(&mt, doc, {.line_numbers = true, .comment_mode = 1, .ignore_percussion = true});
    benchmark::DoNotOptimize(mt.tracks[1]->num_events);
  }
}
BENCHMARK(BM_DaccordsToMidi)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
