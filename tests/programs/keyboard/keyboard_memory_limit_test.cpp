// The keyboard program under a table of address-space limits, with notes from
// the script input and then a press of the accord key: from the lowest limit
// at which the program itself gets to run, every run ends with exit code 0 and
// no signal, and with its normal output, or without the input that could not
// be started, or with the report that the memory ran out.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef KEYBOARD_EXE
#error "KEYBOARD_EXE names the program under test"
#endif

#include "tests/programs/keyboard/run_order.h"
#include "tests/support/sanitized.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The messages of the log ("      12 90 3C 64"), one a line, without their times.
std::string messagesOf(const std::string& log) {
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line)) {
    const std::size_t time = line.find_first_not_of(' ');
    const std::size_t bytes = time == std::string::npos ? std::string::npos : line.find(' ', time);
    out += (bytes == std::string::npos ? std::string() : line.substr(bytes + 1)) + "\n";
  }
  return out;
}

const std::string kOutOfMemory = "Ambitone Keyboard: Out of memory\n";
const std::string kOutOfMemoryBox = "MBox: Out of memory\n";
const std::string kInputBox = "MBox: Невозможно открыть устройство ввода\n";

namespace runs = keyboard_runs;

// The script input plays between its marks once the output is open and its
// program changes sent; the dialog's mark follows, and then the press.
const std::string kMidiScript =
    "sleep 100\n" + runs::inputMark(1) + "\n90 3C 64\n90 40 64\n80 3C 40\n90 40 00\n" + runs::inputMark(2) + "\n";
const std::string kUiScript = std::string("wait 400\n") + runs::kDialogMark + "key down Insert\nkey up Insert\n";
const std::vector<std::string> kMarks = {"C0 14", "C1 14", "C2 14", runs::inputMark(1), runs::inputMark(2),
                                         "C0 14", "C1 14", "C2 14"};

struct RunResult {
  int exitCode = -1;  // -1 when it did not exit
  int signal = 0;
  std::string err, log, dump;
};

class KeyboardUnderMemoryLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("keyboard-limits-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // One run in the folder under `limitKb` of address space (0: none), with
  // the script input or without any input, the scripts stretched `stretch` times.
  RunResult run(long limitKb, bool withInput, int stretch = 1) {
    fs::remove(dir_ / "log.txt");
    fs::remove(dir_ / "dump.txt");
    std::ofstream(dir_ / "ui.txt") << runs::stretched(kUiScript, stretch);
    std::ofstream(dir_ / "midi.txt") << runs::stretched(kMidiScript, stretch);
    std::vector<std::string> env = {
        "AMBITONE_UI=headless", "AMBITONE_SYNTH=off", "AMBITONE_UI_SCRIPT=" + (dir_ / "ui.txt").string(),
        "AMBITONE_UI_DUMP=" + (dir_ / "dump.txt").string(), "AMBITONE_MIDI_LOG=" + (dir_ / "log.txt").string()};
    if (withInput) env.push_back("AMBITONE_MIDI_SCRIPT=" + (dir_ / "midi.txt").string());
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    RunResult r;
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      if (::chdir(dir_.c_str()) != 0 || std::freopen("stderr.txt", "w", stderr) == nullptr) ::_exit(126);
      if (limitKb > 0) {
        const rlimit limit = {static_cast<rlim_t>(limitKb) * 1024, static_cast<rlim_t>(limitKb) * 1024};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
      }
      char* argv[] = {const_cast<char*>(KEYBOARD_EXE), nullptr};
      ::execve(KEYBOARD_EXE, argv, envp.data());
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20 * stretch);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end under ulimit -v " << limitKb;
        return r;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.err = readFile(dir_ / "stderr.txt");
    r.log = messagesOf(readFile(dir_ / "log.txt"));
    r.dump = readFile(dir_ / "dump.txt");
    return r;
  }

  // A run with the script input whose marks came in order (see run_order.h).
  // A run that failed or told of anything but `cleanErr` is taken as it is:
  // it is judged by its report.
  RunResult runInOrder(long limitKb, const std::string& cleanErr) {
    return runs::runInOrder([&](int stretch) { return run(limitKb, true, stretch); },
                            [&](const RunResult& r) {
                              return r.exitCode != 0 || r.signal != 0 || r.err != cleanErr ||
                                     runs::marksInOrder(runs::split(r.log, "\n"), kMarks);
                            });
  }

  fs::path dir_;
};

// The dynamic loader's refusal and the abort of a library's own start-up,
// before the program runs, are not the program's.
bool startedProgram(const RunResult& r) {
  if (r.exitCode == 127) return false;
  return !(r.signal == SIGABRT && r.err.rfind("GLib", 0) == 0);
}

// The dump without the line of the input list, which names the script input
// whether or not it could be started.
std::string withoutInputList(const std::string& dump) {
  std::istringstream in(dump);
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("0 1002 ", 0) != 0) out += line + "\n";
  return out;
}

// "whole", "no input" or "memory"; "?" for any other outcome.
std::string outcomeOf(const RunResult& r, const RunResult& whole, const RunResult& withoutInput) {
  if (r.exitCode != 0 || r.signal != 0) return "?";
  if (r.err == whole.err && r.log == whole.log && r.dump == whole.dump) return "whole";
  if (r.err == withoutInput.err && r.log == withoutInput.log &&
      withoutInputList(r.dump) == withoutInputList(withoutInput.dump))
    return "no input";
  // The report, after the input's box when that failed first; the box of the
  // report itself when it could be shown.
  std::string rest = r.err;
  if (rest.rfind(kInputBox, 0) == 0) rest = rest.substr(kInputBox.size());
  if (rest == kOutOfMemory || rest == kOutOfMemory + kOutOfMemoryBox) return "memory";
  return "?";
}

TEST_F(KeyboardUnderMemoryLimits, EachRunEndsWithItsOutputOrAReportNeverASignal) {
#ifdef AMBITONE_SANITIZED
  GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#else
  const RunResult whole = runInOrder(0, "");
  ASSERT_EQ(whole.exitCode, 0);
  ASSERT_EQ(whole.err, "");
  // The script's first note and its note-off sound between its marks.
  const std::size_t from = whole.log.find(runs::inputMark(1)), to = whole.log.find(runs::inputMark(2));
  ASSERT_LT(from, to) << whole.log;
  const std::string played = whole.log.substr(from, to - from);
  ASSERT_NE(played.find("90 3C 64"), std::string::npos) << whole.log;
  ASSERT_NE(played.find("90 3C 00"), std::string::npos) << whole.log;
  const RunResult withoutInput = run(0, false);
  ASSERT_EQ(withoutInput.err, kInputBox);
  ASSERT_NE(withoutInput.log, whole.log);

  // The lowest limit at which the program starts, found in coarse steps.
  long first = 0;
  for (long limit = 16384; limit <= 262144 && first == 0; limit += 256)
    if (startedProgram(run(limit, true))) first = limit;
  ASSERT_GT(first, 0) << "the program never started";
  // Fine steps over the first few hundred KB above it, coarse ones for some
  // MB more (where a new thread may find no room for its stack), then plenty.
  std::vector<long> limits;
  for (long limit = first - 256; limit < first + 512; limit += 8) limits.push_back(limit);
  for (long limit = first + 512; limit < first + 12288; limit += 1024) limits.push_back(limit);
  limits.push_back(first + 65536);

  std::string outcomes;
  int started = 0, wholeRuns = 0;
  for (long limit : limits) {
    SCOPED_TRACE("ulimit -v " + std::to_string(limit));
    const RunResult r = runInOrder(limit, whole.err);
    if (started == 0 && !startedProgram(r)) continue;
    ++started;
    const std::string outcome = outcomeOf(r, whole, withoutInput);
    EXPECT_NE(outcome, "?") << "exit " << r.exitCode << ", signal " << r.signal << "\n" << r.err;
    if (outcome == "whole") ++wholeRuns;
    if (outcomes.empty() || outcomes.substr(outcomes.rfind(':') + 1) != outcome)
      outcomes += " " + std::to_string(limit) + ":" + outcome;
  }
  std::printf("keyboard, ulimit -v in KB from which each outcome holds:%s\n", outcomes.c_str());
  EXPECT_GT(started, 0);
  EXPECT_GT(wholeRuns, 0);
#endif
}

// A weight file too large for the memory fails the start after the dialog
// layer could still be reached: the report and its message box, nothing else.
TEST_F(KeyboardUnderMemoryLimits, AStartThatRunsOutOfMemoryIsReportedInABox) {
#ifdef AMBITONE_SANITIZED
  GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#else
  // 64 MB of zero bytes, read whole at start (as an empty text); sparse, so no disk is used.
  { std::ofstream(dir_ / "drfile.txt"); }
  fs::resize_file(dir_ / "drfile.txt", std::uintmax_t{64} << 20);
  const RunResult whole = run(0, false);
  ASSERT_EQ(whole.exitCode, 0);
  ASSERT_EQ(whole.err, kInputBox);
  int wholeRuns = 0, reports = 0;
  for (long limit : {60000L, 80000L, 100000L, 140000L, 250000L}) {
    SCOPED_TRACE("ulimit -v " + std::to_string(limit));
    const RunResult r = run(limit, false);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.signal, 0);
    if (r.err == kInputBox) {
      ++wholeRuns;
      EXPECT_EQ(r.log, whole.log);
      EXPECT_EQ(r.dump, whole.dump);
    } else {
      ++reports;
      EXPECT_EQ(r.err, kOutOfMemory + kOutOfMemoryBox);
      EXPECT_EQ(r.dump, "");
    }
  }
  EXPECT_GT(wholeRuns, 0);
  EXPECT_GT(reports, 0);
#endif
}

}  // namespace
