// Whole runs from a script, ending with the main dialog's close, and the state dump.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/text_codec.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/keys.h"
#include "tests/platform_ui/ui_test_support.h"

namespace {

using namespace uitest;

// Reads the whole file as bytes; a missing file gives an empty string.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useHeadless();
    headless::reset();
    // The random seed and the test name make the folder unique per run and per test.
    dir = std::filesystem::temp_directory_path() /
          ("ui_script_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    dump = dir / "state.txt";
    // The dump file collects each scripted "dump" step and the final snapshot.
    headless::setDumpFile(dump.string());
  }
  void TearDown() override {
    headless::setDumpFile("");
    headless::reset();
    std::filesystem::remove_all(dir);
  }

  // A program: the main dialog and a hidden second one, a 10 ms timer, keys
  // handed to the dialog manager, quit on the main dialog's cancel.
  void runProgram() {
    // Main's procedure fills the combo and starts a 10 ms timer on init, counts ticks, quits on
    // cancel and opens a save dialog when the button is clicked.
    main = createDialog(kLayout, [this](const Message& m) {
      if (m.type == kInitDialog) {
        m.window.control(kCombo).addString(u"a");
        m.window.control(kCombo).addString(u"b");
        setTimer(m.window, 1, 10);
      } else if (m.type == kTimer) {
        ++ticks;
      } else if (m.type == kCommand && m.id == kCancelId) {
        postQuitMessage();
      } else if (m.type == kCommand && m.id == kButton) {
        FileDialogOptions o;
        o.title = u"Save Accord";
        o.defaultExtension = u"daccords";
        o.initialFolder = platform::decodeUtf8(dir.string());
        std::u16string path;
        // chosen gets the full path, or "(cancelled)" when the dialog returns false.
        chosen = chooseSaveFile(o, path) ? path : u"(cancelled)";
      }
      // Commands are logged after they are handled, so the cancel that posts the quit is the last
      // entry.
      if (m.type == kCommand) log.push_back({m.type, m.id, m.code});
      return true;
    });
    second = createDialog(kLayout, [this](const Message& m) {
      if (m.type == kCommand) secondLog.push_back({m.type, m.id, m.code});
      return true;
    });
    // Only main is shown; second stays hidden throughout.
    main.show(true);
    Message m;
    while (getMessage(m)) {
      // Keys are recorded before either dialog manager can consume them.
      if (m.type == kKeyDown || m.type == kKeyUp) keys.push_back({m.type, m.id, m.repeat ? 1 : 0});
      // A message goes to second's manager only when main's declines it, and is dispatched when
      // both decline.
      if (!isDialogMessage(main, m) && !isDialogMessage(second, m)) dispatchMessage(m);
    }
  }

  std::filesystem::path dir, dump;
  Window main, second;
  std::vector<Received> log, secondLog, keys;
  std::u16string chosen;
  int ticks = 0;
};

TEST_F(ScriptTest, RunsEveryActionThenClosesTheMainDialog) {
  // The script names controls by id, with "1:" choosing dialog 1, the hidden one; the comment and
  // the unknown line are passed over, and "answer-file" answers the save dialog that click 101
  // opens.
  headless::setScript(
      "# a comment\n"
      "click 102\n"
      "type 108 hi there\n"
      "select 111 1\n"
      "slide 112 70\n"
      "key down Ctrl\n"
      "key down Ctrl\n"
      "key up Ctrl\n"
      "key up Num6\n"
      "bogus line\n"
      "answer-file chosen\n"
      "click 101\n"
      "click 1:101\n"
      "dump\n"
      "wait 60\n");
  runProgram();
  EXPECT_EQ(main.control(kCheck).check(), 1);
  EXPECT_EQ(main.control(kEdit).text(), u"hi there");
  EXPECT_EQ(main.control(kCombo).curSel(), 1);
  EXPECT_EQ(main.control(kSlider).pos(), 70);
  EXPECT_EQ(chosen, platform::decodeUtf8((dir / "chosen.daccords").string()));
  // The second Ctrl down carries the repeat flag, and the Num6 key up comes through even with no
  // key down before it.
  const std::vector<Received> ctrl = {{kKeyDown, key::kControl, 0}, {kKeyDown, key::kControl, 1}, {kKeyUp, key::kControl, 0},
                                      {kKeyUp, key::numpad(6), 0}};
  ASSERT_GE(keys.size(), ctrl.size());
  EXPECT_EQ(std::vector<Received>(keys.end() - 4, keys.end()), ctrl);
  // The 60 ms wait with a 10 ms timer leaves room for at least two ticks.
  EXPECT_GE(ticks, 2) << "timers run during the wait";
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), (Received{kCommand, kCancelId, kClicked})) << "the run ends with the close";
  EXPECT_TRUE(secondLog.empty()) << "the hidden dialog takes no clicks";

  const std::string text = readAll(dump);
  // The "dump" step writes a [dump 1] section and the end of the run writes [final], which must
  // come after it.
  const auto middle = text.find("[dump 1]");
  const auto last = text.find("[final]");
  ASSERT_NE(middle, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  EXPECT_LT(middle, last);
  const std::string final = text.substr(last);
  EXPECT_NE(final.find("file-dialog save \"Save Accord\""), std::string::npos) << final;
  // Each dialog line gives its index, caption and visibility, and each control line gives its
  // dialog index, id, kind and state fields.
  EXPECT_NE(final.find("dialog 0 \"Test dialog\" visible=1\n"), std::string::npos);
  EXPECT_NE(final.find("0 102 check text=\"Check\" check=1 sel=-1 pos=0 enabled=1 visible=1\n"), std::string::npos);
  EXPECT_NE(final.find("0 108 edit text=\"hi there\""), std::string::npos);
  EXPECT_NE(final.find("0 111 combo text=\"b\" check=0 sel=1"), std::string::npos);
  EXPECT_NE(final.find("0 112 trackbar text=\"\" check=0 sel=-1 pos=70"), std::string::npos);
  EXPECT_NE(final.find("dialog 1 \"Test dialog\" visible=0\n"), std::string::npos);
}

TEST_F(ScriptTest, AnEmptyScriptStillEndsTheProgram) {
  // With nothing scripted the run still closes the main dialog, so the cancel is its only logged
  // command.
  headless::setScript("");
  runProgram();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].id, kCancelId);
  EXPECT_NE(readAll(dump).find("[final]"), std::string::npos);
}

}  // namespace
