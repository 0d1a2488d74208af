// chordmill on a large file under a table of address-space limits, in each direction and with a
// processing step: whatever the limit, the run ends normally and either writes exactly what an
// unlimited run writes, or reports that it ran out of memory and leaves the folder as it was: no
// new file, the old output untouched, no temporary file. A file that could not be read for want
// of memory is not reported as a bad one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "smf_builder.h"

namespace fs = std::filesystem;

#include "tests/support/sanitized.h"

namespace {

const std::string kErrorHead = "Ambitone Files Converter: ";

// 300,000 chords of three notes, each released when the next is struck, over four channels
// with a pan change every eighth chord: some 115 MB of memory to convert into accords.
std::string chordsMid() {
  SmfTrack tempo, chords;
  tempo.meta(0, 3, "Chords").at(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}).end(0);
  const uint32_t count = 300000;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t t = 10 * i;
    const int ch = static_cast<int>(i % 4);
    if (i % 8 == 0) chords.at(t, {0xB0 | ch, 10, static_cast<int>(i % 128)});
    for (int k = 0; k < 3; ++k) chords.at(t, {0x90 | ch, 40 + static_cast<int>(i * 7 + k * 4) % 50, 60 + 10 * k});
    for (int k = 0; k < 3; ++k) chords.at(t + 10, {0x80 | ch, 40 + static_cast<int>(i * 7 + k * 4) % 50, 0});
  }
  chords.end(10 * count);
  return buildSmf({tempo, chords}, 480);
}

struct Job {
  std::string input;
  std::vector<std::string> args;      // after the input's name
  std::vector<std::string> outputs;   // every file the job writes
  std::vector<std::string> refusals;  // the reports allowed when it cannot finish
};

class ChordmillUnderMemoryLimits : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("chordmill-limits-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::set<std::string> files() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
  RunResult run(const Job& job, long limitKb) {
    std::vector<std::string> args = {"-c", "", gProgram, job.input};
    args.insert(args.end(), job.args.begin(), job.args.end());
    args[1] = limitKb > 0 ? "ulimit -v " + std::to_string(limitKb) + " && exec \"$0\" \"$@\"" : "exec \"$0\" \"$@\"";
    return runProgram("/bin/sh", args, dir_);
  }

  fs::path dir_;
};

TEST_F(ChordmillUnderMemoryLimits, EachRunWritesAllOrReportsAndKeepsTheFolder) {
#ifdef AMBITONE_SANITIZED
  GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#else
  const std::string midi = chordsMid();
  const std::string midiMemory = kErrorHead + "Out of memory processing midi file\n";
  const std::string accordsMemory = kErrorHead + "Out of memory converting daccords file\n";
  const std::vector<Job> jobs = {
      {"chords.mid", {}, {"chords.mid.daccords"}, {midiMemory}},
      {"chords.mid.daccords", {}, {"chords.mid.daccords.mid"}, {accordsMemory}},
      {"chords.mid", {"-clip", "3000"}, {"chords.mid.mid", "chords.mid.mid.daccords"}, {midiMemory}},
  };

  // Unlimited runs give the outputs to expect; the accords job reads the first job's file.
  writeFile(dir_ / "chords.mid", midi);
  std::map<std::string, std::string> expected;
  std::vector<std::string> expectedOut;
  for (const Job& job : jobs) {
    RunResult r = run(job, 0);
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.err, "");
    expectedOut.push_back(r.out);
    for (const std::string& name : job.outputs) {
      expected[name] = readFile(dir_ / name);
      ASSERT_FALSE(expected[name].empty()) << name;
    }
  }
  for (const std::string& name : files())
    if (name != "chords.mid") fs::remove(dir_ / name);

  // Low limits fail the read, middle ones the conversion, high ones let it finish.
  const std::vector<long> limitsKb = {60000,  80000,  90000,  100000, 110000, 115000, 120000,
                                      125000, 130000, 160000, 200000, 230000, 260000};
  for (size_t j = 0; j < jobs.size(); ++j) {
    const Job& job = jobs[j];
    if (job.input != "chords.mid") writeFile(dir_ / job.input, expected.at(job.input));
    std::string outcomes;
    int whole = 0;
    int refused = 0;
    for (long limit : limitsKb) {
      SCOPED_TRACE("ulimit -v " + std::to_string(limit) + "; chordmill " + job.input +
                   (job.args.empty() ? "" : " " + job.args[0]));
      // An old file in the place of each output: a run that cannot finish must leave it.
      for (const std::string& name : job.outputs) writeFile(dir_ / name, "old " + name);
      const std::set<std::string> before = files();
      RunResult r = run(job, limit);
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;  // a signal ends it with 128 + its number
      EXPECT_EQ(files(), before);                  // no temporary file left, nothing else made
      std::string outcome = "?";
      if (r.err.empty()) {
        outcome = "whole";
        ++whole;
        EXPECT_EQ(r.out, expectedOut[j]);
        for (const std::string& name : job.outputs)
          EXPECT_TRUE(readFile(dir_ / name) == expected.at(name)) << name << " differs from the unlimited run's";
      } else {
        for (const std::string& refusal : job.refusals)
          if (r.err == refusal + job.input + "\n") outcome = refusal.substr(kErrorHead.size(), 13);
        EXPECT_NE(outcome, "?") << r.err;
        ++refused;
        EXPECT_EQ(r.out.find("OK writing"), std::string::npos) << r.out;
        for (const std::string& name : job.outputs) EXPECT_EQ(readFile(dir_ / name), "old " + name);
      }
      outcomes += " " + std::to_string(limit / 1000) + ":" + outcome;
    }
    std::printf("chordmill %s%s, ulimit -v in MB:%s\n", job.input.c_str(),
                job.args.empty() ? "" : (" " + job.args[0] + " " + job.args[1]).c_str(), outcomes.c_str());
    // The table reaches both sides: runs that cannot finish and runs that do.
    EXPECT_GT(whole, 0);
    EXPECT_GT(refused, 0);
    for (const std::string& name : job.outputs) fs::remove(dir_ / name);
  }
#endif
}

// Limits so small that the program barely loads: from the first limit at which it starts, every
// job ends with its output, or its report, or (when not even that can be put together) a line
// that says the memory ran out; never with a signal. Coarse steps cover the whole range and fine
// ones the first few hundred KB above the limit at which the program loads.
TEST_F(ChordmillUnderMemoryLimits, TinyLimitsEndWithAReportNeverASignal) {
#ifdef AMBITONE_SANITIZED
  GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#else
  SmfTrack track;
  for (uint32_t i = 0; i < 200; ++i) track.at(10 * i, {0x90, 40 + static_cast<int>(i % 40), 90}).at(10 * i + 10, {0x80, 40 + static_cast<int>(i % 40), 0});
  track.end(2000);
  writeFile(dir_ / "tiny.mid", buildSmf({track}, 500));
  ASSERT_EQ(run({"tiny.mid", {}, {}, {}}, 0).err, "");
  fs::rename(dir_ / "tiny.mid.daccords", dir_ / "tiny.daccords");
  const std::string plain = kErrorHead + "Out of memory\n";
  const std::vector<Job> jobs = {
      {"tiny.mid", {}, {"tiny.mid.daccords"}, {kErrorHead + "Out of memory processing midi file\ntiny.mid\n"}},
      {"tiny.mid", {"-text", "1"}, {"tiny.mid.txt"}, {kErrorHead + "Out of memory processing midi file\ntiny.mid\n"}},
      {"tiny.daccords",
       {},
       {"tiny.daccords.mid"},
       {kErrorHead + "Out of memory converting daccords file\ntiny.daccords\n"}},
      {"GEN", {}, {"col0m5n4k2seed0.daccords"}, {kErrorHead + "Error writing daccords file\ncol0m5n4k2seed0.daccords\n"}},
  };
  // One run; false when the program did not load.
  const auto endsWell = [&](const Job& job, long limit) {
    SCOPED_TRACE("ulimit -v " + std::to_string(limit) + "; chordmill " + job.input +
                 (job.args.empty() ? "" : " " + job.args[0]));
    for (const std::string& name : job.outputs) fs::remove(dir_ / name);
    const RunResult r = run(job, limit);
    // The dynamic loader's own failure, before the program runs, is not the program's.
    if (r.exitCode == 127 && r.out.empty()) return false;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    if (r.err.empty()) return true;
    EXPECT_TRUE(r.err == job.refusals[0] || r.err == plain) << r.err;
    for (const std::string& name : job.outputs) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    return true;
  };
  for (const Job& job : jobs) {
    long firstLoaded = 0;
    for (long limit = 4000; limit <= 20000; limit += 250)
      if (endsWell(job, limit) && firstLoaded == 0) firstLoaded = limit;
    ASSERT_GT(firstLoaded, 0) << job.input;
    // Just above the loader's limit the runtime may get no memory to throw with, nor the program
    // its reserve: 2 KB steps from there over the next 300 KB.
    long loader = 0;
    for (long limit = firstLoaded - 250; loader == 0 || limit <= loader + 300; limit += 2)
      if (endsWell(job, limit) && loader == 0) loader = limit;
  }
#endif
}

}  // namespace
