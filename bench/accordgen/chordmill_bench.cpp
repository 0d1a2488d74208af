// Chordmill mode on a 15-note accord (51,480 arrangements keyed, sorted,
// filtered, 7000 stored), and Auto Convert of 7000 six-note accords through
// the dialogs of the headless backend.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "base/dissonance.h"
#include "base/message.h"
#include "generator/accord_dialog.h"
#include "generator/app.h"
#include "generator/arrangement_list.h"
#include "generator/control_ids.h"
#include "generator/sequence_edit.h"
#include "platform/ui/headless.h"

namespace {

void setWeights(bool real) {
  static const int kClass[12] = {0, 22, 16, 10, 6, 4, 18, 2, 8, 12, 14, 20};
  int32_t w[128];
  for (int d = 0; d < 128; ++d) w[d] = real ? kClass[d % 12] + d / 12 : 0;
  DissonanceTable.assign(w, 128);
}

Accord fifteenNotes() {
  Accord a{};
  a.duration = a.tempo = 1;
  a.volume = 100;
  for (int i = 0; i < 15; ++i) a.notes[a.noteCount++].pitch = 36 + 2 * i + (i % 2);
  return a;
}

// The conversion of one accord into the results sequence: build, then store
// the first 7000 arrangements.
void BM_Chordmill15(benchmark::State& state) {
  setWeights(state.range(0) != 0);
  const Accord source = fifteenNotes();
  FixedArray<Accord> results;
  results.resize(kSequenceCapacity, true);
  ArrangementList list;
  for (auto _ : state) {
    list.build(source, {});
    const int r = std::min(list.size(), kSequenceCapacity);
    for (int k = 0; k < r; ++k) list.write(k, results[k]);
    benchmark::DoNotOptimize(results[r - 1].sortKey);
  }
  state.counters["kept"] = list.size();
  setWeights(false);
}
BENCHMARK(BM_Chordmill15)->Arg(0)->Arg(1)->ArgNames({"realWeights"})->Unit(benchmark::kMillisecond);

std::int32_t silentBox(platform::WindowHandle, const char16_t*, const char16_t*, std::uint32_t) { return 1; }

// Auto Convert of a 7000-accord sequence of 6-note accords, through the
// dialogs (each conversion rewrites and shows the results dialog).
void BM_AutoConvert7000(benchmark::State& state) {
  setenv("AMBITONE_UI", "headless", 1);
  setenv("AMBITONE_SYNTH", "off", 1);
  setWeights(state.range(0) != 0);
  initDialogObjects();
  MessageCallback = silentBox;
  createDialogs();
  AccordDialog& main = mainDialog();
  for (int i = 0; i < kSequenceCapacity; ++i) {
    Accord& a = main.sequence[i];
    a = Accord{};
    a.duration = a.tempo = 1;
    a.volume = 100;
    for (int k = 0; k < 6; ++k) a.notes[a.noteCount++].pitch = 48 + (i * 7 + k * 5) % 24 + k;
  }
  main.accordCount = kSequenceCapacity;
  main.check(ctl::kChordmillMode).setCheck(1, false);
  main.check(ctl::kAutoConvert).setCheck(1, false);
  for (auto _ : state) {
    setCurrentDialog(0);
    main.convertAccords(true);
    benchmark::DoNotOptimize(dialogObject(2).accordCount);
  }
  state.counters["accords"] = dialogObject(2).accordCount;
  destroyDialogObjects();
  setWeights(false);
}
BENCHMARK(BM_AutoConvert7000)->Arg(0)->Arg(1)->ArgNames({"realWeights"})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
