// chordmill on files where notes stay sounding for long (a drone under pan and program changes,
// keys struck again, mode messages, lyrics, more notes than a line holds): the accords file it
// writes must be, byte for byte, what the reference walk makes of the same file with the same
// default options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "converter/accords_document.h"
#include "converter/converter_options.h"
#include "converter/midi_to_accords.h"
#include "midi/midi_multitrack.h"
#include "midi/midi_utilities.h"
#include "tests/support/program_runner.h"
#include "reference_walk.h"
#include "smf_builder.h"

namespace fs = std::filesystem;

namespace {


// Groups 10 clocks apart (division 480 at the default tempo) over two tracks; `held` notes on
// channel 0 are struck first and never released.
std::string song(const std::string& shape, uint32_t seed, int groups) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  SmfTrack a, b;
  const int held = shape == "overfull" ? 300 : 1;
  for (int i = 0; i < held; ++i) a.at(0, {0x90 | (i % 8 == 0 ? 0 : i % 8), 20 + i / 8, 1 + pick(127)});
  uint32_t t = 0;
  for (int g = 0; g < groups; ++g) {
    t += 10;
    SmfTrack& tr = g % 2 ? a : b;
    const int ch = 1 + pick(3);
    const int key = 40 + pick(10);
    if (shape == "pan" || shape == "overfull") tr.at(t, {0xB0 | ch, 10, pick(128)});
    if (shape == "program" || shape == "overfull") tr.at(t, {0xC0 | ch, pick(128)});
    if (shape == "lyrics" || shape == "overfull") tr.meta(t, 5, g % 3 ? "la" : "a longer lyric text");
    if (shape == "mode" && pick(5) == 0) tr.at(t, {0xB0 | ch, 123, 0});
    tr.at(t, {0x90 | ch, key, 1 + pick(127)});
    // Released at once, later, or struck again first.
    if (shape == "restruck" && pick(2)) tr.at(t, {0x90 | ch, key, 60});
    if (pick(3))
      tr.at(t, {0x80 | ch, key, 0});
    else
      tr.at(t, {0x90 | ch, 40 + pick(10), 0});
  }
  a.end(t + 10);
  b.end(t + 10);
  return buildSmf({a, b}, 480);
}

TEST(ChordmillHeldNotes, WritesWhatTheReferenceWalkMakes) {
  const fs::path dir = fs::temp_directory_path() / ("chordmill-held-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const ConverterOptions o;
  const int k = MidiInput;
  for (const std::string shape : {"pan", "program", "restruck", "mode", "lyrics", "overfull"}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(shape + ", seed " + std::to_string(seed));
      writeFile(dir / "in.mid", song(shape, seed, 3000));
      RunResult r = runProgram(gProgram, {"in.mid"}, dir);
      ASSERT_EQ(r.exitCode, 0);

      tonvera::MIDIMultiTrack multitrack;
      ASSERT_TRUE(tonvera::ReadMidiFile((dir / "in.mid").c_str(), &multitrack));
      AccordsDocument document;
      testing::internal::CaptureStdout();
      referenceMidiToDaccords(document, &multitrack, o.use_percussion[k] == 0, o.accord_time_lag[k],
                              o.use_start_pause[k] == 0);
      testing::internal::GetCapturedStdout();
      if (o.optimize_transposition[k]) normalizeTransposition(document);
      ASSERT_TRUE(writeAccordsDocument(document, (dir / "reference.daccords").u16string(), o.panorame_precision[k],
                                       o.add_accord_number[k] != 0, o.add_accord_comment[k]));
      const std::string written = readFile(dir / "in.mid.daccords");
      ASSERT_GT(written.size(), 1000u);
      EXPECT_TRUE(written == readFile(dir / "reference.daccords"));
    }
  }
  fs::remove_all(dir);
}

}  // namespace
