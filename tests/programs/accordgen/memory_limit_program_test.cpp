// accordgen under a table of address-space limits: it starts, loads a sequence of 7000 accords,
// sounds a press and saves the sequence over an old file. Whatever the limit, the run ends
// normally (exit 0, no signal) and either does what an unlimited run does, or reports that it ran
// out of memory and goes on; a save that cannot be made leaves the old file byte for byte and no
// temporary file behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/dual_string.h"
#include "generator/accords/accords_file.h"

#include "tests/support/program_runner.h"
#include "tests/support/sanitized.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

struct AccordgenRun : RunResult {
  std::vector<std::string> midi;  // the logged messages, stamps dropped
};

class AccordgenUnderMemoryLimits : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("accordgen-limits-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    names.erase("midi.log");
    return names;
  }

  // Runs accordgen headless from the script under `ulimit -v limitKb` (0: none).
  AccordgenRun run(long limitKb) {
    const fs::path log = dir_ / "midi.log";
    fs::remove(log);
    const std::vector<std::string> env =
        environmentWith({"AMBITONE_UI=headless", "AMBITONE_SYNTH=off",
                         "AMBITONE_UI_SCRIPT=" + (dir_ / "script.txt").string(), "AMBITONE_MIDI_LOG=" + log.string()});
    const std::string limit = limitKb > 0 ? "ulimit -v " + std::to_string(limitKb) + " && " : "";
    AccordgenRun r;
    static_cast<RunResult&>(r) = runProgram("/bin/sh", {"-c", limit + "exec \"$0\"", ACCORDGEN_EXE}, dir_, &env);
    r.midi = logMessages(readFile(log));
    return r;
  }

  fs::path dir_;
};

// A sequence of 7000 accords of twelve notes each.
std::vector<Accord> longSequence() {
  std::mt19937 random(23);
  std::vector<Accord> seq(7000, Accord{});
  for (Accord& a : seq) {
    a.duration = 100;
    a.tempo = 10;
    a.volume = 100;
    a.noteCount = 12;
    for (int i = 0; i < a.noteCount; ++i) {
      a.notes[i].pitch = static_cast<int>(random() % 61);
      a.notes[i].pan = static_cast<int>(random() % 3) - 1;
    }
  }
  return seq;
}

TEST_F(AccordgenUnderMemoryLimits, EachRunEndsNormallyWithItsResultOrAReport) {
#ifdef AMBITONE_SANITIZED
  GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#else
  const fs::path input = dir_ / "seq.daccords", target = dir_ / "saved.daccords";
  const std::vector<Accord> seq = longSequence();
  ASSERT_TRUE(saveAccordsFile(toWide(input.string()), SaveSequence, SequenceSettings{60, 1.0, 0, 0}, u"long",
                              seq.data(), static_cast<int>(seq.size()), nullptr));
  // Load, press and release Generate Accord, save the sequence over the old file.
  writeFile(dir_ / "script.txt", "answer-file " + input.string() + "\nclick 1145\nclick 1107\nclick 1107\n" +
                                     "answer-file " + target.string() + "\nclick 1157\n");
  const std::string old = "old file\n";

  // The unlimited run gives the result to expect.
  writeFile(target, old);
  const AccordgenRun clean = run(0);
  ASSERT_EQ(clean.exitCode, 0);
  ASSERT_EQ(clean.err, "");
  const std::string saved = readFile(target);
  ASSERT_NE(saved, old);
  ASSERT_FALSE(clean.midi.empty());

  const std::string plain = "Ambitone Accords Generator: Out of memory";
  // What a run may say: the program's out-of-memory reports, the failed save and the output
  // that cannot be opened (each box is echoed on standard error), and the script's word about a
  // button that a failed load left disabled.
  const std::set<std::string> allowed = {plain,
                                         "Mbox: Out of memory",
                                         "Mbox: Error save file ",
                                         target.string(),
                                         "Mbox: Error in MIDII.OpenDeviceOut(), device_number=",
                                         "0"};
  int loaded = 0, whole = 0, startRefused = 0, saveRefused = 0;
  std::string outcomes;
  const auto tryLimit = [&](long limit) {
    SCOPED_TRACE("ulimit -v " + std::to_string(limit));
    writeFile(target, old);
    const std::set<std::string> before = files();
    const AccordgenRun r = run(limit);
    // Not the program's: the dynamic loader's refusal to start it, and GLib's own start-up.
    if (r.exitCode == 127 && r.out.empty()) return;
    if (r.exitCode == 134 && r.err.rfind("GLib", 0) == 0) return;
    ++loaded;
    EXPECT_EQ(r.exitCode, 0) << r.err;  // a signal ends it with 128 + its number
    for (const std::string& line : lines(r.err))
      EXPECT_TRUE(allowed.count(line) != 0 || line.rfind("ui script line ", 0) == 0) << line;
    EXPECT_EQ(files(), before);  // no temporary file left, nothing else made
    const std::string now = readFile(target);
    std::string outcome = "?";
    if (r.err.empty()) {
      outcome = "whole";
      ++whole;
      EXPECT_TRUE(now == saved) << "the save differs from the unlimited run's";
      EXPECT_EQ(r.midi, clean.midi);
    } else {
      if (r.err.find(plain) != std::string::npos) {
        outcome = "start";
        ++startRefused;
      } else if (r.err.find("Mbox: Error save file ") != std::string::npos) {
        outcome = "save";
        ++saveRefused;
      } else if (r.err.find("Mbox: Out of memory") != std::string::npos) {
        outcome = "command";
      }
      EXPECT_NE(outcome, "?") << r.err;
      EXPECT_TRUE(now == saved || now == old) << "the old file was changed";
      if (outcome == "start" || outcome == "save") {
        EXPECT_EQ(now, old);
      }
    }
    outcomes += " " + std::to_string(limit) + ":" + outcome;
  };

  // Coarse steps from below the dynamic loader's limit to well above the whole run's need, then
  // fine ones below the lowest limit that gave the whole result, where the save runs out.
  long firstWhole = 0;
  for (long limit = 30000; limit <= 130000; limit += 1000) {
    const int before = whole;
    tryLimit(limit);
    if (whole > before && firstWhole == 0) firstWhole = limit;
  }
  ASSERT_GT(firstWhole, 0) << outcomes;
  for (long limit = firstWhole - 3000; limit < firstWhole; limit += 100) tryLimit(limit);
  std::printf("accordgen, ulimit -v in KB:%s\n", outcomes.c_str());
  EXPECT_GT(loaded, 0);
  EXPECT_GT(startRefused, 0);
  EXPECT_GT(saveRefused, 0);
  EXPECT_GT(whole, 0);
#endif
}

}  // namespace
