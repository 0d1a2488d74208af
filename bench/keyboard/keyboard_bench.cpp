// The input callback's handling of note-ons (three voices placed) and the
// direct computation of a generated accord from its number.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "keyboard/accord_generator.h"
#include "keyboard/voice_engine.h"

namespace {

std::atomic<long> allocations{0};

struct Sink {
  std::uint32_t last = 0;
  static void send(void* context, std::uint32_t message) { static_cast<Sink*>(context)->last = message; }
};

std::uint32_t noteOn(int note, int velocity) {
  return 0x90u | static_cast<std::uint32_t>(note) << 8 | static_cast<std::uint32_t>(velocity) << 16;
}

// One iteration: three keys down (the third one placed among three voices) and
// up again; the time per note-on is reported as "per_note_on".
void BM_InputThreeVoices(benchmark::State& state) {
  keyboard::VoiceEngine engine;
  Sink sink;
  engine.swapOutput({&Sink::send, &sink});
  engine.setThreshold(3, 0);  // every third note is split left/right
  long before = allocations.load();
  for (auto _ : state) {
    engine.handleInput(noteOn(60, 90));
    engine.handleInput(noteOn(64, 90));
    engine.handleInput(noteOn(67, 90));
    engine.handleInput(noteOn(60, 0));
    engine.handleInput(noteOn(64, 0));
    engine.handleInput(noteOn(67, 0));
    benchmark::DoNotOptimize(sink.last);
  }
  state.counters["allocations"] = static_cast<double>(allocations.load() - before);
  state.counters["per_note_on"] = benchmark::Counter(static_cast<double>(state.iterations()) * 3,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InputThreeVoices);

// The third note alone (placement of three voices, every message sent) and
// its release, which frees the slot for the next iteration.
void BM_ThirdNoteOnAndOff(benchmark::State& state) {
  keyboard::VoiceEngine engine;
  Sink sink;
  engine.swapOutput({&Sink::send, &sink});
  engine.setThreshold(3, 0);
  engine.handleInput(noteOn(60, 90));
  engine.handleInput(noteOn(64, 90));
  for (auto _ : state) {
    engine.handleInput(noteOn(67, 90));
    engine.handleInput(noteOn(67, 0));
    benchmark::DoNotOptimize(sink.last);
  }
}
BENCHMARK(BM_ThirdNoteOnAndOff);

void BM_GenerateAccord(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  std::int64_t number = 1;
  int notes[keyboard::kMaxAccordVoices];
  for (auto _ : state) {
    keyboard::generateAccord(voices, number, notes);
    benchmark::DoNotOptimize(notes);
    number = number * 7 % 200000000 + 1;
  }
}
BENCHMARK(BM_GenerateAccord)->Arg(3)->Arg(6);

}  // namespace

// Counting replacements of the global allocation functions; they pair new with
// delete through malloc and free, which the compiler cannot see when it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
