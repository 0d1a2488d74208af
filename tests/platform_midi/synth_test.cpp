// The built-in synth rendered to WAV: a note panned hard to one side has its
// energy in that ear only. sox is the referee.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/midi/midi_devices.h"
#include "tests/support/address_space.h"
#include "tests/support/sanitized.h"

namespace {

using namespace platform::midi;
namespace fs = std::filesystem;

struct Environment {
  fs::path dir = fs::temp_directory_path() / ("platform_synth_" + std::to_string(::getpid()));
  fs::path wav = dir / "synth.wav";
  Environment() {
    fs::create_directories(dir);
    unsetenv("AMBITONE_SYNTH");
    unsetenv("AMBITONE_SOUNDFONT");
    unsetenv("AMBITONE_MIDI_LOG");
    setenv("AMBITONE_SYNTH_WAV", wav.c_str(), 1);
  }
  ~Environment() { fs::remove_all(dir); }
};
Environment env;

// The RMS level in dB of one channel (1 left, 2 right), from sox's stats.
double rmsDb(const fs::path& wav, int channel) {
  const std::string command = "sox '" + wav.string() + "' -n remix " + std::to_string(channel) + " stats 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return 1e9;
  char line[256];
  double db = 1e9;
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    if (s.rfind("RMS lev dB", 0) == 0) {
      const std::string value = s.substr(10);
      db = value.find("-inf") != std::string::npos ? -1000.0 : std::atof(value.c_str());
    }
  }
  pclose(p);
  return db;
}

void renderNote(int pan) {
  OutputHandle h = kNoHandle;
  ASSERT_TRUE(openOutput(0, h));
  sendShortMessage(h, 0x000AB0 | (static_cast<std::uint32_t>(pan) << 16));  // controller 10
  sendShortMessage(h, 0x643C90);                                             // middle C
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  sendShortMessage(h, 0x003C90);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(closeOutput(h));
}

// The synth opened with little address space to spare, in steps over all it takes: the open
// succeeds or fails, and the process goes on either way, never ending on a signal. It runs first,
// before a synth of this process has left its memory to the allocator.
TEST(SynthTest, OpeningWithTooLittleMemoryFailsTheOpen) {
#ifdef AMBITONE_SANITIZED
  GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#else
  constexpr long kStep = 256 << 10;
  int opened = 0, refused = 0;
  for (long spare = 0; spare <= 40L << 20; spare += kStep) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(30);
      std::FILE* quiet = std::freopen("/dev/null", "w", stderr);  // the synth library's complaints
      (void)quiet;
      const std::uint64_t mapped = mappedBytes();
      rlimit tight{};
      getrlimit(RLIMIT_AS, &tight);
      tight.rlim_cur = static_cast<rlim_t>(mapped + spare);
      if (mapped == 0 || setrlimit(RLIMIT_AS, &tight) != 0) _exit(8);
      OutputHandle h = kNoHandle;
      if (!openOutput(0, h)) _exit(1);
      sendShortMessage(h, 0x643C90);
      _exit(closeOutput(h) ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << spare << " bytes to spare: signal " << WTERMSIG(status);
    ASSERT_NE(WEXITSTATUS(status), 8);
    ASSERT_NE(WEXITSTATUS(status), 2) << spare << " bytes to spare";
    (WEXITSTATUS(status) == 0 ? opened : refused) += 1;
  }
  EXPECT_GT(refused, 0) << "the smallest room is too little for the synth";
  EXPECT_GT(opened, 0) << "the largest room is enough for the synth";
#endif
}

TEST(SynthTest, OutputZeroIsTheSynth) {
  ASSERT_GE(outputCount(), 1);
  EXPECT_EQ(outputName(0), u"Ambitone GM Synth");
}

TEST(SynthTest, HardPanKeepsTheNoteInOneEar) {
  if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const struct {
    int pan;
    int loud, quiet;  // channels
  } cases[] = {{0, 1, 2}, {127, 2, 1}};
  for (auto c : cases) {
    renderNote(c.pan);
    ASSERT_GT(fs::file_size(env.wav), 44u + 4u * 44100u * 4u / 10u) << "about half a second of audio";
    const double loud = rmsDb(env.wav, c.loud);
    const double quiet = rmsDb(env.wav, c.quiet);
    EXPECT_GT(loud, -60.0) << "pan " << c.pan << ": the note is heard";
    EXPECT_GT(loud - quiet, 30.0) << "pan " << c.pan << ": loud " << loud << " dB, quiet " << quiet << " dB";
    std::printf("pan %d: %.1f dB in the near ear, %.1f dB in the far ear\n", c.pan, loud, quiet);
  }
}

}  // namespace
