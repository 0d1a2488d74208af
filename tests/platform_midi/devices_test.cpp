// The log output and the script input, through the public device functions.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/midi/midi_devices.h"

#include "tests/support/address_space.h"
#include "tests/support/sanitized.h"

namespace {

using namespace platform::midi;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The device list is built on first use, so the environment is set before main.
struct Environment {
  // Each process gets its own folder, named after its process id, so two runs of this binary at
  // the same time never share a log or a script file.
  fs::path dir = fs::temp_directory_path() / ("platform_midi_" + std::to_string(::getpid()));
  fs::path log = dir / "log.txt";
  fs::path script = dir / "script.txt";
  Environment() {
    fs::create_directories(dir);
    setenv("AMBITONE_SYNTH", "off", 1);
    // The log output writes its lines to this file, and the script input reads this one. The tests
    // delete or rewrite them before each case, so nothing left over from an earlier case is read.
    setenv("AMBITONE_MIDI_LOG", log.c_str(), 1);
    setenv("AMBITONE_MIDI_SCRIPT", script.c_str(), 1);
    unsetenv("AMBITONE_SYNTH_WAV");
  }
  ~Environment() { fs::remove_all(dir); }
};
// This is a global, so it is built before main and before any test touches a device. It is
// destroyed after all tests have run, and its folder goes with it.
Environment env;

// The file is read afresh on each call. When the log does not exist the stream fails at once and
// the result is empty.
std::vector<std::string> logLines() {
  std::ifstream in(env.log);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The bytes of a log line, without its timestamp.
std::string bytesOf(const std::string& line) { return line.size() > 9 ? line.substr(9) : std::string(); }

// The file is truncated so that a shorter script keeps no tail from the one before. It is binary
// so the text reaches the file byte for byte.
void writeScript(const std::string& text) {
  std::ofstream out(env.script, std::ios::binary | std::ios::trunc);
  out << text;
}

// The log output and the script input are last in their lists. An index one past the end, or -1,
// gives an empty name rather than failing.
TEST(MidiDevicesTest, TheTestDevicesComeLast) {
  ASSERT_GE(outputCount(), 1);
  EXPECT_EQ(outputName(outputCount() - 1), u"Ambitone MIDI Log");
  EXPECT_EQ(outputName(0), outputName(0));
  EXPECT_EQ(outputName(outputCount()), u"");
  ASSERT_GE(inputCount(), 1);
  EXPECT_EQ(inputName(inputCount() - 1), u"Ambitone MIDI Script");
  EXPECT_EQ(inputName(-1), u"");
}

// The length counts the status byte too. For example, 0xC5 (program change) carries one data byte,
// so its length is 2. A result of 0 means the byte cannot start a short message: a data byte below
// 0x80, 0xF0 and 0xF7 of system exclusive, or 0xF4.
TEST(MidiDevicesTest, ShortMessageLengths) {
  const struct {
    std::uint8_t status;
    int length;
  } cases[] = {{0x00, 0}, {0x7F, 0}, {0x80, 3}, {0x9F, 3}, {0xB0, 3}, {0xC5, 2}, {0xD0, 2}, {0xE0, 3}, {0xF0, 0},
               {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF4, 0}, {0xF6, 1}, {0xF7, 0}, {0xF8, 1}, {0xFE, 1}};
  for (auto c : cases) EXPECT_EQ(shortMessageLength(c.status), c.length) << int(c.status);
}

// A message is packed with the status in its lowest byte. So 0x643C90 is logged as "90 3C 64", and
// any byte past the status's length is dropped, as with 0xFF1418C3.
TEST(MidiDevicesTest, TheLogRecordsExactlyTheBytesOfEachMessage) {
  fs::remove(env.log);
  OutputHandle h = kNoHandle;
  ASSERT_TRUE(openOutput(outputCount() - 1, h));
  EXPECT_TRUE(sendShortMessage(h, 0x643C90));    // note-on
  EXPECT_TRUE(sendShortMessage(h, 0x7F0AB0));    // pan
  EXPECT_TRUE(sendShortMessage(h, 0xFF1418C3));  // program change: the third byte is not sent
  EXPECT_TRUE(sendShortMessage(h, 0x0000FE));    // active sensing: one byte
  EXPECT_TRUE(sendShortMessage(h, 0x00003C80));  // note-off, velocity 0
  // Refused whole: a data byte above 0x7F, a data byte as status, system exclusive.
  EXPECT_FALSE(sendShortMessage(h, 0x803C90));
  EXPECT_FALSE(sendShortMessage(h, 0x00643C));
  EXPECT_FALSE(sendShortMessage(h, 0x0000F0));
  // It succeeds but adds no line, since the log holds only the five accepted messages.
  std::uint16_t patches[128] = {};
  EXPECT_TRUE(cachePatches(h, 0, patches));
  EXPECT_TRUE(closeOutput(h));
  // After closeOutput the handle is stale, so sending on it and closing it a second time both
  // fail.
  EXPECT_FALSE(sendShortMessage(h, 0x643C90)) << "closed";
  EXPECT_FALSE(closeOutput(h));

  const std::vector<std::string> lines = logLines();
  std::vector<std::string> bytes;
  for (const auto& l : lines) bytes.push_back(bytesOf(l));
  EXPECT_EQ(bytes, (std::vector<std::string>{"90 3C 64", "B0 0A 7F", "C3 18", "FE", "80 3C 00"}));
  ASSERT_FALSE(lines.empty());
  // Each line begins with a timestamp of eight digit-or-space characters and one separator. That
  // is why bytesOf skips the first 9 characters.
  EXPECT_EQ(lines[0].substr(0, 8).find_first_not_of(" 0123456789"), std::string::npos) << lines[0];
}

TEST(MidiDevicesTest, ResetSilencesAll16ChannelsAndDefaultIsDeviceZero) {
  fs::remove(env.log);
  OutputHandle h = kNoHandle;
  // A failed open leaves the handle at kNoHandle.
  EXPECT_FALSE(openOutput(outputCount(), h));
  EXPECT_EQ(h, kNoHandle);
  ASSERT_TRUE(openOutput(-1, h)) << "-1 is the default output";
  EXPECT_TRUE(resetOutput(h));
  EXPECT_TRUE(closeOutput(h));
  // The default output is device 0. It is the log only when the log is the sole output, so the
  // bytes are checked only then.
  if (outputCount() != 1) GTEST_SKIP() << "device 0 is not the log here";
  const auto lines = logLines();
  // Reset writes two controller messages on each of the 16 channels, giving 32 lines: controller
  // 0x40 set to 0, then 0x7B. Channel 10, for example, gives "BA 40 00" and then "BA 7B 00".
  ASSERT_EQ(lines.size(), 32u);
  for (int ch = 0; ch < 16; ++ch) {
    char sustain[16], notes[16];
    std::snprintf(sustain, sizeof sustain, "B%X 40 00", ch);
    std::snprintf(notes, sizeof notes, "B%X 7B 00", ch);
    EXPECT_EQ(bytesOf(lines[2 * ch]), sustain);
    EXPECT_EQ(bytesOf(lines[2 * ch + 1]), notes);
  }
}

TEST(MidiDevicesTest, MessagesFromSeveralThreadsAreNeverInterleaved) {
  fs::remove(env.log);
  OutputHandle h = kNoHandle;
  ASSERT_TRUE(openOutput(outputCount() - 1, h));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([h, t] {
      for (int i = 0; i < 200; ++i)
        sendShortMessage(h, 0x90u | t | (static_cast<std::uint32_t>(i % 128) << 8) | (1u << 16));
    });
  }
  for (auto& t : threads) t.join();
  closeOutput(h);
  const auto lines = logLines();
  // 4 threads times 200 messages makes 800 lines. A missing or merged line shows up here, and a
  // line torn by a second writer fails the sscanf below.
  ASSERT_EQ(lines.size(), 800u);
  int next[4] = {};
  for (const auto& l : lines) {
    unsigned status = 0, note = 0, velocity = 0;
    ASSERT_EQ(std::sscanf(bytesOf(l).c_str(), "%X %X %X", &status, &note, &velocity), 3) << l;
    const int t = status & 0x0F;
    // Each channel's notes must read 0, 1, 2, ... in order, so every thread's messages were logged
    // in the order that thread sent them.
    EXPECT_EQ(note, static_cast<unsigned>(next[t]++ % 128)) << "each thread's messages in call order";
  }
}

// It records each callback's message and time. `inside` and `overlapped` catch callbacks that run
// at the same time, and `afterClose` catches one that runs after `closed` is set. When `tryClose`
// is set, the next callback tries closeInput on its own handle. `closeFromCallback` then goes from
// -1 (not tried) to 0 (refused) or 1 (closed).
struct Received {
  std::mutex mutex;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> got;  // message, ms
  std::atomic<bool> closed{false};
  std::atomic<bool> afterClose{false};
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  InputHandle handle = kNoHandle;
  std::atomic<bool> tryClose{false};
  std::atomic<int> closeFromCallback{-1};
  static void callback(std::uint32_t message, std::uint32_t ms, void* context) {
    auto* r = static_cast<Received*>(context);
    // `inside` is raised on entry and lowered on exit. A nonzero value on entry means another
    // callback is still inside.
    if (r->inside++ != 0) r->overlapped = true;
    if (r->closed) r->afterClose = true;
    // exchange lets only one callback take up the close attempt, even if several see the flag.
    if (r->tryClose.exchange(false)) r->closeFromCallback = closeInput(r->handle) ? 1 : 0;
    {
      std::lock_guard<std::mutex> lock(r->mutex);
      r->got.push_back({message, ms});
    }
    --r->inside;
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return got.size();
  }
};

// The waits below return once what they wait for has come; their bound only
// ends a run whose device never delivers, however busy the machine.
constexpr auto kPatience = 10s;

// It polls every 2 ms and returns false only when kPatience runs out first.
bool waitFor(Received& r, std::size_t n) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (r.count() < n && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
  return r.count() >= n;
}

TEST(MidiDevicesTest, TheScriptPlaysInOrderAndOnTimeOnceStarted) {
  // Lines starting with # are ignored, and so is text after #. "3E 64" reuses the status 90 before
  // it, giving 0x643E90. The sleeps put the four messages at 0, 100, 150 and 150 ms.
  writeScript("# played by the test\n90 3C 64\nsleep 100\n3E 64   # running status\nsleep 50\nF8\n80 3C 00\n");
  Received r;
  const int device = inputCount() - 1;
  ASSERT_TRUE(openInput(device, Received::callback, &r, r.handle));
  InputHandle second = kNoHandle;
  EXPECT_FALSE(openInput(device, Received::callback, &r, second)) << "an input opens once";
  // The input is open but not started, so the script must not play yet.
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(r.count(), 0u) << "nothing before start";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(startInput(r.handle));
  ASSERT_TRUE(waitFor(r, 4));
  const auto took = std::chrono::steady_clock::now() - started;
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  EXPECT_TRUE(closeInput(r.handle));
  const std::vector<std::uint32_t> expected = {0x643C90, 0x643E90, 0xF8, 0x3C80};
  ASSERT_EQ(r.got.size(), expected.size());
  const std::uint32_t due[] = {0, 100, 150, 150};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.got[i].first, expected[i]) << i;
    // The time passed to the callback is in milliseconds from startInput, so it can be checked
    // against the due times above.
    EXPECT_GE(r.got[i].second + 2, due[i]) << i;  // never early (2 ms of clock granularity)
    // Counted from the start: no later than the test saw it, however late the machine ran the device.
    EXPECT_LE(r.got[i].second, tookMs + 2) << i;
  }
  EXPECT_GE(took, 140ms);
}

// 20000 lines with 1 ms of sleep between messages last at least 20 s, far longer than this test
// runs.
TEST(MidiDevicesTest, StopHoldsMessagesBackAndCloseFromTheCallbackIsRefused) {
  std::string text;
  // Longer than any wait here, so messages are still to come whenever the test gets to its steps.
  for (int i = 0; i < 20000; ++i) text += "B0 07 40\nsleep 1\n";
  writeScript(text);
  Received r;
  ASSERT_TRUE(openInput(inputCount() - 1, Received::callback, &r, r.handle));
  ASSERT_TRUE(startInput(r.handle));
  ASSERT_TRUE(waitFor(r, 5));
  r.tryClose = true;
  // Wait for the callback that takes up the close attempt itself: on a busy machine more than
  // enough messages may have arrived already when the flag is set.
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (r.closeFromCallback == -1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
  // A close attempted from inside a callback returns false, and the input keeps delivering.
  EXPECT_EQ(r.closeFromCallback, 0) << "closing from the callback's own thread is refused";
  ASSERT_TRUE(stopInput(r.handle));
  const std::size_t atStop = r.count();
  // The input is stopped, not closed, so it must still start again below.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(r.count(), atStop) << "no callback after stop";
  ASSERT_TRUE(startInput(r.handle));
  ASSERT_TRUE(waitFor(r, atStop + 5));
  ASSERT_TRUE(closeInput(r.handle));
  // This is set only after closeInput has returned, so any callback that sees it ran too late.
  r.closed = true;
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(r.afterClose) << "a callback ran after close returned";
  EXPECT_FALSE(r.overlapped);
  // A closed handle cannot be started.
  EXPECT_FALSE(startInput(r.handle));
}

TEST(MidiDevicesTest, NoCallbackAfterCloseEvenInTheMiddleOfABurst) {
  std::string text;
  // There is no sleep, so the messages come back to back. The close always lands during delivery.
  for (int i = 0; i < 5000; ++i) text += "90 40 40\n";
  writeScript(text);
  for (int round = 0; round < 20; ++round) {
    Received r;
    ASSERT_TRUE(openInput(inputCount() - 1, Received::callback, &r, r.handle));
    ASSERT_TRUE(startInput(r.handle));
    // The wait before the close grows by 200 µs each round, from 0 to 3.8 ms, so the close lands
    // at a different point of the burst each time.
    std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
    ASSERT_TRUE(closeInput(r.handle));
    r.closed = true;
    std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(r.afterClose) << round;
  }
}

// The address space of the process limited to what it uses now and a little
// more: too little for the stack of a new thread. New threads get stacks of a
// size of their own, so none of the stacks kept from ended threads fits them.
class NoRoomForAThread {
 public:
  NoRoomForAThread() {
    pthread_getattr_default_np(&oldAttributes_);
    pthread_attr_t attributes;
    pthread_getattr_default_np(&attributes);
    // 24 MiB is the default stack size for new threads, far more than the 1 MiB of headroom
    // allowed below. It is set before the limit, so the limit applies to the larger stacks.
    pthread_attr_setstacksize(&attributes, std::size_t{24} << 20);
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
    getrlimit(RLIMIT_AS, &old_);
    rlimit limit = old_;
    limit.rlim_cur = static_cast<rlim_t>(mappedBytes()) + (rlim_t{1} << 20);
    // The limit is what the process has mapped now plus 1 MiB. Only the soft limit is lowered, so
    // the destructor can raise it again.
    setrlimit(RLIMIT_AS, &limit);
  }
  ~NoRoomForAThread() {
    // The limit is restored before the thread attributes, the reverse of the order in which they
    // were changed.
    setrlimit(RLIMIT_AS, &old_);
    pthread_setattr_default_np(&oldAttributes_);
    // This frees the attributes object that pthread_getattr_default_np filled in.
    pthread_attr_destroy(&oldAttributes_);
  }

 private:
  rlimit old_{};
  pthread_attr_t oldAttributes_;
};

TEST(MidiDevicesTest, AnInputWhoseThreadCannotStartStaysStoppedUntilAStartSucceeds) {
#ifdef AMBITONE_SANITIZED
  GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#else
  writeScript("90 3C 64\n");
  Received r;
  ASSERT_TRUE(openInput(inputCount() - 1, Received::callback, &r, r.handle));
  // It starts as true, so the check below fails unless startInput really returned false.
  bool started = true;
  {
    // The scope ends the limit before the next startInput, which must then succeed.
    NoRoomForAThread limit;
    started = startInput(r.handle);
  }
  EXPECT_FALSE(started);
  std::this_thread::sleep_for(30ms);
  // After the failed start the input delivers nothing: it stays stopped.
  EXPECT_EQ(r.count(), 0u);
  ASSERT_TRUE(startInput(r.handle));
  EXPECT_TRUE(waitFor(r, 1));
  EXPECT_TRUE(closeInput(r.handle));
  ASSERT_EQ(r.got.size(), 1u);
  EXPECT_EQ(r.got[0].first, 0x643C90u);
#endif
}

TEST(MidiDevicesTest, AMissingScriptCannotBeOpened) {
  fs::remove(env.script);
  Received r;
  // With the script file deleted, opening fails. Index inputCount() is past the last input and
  // fails too.
  EXPECT_FALSE(openInput(inputCount() - 1, Received::callback, &r, r.handle));
  EXPECT_FALSE(openInput(inputCount(), Received::callback, &r, r.handle));
  writeScript("");
  // The script now exists but is empty, and a null callback is refused.
  EXPECT_FALSE(openInput(inputCount() - 1, nullptr, &r, r.handle));
}

}  // namespace
