// All balanced arrangements of a 15-note accord, generated and keyed by their
// dichotic dissonance, as Chordmill mode builds them.
#include <benchmark/benchmark.h>

#include "base/dissonance.h"
#include "generator/accords/accord.h"
#include "generator/accords/arrangements.h"

#include <vector>

namespace {

Accord fifteenNotes() {
  Accord a{};
  for (int i = 0; i < 15; ++i) a.notes[a.noteCount++] = AccordNote{0, 48 + 2 * i + (i % 3), 0, 0, 0};
  a.volume = 100;
  return a;
}

void setWeights() {
  for (int i = 0; i < IntervalWeightTable::kCapacity; ++i) DissonanceTable.weights[i] = (i * 7) % 23;
}

int64_t keyAll(AccordList& list) {
  int64_t sum = 0;
  for (Accord& a : list) {
    a.sortKey = a.dichoticDissonance();
    sum += a.sortKey;
  }
  return sum;
}

// The list is reused from one run to the next, as a caller that keeps it does.
void BM_Arrangements15Keyed(benchmark::State& state) {
  setWeights();
  const Accord source = fifteenNotes();
  AccordList list;
  for (auto _ : state) {
    dichoticArrangements(source, list);
    benchmark::DoNotOptimize(keyAll(list));
  }
  state.counters["arrangements"] = list.size();
}
BENCHMARK(BM_Arrangements15Keyed)->Unit(benchmark::kMillisecond);

// A new list each time: includes obtaining and first touching its memory.
void BM_Arrangements15KeyedFreshList(benchmark::State& state) {
  setWeights();
  const Accord source = fifteenNotes();
  for (auto _ : state) {
    AccordList list;
    dichoticArrangements(source, list);
    benchmark::DoNotOptimize(keyAll(list));
  }
}
BENCHMARK(BM_Arrangements15KeyedFreshList)->Unit(benchmark::kMillisecond);

void BM_Arrangements15GenerateOnly(benchmark::State& state) {
  const Accord source = fifteenNotes();
  AccordList list;
  for (auto _ : state) {
    dichoticArrangements(source, list);
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_Arrangements15GenerateOnly)->Unit(benchmark::kMillisecond);

// What Chordmill mode needs of the generator: every arrangement in the order
// above, keyed through one working accord instead of a stored record each.
void BM_Arrangements15KeyedInPlace(benchmark::State& state) {
  setWeights();
  const Accord source = fifteenNotes();
  std::vector<int32_t> masks;
  for (auto _ : state) {
    int64_t sum = 0;
    int keyed = 0;
    const int n = source.noteCount;
    for (int j = 0; j < n; ++j) {
      Accord work{};
      copyAccordUsedSlots(work, source);
      for (int i = j; i + 1 < n; ++i) work.notes[i] = source.notes[i + 1];
      work.notes[n - 1] = source.notes[j];
      work.notes[n - 1].pan = 0;
      bitMasksWithKBits(n - 1, (n - 1) / 2, masks);
      for (int32_t mask : masks) {
        for (int i = 0; i + 1 < n; ++i) work.notes[i].pan = ((mask >> i) & 1) * 2 - 1;
        sum += work.dichoticDissonance();
        ++keyed;
      }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["arrangements"] = keyed;
  }
}
BENCHMARK(BM_Arrangements15KeyedInPlace)->Unit(benchmark::kMillisecond);

}  // namespace
