// A sequence of 7000 accords written to an accords file and read back.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "generator/accords/accords_file.h"

namespace {

// Fills a full sequence of kMaxSequenceAccords accords with `notes` notes each. Instrument,
// duration, pitches and the one-letter name vary with the index, so the file content is not
// uniform.
std::vector<Accord> sequence(int notes) {
  std::vector<Accord> seq(kMaxSequenceAccords, Accord{});
  for (int i = 0; i < kMaxSequenceAccords; ++i) {
    Accord& a = seq[static_cast<size_t>(i)];
    a.instrument = i % 128;
    a.duration = 100 + i % 900;
    a.tempo = 4;
    a.volume = 100;
    a.noteCount = notes;
    // Pitches stay in 36..95 through the modulo 60, the third field cycles through -1, 0, 1, and
    // only the note at s == 3 has its first field set.
    for (int s = 0; s < notes; ++s) a.notes[s] = AccordNote{s == 3, 36 + (i + 5 * s) % 60, s % 3 - 1, 0, 0};
    a.name[0] = u'a' + static_cast<char16_t>(i % 26);
  }
  return seq;
}

std::u16string tempPath() {
  // The process id keeps runs going at the same time from sharing a file; the path is widened byte
  // by byte, so only an ASCII path comes back unchanged when it is narrowed for removal.
  const std::string p = std::filesystem::temp_directory_path() / ("accords-bench-" + std::to_string(getpid()) + ".daccords");
  return std::u16string(p.begin(), p.end());
}

void BM_Write7000(benchmark::State& state) {
  const std::vector<Accord> seq = sequence(static_cast<int>(state.range(0)));
  const std::u16string path = tempPath();
  const SequenceSettings settings;
  for (auto _ : state) {
    // The same path is rewritten in each iteration, and a failed save marks the benchmark as
    // errored instead of stopping the program.
    if (!saveAccordsFile(path, SaveSequence, settings, u"bench", seq.data(), kMaxSequenceAccords, nullptr))
      state.SkipWithError("save failed");
  }
  std::filesystem::remove(std::string(path.begin(), path.end()));
}
BENCHMARK(BM_Write7000)->Arg(6)->Arg(15)->Unit(benchmark::kMillisecond);

void BM_Read7000(benchmark::State& state) {
  const std::vector<Accord> seq = sequence(static_cast<int>(state.range(0)));
  const std::u16string path = tempPath();
  // Written once before timing, so each iteration measures only the read.
  saveAccordsFile(path, SaveSequence, SequenceSettings{}, u"bench", seq.data(), kMaxSequenceAccords, nullptr);
  std::vector<Accord> back(kMaxSequenceAccords, Accord{});
  for (auto _ : state) {
    // count is reset before each read and checked after it; any result other than the full
    // sequence is reported as an error.
    int count = kMaxSequenceAccords;
    SequenceSettings settings;
    std::u16string comment;
    if (!readAccordsFile(path, settings, comment, back.data(), count) || count != kMaxSequenceAccords)
      state.SkipWithError("read failed");
  }
  std::filesystem::remove(std::string(path.begin(), path.end()));
}
BENCHMARK(BM_Read7000)->Arg(6)->Arg(15)->Unit(benchmark::kMillisecond);

}  // namespace
