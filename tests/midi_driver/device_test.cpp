// The device driver against the platform's log output and script input, with a clock the
// test sets and ticks fired by hand; once with the real timer thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "midi/driver/midi_driver_win32.h"
#include "midi/driver/midi_manager.h"
#include "midi/driver/midi_notifier_win32.h"
#include "midi/midi_multitrack.h"
#include "midi/midi_sequencer.h"
#include "platform/core/clock.h"
#include "platform/midi/midi_devices.h"
#include "platform/ui/message_loop.h"

using tonvera::MIDIDriverWin32;
using tonvera::MIDITimedDataMsg;

namespace {

// The clock the platform layer reads: set by the tests, or the real one.
std::atomic<uint32_t> g_fake_ms{1000};
// When true, TestMilliseconds passes through to the saved system source; SetUp puts it back to
// false before every test, and only RealTimerPlaysASequence sets it.
std::atomic<bool> g_real_clock{false};
// Holds the system time source captured before the test source is installed, so TestMilliseconds
// can read real time without calling itself.
platform::TimeSource g_system;

uint32_t TestMilliseconds() { return g_real_clock ? g_system.milliseconds() : g_fake_ms.load(); }

// All names share one directory that mkdtemp creates on the first call, because the static
// initializer runs once; if mkdtemp fails, the files go straight into /tmp.
std::string TempPath(const char* name) {
  static std::string dir = [] {
    char tmpl[] = "/tmp/ambitone-devices-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir + "/" + name;
}

// The device list is built on first use: the test devices are chosen before any test runs.
const bool g_setup = [] {
  setenv("AMBITONE_SYNTH", "off", 1);
  setenv("AMBITONE_UI", "headless", 1);
  setenv("AMBITONE_MIDI_LOG", TempPath("log.txt").c_str(), 1);
  setenv("AMBITONE_MIDI_SCRIPT", TempPath("script.txt").c_str(), 1);
  // The script sends three messages with a 5 ms pause. The second has no status byte and arrives
  // as 90 3E 50 by running status, as InputArrivesStampedAndGoesThru expects.
  std::ofstream(TempPath("script.txt")) << "90 3C 64\nsleep 5\n3E 50\nB1 07 50\n";
  g_system = platform::systemTimeSource();
  // Copies the system source and replaces only its millisecond function, so every other field the
  // platform reads stays real.
  platform::TimeSource t = g_system;
  t.milliseconds = &TestMilliseconds;
  platform::installTimeSource(t);
  return true;
}();

// Removes the test devices' files when the program ends.
struct RemoveFiles {
  // The directory is removed last, since removal only succeeds once the two files are gone.
  ~RemoveFiles() {
    std::remove(TempPath("log.txt").c_str());
    std::remove(TempPath("script.txt").c_str());
    std::remove(TempPath("").c_str());
  }
} g_remove_files;

// Returns the index of the first output with exactly this name, or -1; SetUp asserts that the test
// devices were found.
int FindOutput(const std::u16string& name) {
  for (int i = 0; i < platform::midi::outputCount(); ++i) {
    if (platform::midi::outputName(i) == name) return i;
  }
  return -1;
}

int FindInput(const std::u16string& name) {
  for (int i = 0; i < platform::midi::inputCount(); ++i) {
    if (platform::midi::inputName(i) == name) return i;
  }
  return -1;
}

std::string ReadLog() {
  std::ifstream in(TempPath("log.txt"));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The truncating open empties the log, and the temporary stream closes at the end of the
// statement, so each test reads only its own output.
void ClearLog() { std::ofstream(TempPath("log.txt"), std::ios::trunc); }

// Sets the raw bytes with no checks, so tests can build invalid data bytes such as 0xC8.
MIDITimedDataMsg Short(int status, int b1, int b2) {
  MIDITimedDataMsg m;
  m.status = static_cast<uint8_t>(status);
  m.byte1 = static_cast<uint8_t>(b1);
  m.byte2 = static_cast<uint8_t>(b2);
  return m;
}

class DeviceDriver : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_setup);
    g_real_clock = false;
    g_fake_ms = 1000;
    ClearLog();
    log_device = FindOutput(u"Ambitone MIDI Log");
    script_device = FindInput(u"Ambitone MIDI Script");
    ASSERT_GE(log_device, 0);
    ASSERT_GE(script_device, 0);
  }
  int log_device = -1;
  int script_device = -1;
};

TEST_F(DeviceDriver, SendsChannelMessagesAndDropsTheRest) {
  MIDIDriverWin32 d(16);
  ASSERT_TRUE(d.OpenOutputDevice(log_device));
  // A second open while already open returns true and keeps the first device, as the log still
  // receives everything.
  EXPECT_TRUE(d.OpenOutputDevice(log_device + 1));  // already open: nothing changes
  MIDITimedDataMsg m = Short(0x90, 0x3C, 0x64);
  d.OutputMessage(m);
  m.SetTempo(500000);
  d.OutputMessage(m);  // meta: removed without a device call
  m.SetSystemMessage(0xF0);
  d.OutputMessage(m);  // system exclusive: likewise
  m = Short(0x91, 0x40, 0xC8);
  d.OutputMessage(m);  // a data byte above 0x7F can never go out: dropped
  m.SetBeatMarker();
  d.OutputMessage(m);
  m = Short(0xC2, 0x05, 0x99);  // the unused second byte does not matter
  d.OutputMessage(m);
  // The clock moves before each tick. The log's time column counts from when the output opened at
  // 1000, giving 12 here and 20 below.
  g_fake_ms = 1012;
  d.TimeTick(1012);
  EXPECT_FALSE(d.OutputQueue()->CanGet());
  g_fake_ms = 1020;
  // For channel 0 the log expects the sounding 3C ended by a velocity-0 note-on, then controller
  // 0x40 (sustain) and 0x7B (all notes off) set to 0.
  d.AllNotesOff(0);
  d.TimeTick(1020);
  EXPECT_EQ(ReadLog(),
            "      12 90 3C 64\n"
            "      12 C2 05\n"
            "      20 90 3C 00\n"
            "      20 B0 40 00\n"
            "      20 B0 7B 00\n");
}

TEST_F(DeviceDriver, ClosedOutputKeepsMessagesUntilTheQueuesAreReset) {
  MIDIDriverWin32 d(4);
  EXPECT_FALSE(d.OpenOutputDevice(platform::midi::outputCount() + 5));
  EXPECT_FALSE(d.IsOutputOpen());
  MIDITimedDataMsg m = Short(0x90, 0x3C, 0x64);
  for (int i = 0; i < 3; ++i) d.OutputMessage(m);
  // With no device open, the tick sends nothing. The messages stay queued, so CanOutputMessage
  // stays false until ResetQueues empties them.
  d.TimeTick(0);
  EXPECT_FALSE(d.CanOutputMessage());  // nothing could go out
  d.ResetQueues();
  EXPECT_TRUE(d.CanOutputMessage());

  // Closing the output empties the queues: nothing queued reaches the next device.
  ASSERT_TRUE(d.OpenOutputDevice(log_device));
  d.OutputMessage(m);
  d.CloseOutputDevice();
  EXPECT_FALSE(d.OutputQueue()->CanGet());
  EXPECT_EQ(d.GetOutMatrix().total_count, 0);
  ASSERT_TRUE(d.OpenOutputDevice(log_device));
  d.TimeTick(0);
  EXPECT_EQ(ReadLog(), "");
}

TEST_F(DeviceDriver, InputArrivesStampedAndGoesThru) {
  MIDIDriverWin32 d(16);
  // Set before opening, so each input is stamped 5000 and the log times count from 5000.
  g_fake_ms = 5000;
  ASSERT_TRUE(d.OpenOutputDevice(log_device));
  d.SetThruEnable(true);
  ASSERT_TRUE(d.OpenInputDevice(script_device));
  EXPECT_TRUE(d.IsInputOpen());
  std::vector<MIDITimedDataMsg> got;
  // Input comes from another thread. The loop polls until a 5 s deadline, so a missing message
  // fails the size check instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    while (d.InputQueue()->CanGet()) {
      got.push_back(d.InputQueue()->Peek());
      d.InputQueue()->Next();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  d.CloseInputDevice();
  EXPECT_FALSE(d.IsInputOpen());
  ASSERT_EQ(got.size(), 3u);
  const int expected[3][3] = {{0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x50}, {0xB1, 0x07, 0x50}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].status, expected[i][0]);
    EXPECT_EQ(got[i].byte1, expected[i][1]);
    EXPECT_EQ(got[i].byte2, expected[i][2]);
    EXPECT_EQ(got[i].time, 5000u);
  }
  g_fake_ms = 5003;
  d.TimeTick(5003);
  // Thru copies wait in the output queue and are written on the next tick, 3 ms after opening.
  EXPECT_EQ(ReadLog(), "       3 90 3C 64\n       3 90 3E 50\n       3 B1 07 50\n");
}

TEST_F(DeviceDriver, TimerStartClampsThePeriodAndReportsRefusal) {
  MIDIDriverWin32 d(16);
  const platform::timer::TimerCaps caps = platform::timer::timerCaps();
  // A failed start still clamps the resolution: 0 becomes periodMin and anything above periodMax
  // becomes periodMax.
  EXPECT_FALSE(d.StartTimer(0));
  EXPECT_FALSE(d.IsTimerOpen());
  EXPECT_EQ(d.GetTimerResolution(), caps.periodMin);
  EXPECT_FALSE(d.StartTimer(-5));
  EXPECT_FALSE(d.StartTimer(static_cast<int32_t>(caps.periodMax) + 1));
  EXPECT_EQ(d.GetTimerResolution(), caps.periodMax);
  EXPECT_FALSE(d.IsTimerOpen());

  ASSERT_TRUE(d.StartTimer(1));
  EXPECT_EQ(d.GetTimerResolution(), 1u);
  // Starting while running returns true and keeps the 1 ms period.
  EXPECT_TRUE(d.StartTimer(50));  // running: nothing changes
  EXPECT_EQ(d.GetTimerResolution(), 1u);
  d.StopTimer();
  EXPECT_FALSE(d.IsTimerOpen());
  // A second stop on a stopped timer must do nothing harmful.
  d.StopTimer();
}

// The real timer thread ticks a manager that plays a short sequence while the input thread
// sends thru copies and the application asks for notes off: all writers of the output queue
// at once.
TEST_F(DeviceDriver, RealTimerPlaysASequence) {
  g_real_clock = true;
  tonvera::MIDIMultiTrack mt(2);
  // At the default 120 bpm a beat is 500 ms, so 500 / 100 gives 5 ms a clock. Notes every 2 clocks
  // come 10 ms apart, and ten of them span 90 ms.
  mt.clocks_per_beat = 100;  // 120 bpm: a clock is 5 ms
  for (uint32_t i = 0; i < 10; ++i) {
    // Channel-3 note-ons at velocity 90 (0x5A) on keys 40 to 49 (0x28 to 0x31), which the log
    // search below looks for.
    MIDITimedDataMsg m = Short(0x92, 40 + static_cast<int>(i), 90);
    m.SetTime(i * 2);
    mt.tracks[1]->PutEvent(m);
  }
  tonvera::MIDISequencer seq(&mt);
  {
    MIDIDriverWin32 d(256);
    tonvera::MIDIManager mgr(&d, nullptr, &seq);
    ASSERT_TRUE(d.OpenOutputDevice(log_device));
    d.SetThruEnable(true);
    {
      std::lock_guard<std::recursive_mutex> g(d.GetLock());
      ASSERT_TRUE(seq.GoToZero());
      mgr.SetSequenceTimeOffset(0);
      // Sequence time 0 is tied to the current real millisecond, so playback starts at once when
      // the timer runs.
      mgr.SetSystemTimeOffset(platform::milliseconds());
      mgr.StartPlaying();
    }
    ASSERT_TRUE(d.StartTimer(2));
    ASSERT_TRUE(d.OpenInputDevice(script_device));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mgr.IsPlaying() && std::chrono::steady_clock::now() < deadline) {
      // The application thread writes to the output queue alongside the timer and the input
      // thread. Draining the input queue keeps it from filling.
      d.AllNotesOff(15);
      while (d.InputQueue()->CanGet()) d.InputQueue()->Next();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(mgr.IsPlaying());
    // Gives the last ticks time to flush the final notes to the log before the timer stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    d.StopTimer();
    d.CloseInputDevice();
  }
  const std::string log = ReadLog();
  for (int i = 0; i < 10; ++i) {
    char bytes[16];
    // Formats " 92 XX 5A\n", 11 characters plus the terminator, which fits the 16-byte buffer.
    std::snprintf(bytes, sizeof bytes, " 92 %02X 5A\n", 40 + i);
    EXPECT_NE(log.find(bytes), std::string::npos) << bytes;
  }
  // Notes of the sequence went out in order.
  EXPECT_LT(log.find(" 92 28 5A"), log.find(" 92 31 5A"));
}

TEST_F(DeviceDriver, NotifierPostsTheEventValue) {
  platform::ui::initialize();
  const uint32_t kMsg = platform::ui::kUser + 7;
  tonvera::MIDISequencerGUIEventNotifierWin32 n(platform::ui::Window(), kMsg, 42);
  EXPECT_TRUE(n.GetEnable());
  // These event values are expected to arrive packed as lparam 0x02000004, with the 2 in the top
  // byte and the 4 in the bottom.
  n.Notify(nullptr, tonvera::MIDISequencerGUIEvent(2, 0, 4));
  n.SetEnable(false);
  // A disabled notifier posts nothing, so the second peek below finds no message.
  n.Notify(nullptr, tonvera::MIDISequencerGUIEvent(3, 5, 1));
  platform::ui::Message m;
  ASSERT_TRUE(platform::ui::peekMessage(m, platform::ui::Window(), kMsg, kMsg));
  EXPECT_EQ(m.type, kMsg);
  // wparam carries the value given to the constructor.
  EXPECT_EQ(m.wparam, 42u);
  EXPECT_EQ(m.lparam, 0x02000004);
  EXPECT_FALSE(platform::ui::peekMessage(m, platform::ui::Window(), kMsg, kMsg));
}

}  // namespace
