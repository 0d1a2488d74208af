// Whole runs of the keyboard program through the headless dialog backend, with
// the script input and log output devices: exact MIDI bytes and control texts.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef KEYBOARD_EXE
#error "KEYBOARD_EXE names the program under test"
#endif

#include "tests/programs/keyboard/run_order.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The messages of the log without their times, joined by " | ".
std::string messagesOf(const std::string& log) {
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string time, byte, message;
    words >> time;
    while (words >> byte) message += (message.empty() ? "" : " ") + byte;
    if (message.empty()) continue;
    out += (out.empty() ? "" : " | ") + message;
  }
  return out;
}

struct RunResult {
  int status = -1;
  std::string dump;
  std::string log;
};

class KeyboardProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ::testing::TempDir() + "keyboard_run_" + std::to_string(::getpid()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ::mkdir(dir.c_str(), 0700);
  }
  void TearDown() override {
    for (const char* name :
         {"ui.txt", "midi.txt", "dump.txt", "log.txt", "drfile.txt", "maxdrfile.txt", "accordsfile.txt", "stderr.txt"})
      std::remove((dir + "/" + name).c_str());
    ::rmdir(dir.c_str());
  }

  // Runs the program in `dir` with the UI script, and with the log output and
  // the script input when asked; fails after `seconds`.
  RunResult run(const std::string& uiScript, bool withLog, const char* midiScript, int seconds = 20) {
    std::remove((dir + "/log.txt").c_str());  // the log device appends
    std::remove((dir + "/dump.txt").c_str());
    writeFile(dir + "/ui.txt", uiScript);
    if (midiScript) writeFile(dir + "/midi.txt", midiScript);
    std::vector<std::string> env = {"AMBITONE_UI=headless", "AMBITONE_SYNTH=off",
                                    "AMBITONE_UI_SCRIPT=" + dir + "/ui.txt", "AMBITONE_UI_DUMP=" + dir + "/dump.txt"};
    if (withLog) env.push_back("AMBITONE_MIDI_LOG=" + dir + "/log.txt");
    if (midiScript) env.push_back("AMBITONE_MIDI_SCRIPT=" + dir + "/midi.txt");
    for (const char* keep : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);

    RunResult result;
    pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      std::freopen("stderr.txt", "w", stderr);
      char* argv[] = {const_cast<char*>(KEYBOARD_EXE), nullptr};
      ::execve(KEYBOARD_EXE, argv, envp.data());
      ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end";
        return result;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.dump = readFile(dir + "/dump.txt");
    result.log = readFile(dir + "/log.txt");
    return result;
  }

  // A run with the log and the script input whose marks came in the order of
  // those in `expected` (the log's messages, as messagesOf joins them): the
  // scripts' sleeps and waits are stretched until they do.
  RunResult runInOrder(const std::string& uiScript, const std::string& midiScript, const std::string& expected) {
    namespace runs = keyboard_runs;
    const std::vector<std::string> marks = runs::marksOf(runs::split(expected, " | "));
    return runs::runInOrder(
        [&](int stretch) {
          return run(runs::stretched(uiScript, stretch), true, runs::stretched(midiScript, stretch).c_str(),
                     20 * stretch);
        },
        [&](const RunResult& r) { return runs::marksInOrder(runs::split(messagesOf(r.log), " | "), marks); });
  }

  std::string dir;
};

// One snapshot of the dump ("final" or "dump N").
std::string snapshot(const std::string& dump, const std::string& label) {
  std::string head = "[" + label + "]";
  size_t start = dump.find(head);
  if (start == std::string::npos) return "";
  size_t end = dump.find("\n[", start + head.size());
  return dump.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The dump line of control `id` of the first dialog.
std::string controlLine(const std::string& snap, int id) {
  std::string prefix = "0 " + std::to_string(id) + " ";
  std::istringstream in(snap);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return line;
  return "";
}

// A field of a control line: text="..." unescaped, or a number field.
std::string field(const std::string& line, const std::string& name) {
  size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return "<none>";
  at += name.size() + 2;
  if (line[at] != '"') return line.substr(at, line.find(' ', at) - at);
  std::string value;
  for (size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value += line[i];
  }
  return value;
}

std::string text(const std::string& snap, int id) { return field(controlLine(snap, id), "text"); }
std::string sel(const std::string& snap, int id) { return field(controlLine(snap, id), "sel"); }
std::string check(const std::string& snap, int id) { return field(controlLine(snap, id), "check"); }

const char* const kInputBox = "message \"MBox\" \"Невозможно открыть устройство ввода\"";
const char* const kOutputBox = "message \"MBox\" \"Невозможно открыть устройство вывода\"";

// What the output's reset sends on close: sustain off and all notes off per channel.
std::string resetBytes() {
  std::string out;
  char buf[32];
  for (int ch = 0; ch < 16; ++ch) {
    std::snprintf(buf, sizeof buf, "%sB%X 40 00 | B%X 7B 00", ch ? " | " : "", ch, ch);
    out += buf;
  }
  return out;
}

const char* const kProgram20 = "C0 14 | C1 14 | C2 14";

// The marks of the script input (see run_order.h), as log messages.
const std::string kMark1 = keyboard_runs::inputMark(1);
const std::string kMark2 = keyboard_runs::inputMark(2);
const std::string kMark3 = keyboard_runs::inputMark(3);
const std::string kMark4 = keyboard_runs::inputMark(4);

TEST_F(KeyboardProgram, PlacesPlayedNotesAndShowsThem) {
  writeFile(dir + "/maxdrfile.txt", "0 0 12 0 12 12 12");
  const std::string expected = std::string(kProgram20) + " | " + kMark1 +
                               " | B0 0A 40 | 90 3C 64"
                               " | B1 0A 40 | 91 40 64 | B0 0A 40 | B1 0A 40"
                               " | B2 0A 40 | 92 43 64 | B0 0A 40 | B1 0A 02 | B2 0A 7F"
                               " | B0 07 64 | 90 3C 00 | " +
                               kMark2 + " | " + resetBytes();
  RunResult r = runInOrder(
      "wait 1500\n",
      "sleep 500\n" + kMark1 + "\n90 3C 7F\n90 40 7F\n90 43 7F\nB0 07 64\nFE\n80 3C 40\n" + kMark2 + "\n", expected);
  ASSERT_EQ(0, r.status);
  EXPECT_EQ(expected, messagesOf(r.log));
  std::string s = snapshot(r.dump, "final");
  EXPECT_EQ("Midi number of zero note = 60", text(s, 1049));
  EXPECT_EQ("Left:     4", text(s, 1035));
  EXPECT_EQ("Mid:     0", text(s, 1036));
  EXPECT_EQ("Right:  7", text(s, 1037));
  EXPECT_EQ("Aver: 6", text(s, 1046));
  EXPECT_EQ("Max: 10", text(s, 1047));
  EXPECT_EQ("Dichotic total dissonanсe = 4", text(s, 1050));
  EXPECT_EQ(
      "Dissonance[interval] = 0[0], 22[1], 16[2], 10[3], 6[4], 4[5], 18[6], 2[7], 8[8], 12[9], 14[10], "
      "20[11], 0[12] ",
      text(s, 1048));
  EXPECT_EQ("Ambitone MIDI Script", text(s, 1002));
  EXPECT_EQ("Ambitone MIDI Log", text(s, 1001));
  EXPECT_EQ("0", sel(s, 1029));
  EXPECT_EQ("12", sel(s, 1028));
  EXPECT_EQ("020 Reed Organ", text(s, 1024));
  EXPECT_EQ("3v1 accord notes: 0, 1, 2", text(s, 1062));
  EXPECT_EQ("Max accord's number = 55", text(s, 1060));
  EXPECT_NE(std::string::npos, r.dump.find("dialog 0 \"Ambitone Keyboard version 1.2\" visible=1"));
  EXPECT_EQ(std::string::npos, r.dump.find("message \""));
}

// Note-offs of status 0x80 free their voices, so a later key far from the
// released ones still sounds; the second form sends its note-off in running status.
TEST_F(KeyboardProgram, NoteOffsReleaseTheirVoices) {
  for (const char* offs : {"80 3C 40\n80 40 40\n", "80 3C 40\n40 40\n"}) {
    SCOPED_TRACE(offs);
    const std::string expected = std::string(kProgram20) + " | " + kMark1 +
                                 " | B0 0A 40 | 90 3C 64 | B1 0A 40 | 91 40 64 | B0 0A 40 | B1 0A 40"
                                 " | 90 3C 00 | 91 40 00 | B0 0A 40 | 90 60 64 | " +
                                 kMark2 + " | " + resetBytes();
    RunResult r =
        runInOrder("wait 1200\n",
                   "sleep 300\n" + kMark1 + "\n90 3C 64\n90 40 64\n" + offs + "90 60 64\n" + kMark2 + "\n", expected);
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(expected, messagesOf(r.log));
    EXPECT_EQ("Midi number of zero note = 96", text(snapshot(r.dump, "final"), 1049));
  }
}

TEST_F(KeyboardProgram, WithoutDevicesShowsBothBoxesAndRuns) {
  RunResult r = run("key down Insert\nkey up Insert\n", false, nullptr);
  ASSERT_EQ(0, r.status);
  size_t input = r.dump.find(kInputBox);
  size_t output = r.dump.find(kOutputBox);
  ASSERT_NE(std::string::npos, input);
  ASSERT_NE(std::string::npos, output);
  EXPECT_LT(input, output);
}

TEST_F(KeyboardProgram, WithoutInputSoundsGeneratedAccords) {
  writeFile(dir + "/drfile.txt", "0 1 1 1 1 1 1 1 1 1 1 1 1");
  RunResult r = run("key down Insert\nkey down Insert\nkey up Insert\n", true, nullptr);
  ASSERT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.dump.find(kInputBox));
  EXPECT_EQ(std::string::npos, r.dump.find(kOutputBox));
  // Weights of 1 stay below the threshold 12: every voice in the centre.
  EXPECT_EQ(std::string(kProgram20) +
                " | B0 0A 40 | 90 3C 64"
                " | B1 0A 40 | 91 3D 64 | B0 0A 40 | B1 0A 40"
                " | B2 0A 40 | 92 3E 64 | B0 0A 40 | B1 0A 40 | B2 0A 40"
                " | 90 3C 00 | 91 3D 00 | 92 3E 00 | " +
                resetBytes(),
            messagesOf(r.log));
  std::string s = snapshot(r.dump, "final");
  EXPECT_EQ("Mid:     0, 1, 2", text(s, 1036));
  EXPECT_EQ("Dichotic total dissonanсe = 3", text(s, 1050));
}

TEST_F(KeyboardProgram, GeneratorControlsAndHotKeys) {
  writeFile(dir + "/accordsfile.txt", "3 10 20 30 0");
  RunResult r =
      run("type 1057 5\n"   // edit mode off: no characters reach the edit
          "slide 1063 4\n"  // the up-down still works
          "select 1027 5\n"
          "slide 1066 12\n"
          "dump\n"
          "slide 1064 1\n"
          "dump\n"
          "slide 1064 3\n"
          "click 1073\n"  // chain mode: index 1
          "dump\n"
          "slide 1071 2\n"
          "key up F8\n"
          "key up 1\n"
          "click 1061\n"  // edit mode: hot keys off
          "key up 2\n"
          "key up F1\n",
          true, nullptr);
  ASSERT_EQ(0, r.status);
  std::string d1 = snapshot(r.dump, "dump 1");
  EXPECT_EQ("4", text(d1, 1057));
  EXPECT_EQ("3v4 accord notes: 0, 1, 4", text(d1, 1062));
  for (int id : {1027, 1028, 1029, 1042, 1043, 1044}) EXPECT_EQ("5", sel(d1, id)) << id;
  EXPECT_EQ("Max accord's number = 66", text(d1, 1060));

  std::string d2 = snapshot(r.dump, "dump 2");
  EXPECT_EQ("Max accord's number = 0", text(d2, 1060));
  EXPECT_EQ("1v4 accord notes: 0", text(d2, 1062));

  std::string d3 = snapshot(r.dump, "dump 3");
  EXPECT_EQ("3", text(d3, 1055));
  EXPECT_EQ("10", text(d3, 1057));
  EXPECT_EQ("3v10 accord notes: 0, 4, 5", text(d3, 1062));

  std::string s = snapshot(r.dump, "final");
  EXPECT_EQ("20", text(s, 1057));
  EXPECT_EQ("3v20 accord notes: 0, 5, 7", text(s, 1062));
  EXPECT_EQ("43", sel(s, 1024));
  EXPECT_EQ("1", check(s, 1031));
  EXPECT_EQ("0", check(s, 1032));
  EXPECT_EQ("1", check(s, 1061));
  EXPECT_NE(std::string::npos, messagesOf(r.log).find("C0 2B | C1 2B | C2 2B"));
  EXPECT_EQ(std::string::npos, messagesOf(r.log).find("C0 00"));
}

// The dialog's mark after the settings shows they were made before the input played.
TEST_F(KeyboardProgram, DialogSettingsReachThePlacement) {
  const std::string expected = std::string(kProgram20) + " | " + kProgram20 + " | " + kMark1 +
                               " | B0 0A 3F | 90 3C 64"
                               " | B1 0A 3F | 91 40 64 | B0 0A 3F | B1 0A 3F"
                               " | B2 0A 3F | 92 43 64 | B0 0A 00 | B1 0A 7D | B2 0A 00 | " +
                               kMark2 + " | " + resetBytes();
  RunResult r = runInOrder(std::string("select 1026 36\n"  // transposition +12
                                       "click 1067\n"      // swap speakers
                                       "click 1032\n"      // 2 points
                                       "click 1034\n"      // don't sort
                                       "select 1029 0\n")  // threshold for three voices 0
                               + keyboard_runs::kDialogMark + "wait 1500\n",
                           "sleep 500\n" + kMark1 + "\n90 30 7F\n90 34 7F\n90 37 7F\n" + kMark2 + "\n", expected);
  ASSERT_EQ(0, r.status);
  EXPECT_EQ(expected, messagesOf(r.log));
  std::string s = snapshot(r.dump, "final");
  EXPECT_EQ("Left:     4", text(s, 1035));
  EXPECT_EQ("Mid:     ", text(s, 1036));
  EXPECT_EQ("Right:  0, 7", text(s, 1037));
  EXPECT_EQ("Dichotic total dissonanсe = 2", text(s, 1050));
}

// A key held while the transposition changes: its release frees the note of
// the press, so the next key (74 would lie 14 above a stuck 60) sounds. The
// waits leave about a second between the input's steps and the choice, which
// the dialog's marks enclose.
TEST_F(KeyboardProgram, KeyHeldAcrossATranspositionChangeIsFreedByItsRelease) {
  const std::string expected = std::string(kProgram20) + " | " + kMark1 + " | B0 0A 40 | 90 3C 64 | " + kMark2 + " | " +
                               kProgram20 + " | " + kProgram20 + " | " + kMark3 +
                               " | 90 3C 00 | B0 0A 40 | 90 4A 64 | " + kMark4 + " | " + resetBytes();
  RunResult r = runInOrder(std::string("wait 1300\n") + keyboard_runs::kDialogMark + "select 1026 36\n" +
                               keyboard_runs::kDialogMark + "wait 2200\n",
                           "sleep 300\n" + kMark1 + "\n90 3C 7F\n" + kMark2 + "\nsleep 2300\n" + kMark3 +
                               "\n90 3C 00\n90 3E 7F\n" + kMark4 + "\n",
                           expected);
  ASSERT_EQ(0, r.status);
  EXPECT_EQ(expected, messagesOf(r.log));
  EXPECT_EQ("36", sel(snapshot(r.dump, "final"), 1026));
  EXPECT_EQ("Midi number of zero note = 74", text(snapshot(r.dump, "final"), 1049));
}

// A new zero note while the accord sounds releases what was pressed and
// presses the new accord.
TEST_F(KeyboardProgram, ZeroNoteChangeWhileSoundingRePresses) {
  RunResult r = run("key down Insert\nslide 1065 62\nkey up Insert\n", true, nullptr);
  ASSERT_EQ(0, r.status);
  EXPECT_EQ(std::string(kProgram20) +
                " | B0 0A 40 | 90 3C 64 | B1 0A 40 | 91 3D 64 | B0 0A 02 | B1 0A 7F"
                " | B2 0A 40 | 92 3E 64 | B0 0A 02 | B1 0A 7F | B2 0A 40"
                " | 90 3C 00 | 91 3D 00 | 92 3E 00"
                " | B0 0A 40 | 90 3E 64 | B1 0A 40 | 91 3F 64 | B0 0A 02 | B1 0A 7F"
                " | B2 0A 40 | 92 40 64 | B0 0A 02 | B1 0A 7F | B2 0A 40"
                " | 90 3E 00 | 91 3F 00 | 92 40 00 | " +
                resetBytes(),
            messagesOf(r.log));
  EXPECT_EQ("62", text(snapshot(r.dump, "final"), 1054));
}

// Choosing the output again closes it (reset) and opens it anew, with no
// program change; the notes that follow reach the new handle.
TEST_F(KeyboardProgram, OutputSwitchResetsAndReopens) {
  RunResult r = run("select 1001 0\nkey down Insert\nkey up Insert\n", true, nullptr);
  ASSERT_EQ(0, r.status);
  std::string log = messagesOf(r.log);
  std::string expectedStart = std::string(kProgram20) + " | " + resetBytes() + " | B0 0A 40 | 90 3C 64";
  EXPECT_EQ(expectedStart, log.substr(0, expectedStart.size()));
  EXPECT_NE(std::string::npos, log.find("90 3C 00 | 91 3D 00 | 92 3E 00 | " + resetBytes()));
  EXPECT_EQ(log.find("C0 14"), log.rfind("C0 14"));
}

// The voices edit shows the number of voices used: a typed number outside
// 1..6 is replaced by its limit; an emptied edit stays empty while typing.
TEST_F(KeyboardProgram, VoicesEditShowsTheValueUsed) {
  RunResult r =
      run("click 1061\n"
          "type 1055 9\ndump\n"  // "39"
          "key down Backspace\nkey up Backspace\ndump\n"
          "type 1055 0\ndump\n"
          "key down Backspace\nkey up Backspace\n"
          "type 1055 4\n",
          false, nullptr);
  ASSERT_EQ(0, r.status);
  struct Expected {
    const char* snapshot;
    const char* edit;
    const char* line;
  };
  for (const Expected& e :
       {Expected{"dump 1", "6", "6v1 accord notes: 0, 1, 2, 3, 4, 5"}, Expected{"dump 2", "", "1v1 accord notes: 0"},
        Expected{"dump 3", "1", "1v1 accord notes: 0"}, Expected{"final", "4", "4v1 accord notes: 0, 1, 2, 3"}}) {
    const std::string s = snapshot(r.dump, e.snapshot);
    EXPECT_EQ(e.edit, text(s, 1055)) << e.snapshot;
    EXPECT_EQ(e.line, text(s, 1062)) << e.snapshot;
  }
  EXPECT_EQ("Max accord's number = 462", text(snapshot(r.dump, "dump 1"), 1060));
}

// Esc closes the program as CLOSE does, with edit mode off and on: the output
// is reset once and the accord key after it is never handled.
TEST_F(KeyboardProgram, EscClosesInBothModes) {
  for (const char* mode : {"", "click 1061\n"}) {
    SCOPED_TRACE(mode);
    RunResult r = run(std::string(mode) + "key down Esc\nkey up Esc\nkey down Insert\nkey up Insert\n", true, nullptr);
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(std::string(kProgram20) + " | " + resetBytes(), messagesOf(r.log));
  }
}

TEST_F(KeyboardProgram, EditModeTypesAndTurnsHotKeysOff) {
  RunResult r =
      run("click 1061\n"
          "type 1056 2\n"  // 11 becomes 112
          "key down Insert\nkey up Insert\n"
          "dump\n"
          "click 1061\n"
          "key down Insert\nkey up Insert\n",
          true, nullptr);
  ASSERT_EQ(0, r.status);
  std::string d1 = snapshot(r.dump, "dump 1");
  EXPECT_EQ("112", text(d1, 1056));
  EXPECT_EQ("Max accord's number = 6216", text(d1, 1060));
  std::string log = messagesOf(r.log);
  // Only the second press sounds: one note-on of 60.
  EXPECT_EQ(log.find("90 3C 64"), log.rfind("90 3C 64"));
  EXPECT_NE(std::string::npos, log.find("90 3C 64"));
  EXPECT_EQ("0", check(snapshot(r.dump, "final"), 1061));
}

}  // namespace
