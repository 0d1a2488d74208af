// The windowed backend under a real X server (xvfb-run): a dialog with every
// control kind opens with its caption; a mouse click, keys and typing reach
// the program through xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/keys.h"
#include "tests/platform_ui/ui_test_support.h"

namespace {

using namespace uitest;

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(WindowedTest, ClicksKeysAndTypingReachTheProgram) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
  if (std::system("xdotool version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  unsetenv("AMBITONE_UI");
  ASSERT_TRUE(initialize()) << "the windowed backend starts under a display";

  Recorder rec;
  Window w = rec.create();
  w.control(kCombo).addString(u"one & two / three");
  w.control(kSlider).setRange(0, 10);
  createUpDown(w, {kUpDown, kBuddy, 0, 9, 4, kStyleAlignRight | kStyleNoThousands});
  std::vector<Received> keys;
  // The person's last key: once the program has it, every event before it has reached the program
  // too, however long a busy machine took over them, and the person may end the loop.
  std::mutex lastMutex;
  std::condition_variable lastCame;
  bool sawLast = false;

  std::thread person([&] {
    const std::string id = run("timeout 10 xdotool search --sync --onlyvisible --name 'Test dialog' | head -n 1");
    if (!id.empty()) {
      run("xdotool windowfocus --sync " + id + " 2>/dev/null");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      run("xdotool mousemove --window " + id + " 50 22 click 1");   // the push button
      run("xdotool mousemove --window " + id + " 20 52 click 1");   // the check box
      run("xdotool mousemove --window " + id + " 82 285 click 1");  // the up-down's upper arrow
      run("xdotool mousemove --window " + id + " 70 142 click 1");  // into the edit
      run("xdotool type --delay 20 ab");
      run("xdotool key 118");                      // Insert
      run("xdotool key 90");                       // numeric pad 0
      run("xdotool keydown 37 sleep 1 keyup 37");  // Ctrl held: auto-repeats, one key up
      run("xdotool key F12");
      std::unique_lock<std::mutex> lock(lastMutex);
      lastCame.wait_for(lock, std::chrono::seconds(10), [&] { return sawLast; });
    }
    postQuitMessage();
  });
  Message m;
  while (getMessage(m)) {
    if (m.type == kKeyDown || m.type == kKeyUp) keys.push_back({m.type, m.id, m.repeat ? 1 : 0});
    if (m.type == kKeyUp && m.id == key::function(12)) {
      std::lock_guard<std::mutex> lock(lastMutex);
      sawLast = true;
      lastCame.notify_one();
    }
    if (!isDialogMessage(w, m)) dispatchMessage(m);
  }
  person.join();

  EXPECT_EQ(w.caption(), u"Test dialog");
  bool clicked = false;
  for (const auto& r : rec.got) clicked = clicked || (r == Received{kCommand, kButton, kClicked});
  EXPECT_TRUE(clicked) << "the click reached the dialog procedure";
  EXPECT_EQ(w.control(kEdit).text(), u"ab") << "typing went into the focused edit through the dialog manager";
  EXPECT_EQ(w.control(kCheck).check(), 1);
  EXPECT_EQ(w.control(kBuddy).text(), u"5") << "the arrow stepped the up-down and wrote its buddy";
  auto has = [&](std::uint32_t type, int vk) {
    for (const auto& k : keys) {
      if (k.type == type && k.id == vk) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(kKeyDown, key::kInsert));
  EXPECT_TRUE(has(kKeyUp, key::kInsert));
  EXPECT_TRUE(has(kKeyDown, key::numpad(0)));
  EXPECT_TRUE(has(kKeyDown, 'A'));
  int ctrlUps = 0, ctrlDowns = 0, ctrlFresh = 0;
  for (const auto& k : keys) {
    if (k.id != key::kControl) continue;
    ctrlUps += k.type == kKeyUp;
    ctrlDowns += k.type == kKeyDown;
    ctrlFresh += k.type == kKeyDown && k.code == 0;
  }
  EXPECT_EQ(ctrlUps, 1) << "a held key goes up once";
  EXPECT_GE(ctrlDowns, 1);
  EXPECT_EQ(ctrlFresh, 1) << "repeats carry the auto-repeat flag";
  std::printf("Ctrl held for a second: %d key downs\n", ctrlDowns);
  w.destroy();
}

}  // namespace
