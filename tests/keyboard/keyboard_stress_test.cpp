// A storm of input messages on the MIDI layer's thread while the dialog thread
// presses generated accords, changes every setting, switches the output and
// the input and finally closes: no race, no deadlock, no callback after close,
// and every data byte that reaches an output below 0x80.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "keyboard/control_ids.h"
#include "keyboard/keyboard_app.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_loop.h"

namespace {

namespace ui = platform::ui;
namespace hl = platform::ui::headless;
namespace id = keyboard::id;

std::string tempPath(const char* name) {
  return ::testing::TempDir() + "keyboard_stress_" + std::to_string(::getpid()) + "_" + name;
}

// The device list is built on first use, so the test devices are named before
// anything runs.
struct Devices {
  std::string script = tempPath("script.txt");
  std::string log = tempPath("log.txt");
  Devices() {
    std::ofstream out(script);
    unsigned seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < 12000; ++i) {
      int kind = next() % 8;
      int note = 40 + next() % 50;
      char line[32];
      if (kind < 4)
        std::snprintf(line, sizeof line, "90 %02X %02X", note, next() % 2 ? 0x50 : 0);
      else if (kind == 4)
        std::snprintf(line, sizeof line, "80 %02X 40", note);
      else if (kind == 5)
        std::snprintf(line, sizeof line, "B%X 07 %02X", next() % 16, next() % 128);
      else if (kind == 6)
        std::snprintf(line, sizeof line, "FE");
      else
        std::snprintf(line, sizeof line, "9%X %02X 40", 1 + next() % 15, note);
      out << line << '\n';
      if (i % 40 == 39) out << "sleep 1\n";
    }
    ::setenv("AMBITONE_UI", "headless", 1);
    ::setenv("AMBITONE_SYNTH", "off", 1);
    ::setenv("AMBITONE_MIDI_SCRIPT", script.c_str(), 1);
    ::setenv("AMBITONE_MIDI_LOG", log.c_str(), 1);
    ::unsetenv("AMBITONE_UI_SCRIPT");
    ::unsetenv("AMBITONE_UI_DUMP");
  }
  ~Devices() {
    std::remove(script.c_str());
    std::remove(log.c_str());
  }
};
Devices devices;

// Fails the whole run when the test has not finished within 10 s.
class Watchdog {
 public:
  Watchdog()
      : thread_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) {
            std::fprintf(stderr, "keyboard stress: deadlock, no progress within 10 s\n");
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// A sink that checks every byte the engine sends.
struct CheckingSink {
  std::atomic<long> messages{0};
  std::atomic<long> badBytes{0};
  static void send(void* context, std::uint32_t message) {
    auto* self = static_cast<CheckingSink*>(context);
    self->messages.fetch_add(1);
    if ((message & 0x80) == 0 || (message >> 8 & 0x80) || (message >> 16 & 0x80) || (message >> 24))
      self->badBytes.fetch_add(1);
  }
};

TEST(KeyboardStress, StormWhileTheDialogWorks) {
  Watchdog watchdog;
  auto app = std::make_unique<keyboard::KeyboardApp>();
  ui::initialize();
  ui::Window dialog = keyboard::createKeyboardDialog(*app);
  ASSERT_TRUE(dialog);
  dialog.show(true);
  ASSERT_NE(platform::midi::kNoHandle, app->input);
  ASSERT_NE(platform::midi::kNoHandle, app->output);

  CheckingSink checker;
  // At least 1.5 s, and rounds enough for every kind of step (the storm restarts at round 23)
  // however slowly a busy machine runs them.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int round = 0;
  while (std::chrono::steady_clock::now() < end || round < 24) {
    ++round;
    keyboard::requestAccordKey(*app, keyboard::PressRequested);
    hl::pump();
    hl::select(dialog.control(id::kMaxVoicesCombo), round % 2);
    hl::select(dialog.control(id::kTranspositionCombo), (round * 7) % 49);
    hl::select(dialog.control(id::kAllThresholdsCombo), round % 31);
    hl::select(dialog.control(id::kThreshold3Combo), (round * 3) % 31);
    hl::click(dialog.control(id::kOnePoint + round % 3));
    hl::click(dialog.control(round % 3 == 0 ? id::kDontSort : round % 3 == 1 ? id::kIncreaseSort : id::kDecreaseSort));
    hl::click(dialog.control(round % 2 ? id::kAverageMode : id::kMaximumMode));
    hl::click(dialog.control(id::kAutoRePress));
    hl::click(dialog.control(id::kSwapSpeakers));
    hl::slide(dialog.control(id::kAccordNumberUpDown), 1 + round % 40);
    hl::slide(dialog.control(id::kVoicesUpDown), 1 + round % 6);
    hl::pump();
    keyboard::requestAccordKey(*app, keyboard::ReleaseRequested);
    keyboard::setProgram(*app, round % 128);
    hl::pump();
    if (round % 5 == 0) hl::select(dialog.control(id::kOutputCombo), 0);  // close and reopen the output
    if (round % 7 == 0) {
      // A while on the checking sink, then back to the device.
      keyboard::MidiSink device = app->engine.swapOutput({&CheckingSink::send, &checker});
      if (checker.messages.load() == 0) {
        // The first time, until the storm (started again, in case a slow round outlasted it)
        // has reached the sink, so that the checks below have messages to check.
        hl::select(dialog.control(id::kInputCombo), 0);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (checker.messages.load() == 0 && std::chrono::steady_clock::now() < give_up)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      app->engine.swapOutput(device);
    }
    if (round % 23 == 0) hl::select(dialog.control(id::kInputCombo), 0);  // restarts the storm
    // Let the messages of the loop run as the real loop would.
    ui::Message m;
    while (ui::peekMessage(m)) ui::dispatchMessage(m);
  }

  hl::click(dialog.control(id::kClose));
  hl::pump();
  EXPECT_EQ(platform::midi::kNoHandle, app->input);
  EXPECT_EQ(platform::midi::kNoHandle, app->output);

  // Nothing reaches the engine once the input is closed.
  CheckingSink afterClose;
  app->engine.swapOutput({&CheckingSink::send, &afterClose});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(0, afterClose.messages.load());
  EXPECT_GT(checker.messages.load(), 0);
  EXPECT_EQ(0, checker.badBytes.load());

  // Every message in the log: a status byte, then data bytes below 0x80.
  std::ifstream log(devices.log);
  std::string line;
  long lines = 0, bad = 0;
  while (std::getline(log, line)) {
    std::istringstream words(line);
    std::string time, byte;
    words >> time;
    bool first = true;
    while (words >> byte) {
      unsigned value = std::stoul(byte, nullptr, 16);
      if (first != (value >= 0x80)) ++bad;
      first = false;
    }
    ++lines;
  }
  EXPECT_GT(lines, 100);
  EXPECT_EQ(0, bad);
  dialog.destroy();
}

}  // namespace
