// accordgen run as a whole program: the headless backend runs it from a
// script, the MIDI log device records what it sends, and the final state of
// every control is read from the dump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/dual_string.h"
#include "generator/accords/accords_file.h"
#include "tests/support/program_runner.h"

namespace {

struct Result {
  int status = -1;
  std::vector<std::string> midi;  // hex bytes, stamps dropped
  std::string dump;               // the final snapshot
};

class AccordgenProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/accordgen-program-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    (void)!std::system(command.c_str());
  }

  // Runs accordgen in the temporary folder with the script and arguments;
  // withLog false leaves the program without any output device.
  Result run(const std::string& script, const std::vector<std::string>& args = {}, bool withLog = true) {
    const std::string scriptPath = dir_ + "/script.txt";
    const std::string dumpPath = dir_ + "/dump.txt";
    const std::string logPath = dir_ + "/midi.log";
    writeFile(scriptPath, script);
    std::remove(logPath.c_str());
    std::vector<std::string> own = {"AMBITONE_UI=headless", "AMBITONE_SYNTH=off", "AMBITONE_UI_SCRIPT=" + scriptPath,
                                    "AMBITONE_UI_DUMP=" + dumpPath};
    if (withLog) own.push_back("AMBITONE_MIDI_LOG=" + logPath);
    const std::vector<std::string> env = environmentWith(own);
    Result r;
    r.status = runProgram(ACCORDGEN_EXE, args, dir_, &env).exitCode;
    r.midi = logMessages(readFile(logPath));
    std::string dump = readFile(dumpPath);
    size_t last = dump.rfind("[final]");
    r.dump = last == std::string::npos ? dump : dump.substr(last);
    return r;
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// The dump line of a control, from its id on ("1107 check text=...").
std::string controlLine(const std::string& dump, int dialog, int id) {
  const std::string key = "\n" + std::to_string(dialog) + " " + std::to_string(id) + " ";
  size_t at = dump.find(key);
  if (at == std::string::npos) return "";
  size_t end = dump.find('\n', at + 1);
  return dump.substr(at + key.size(), end - at - key.size());
}

std::string textOf(const std::string& dump, int dialog, int id) {
  std::string line = controlLine(dump, dialog, id);
  size_t start = line.find("text=\"");
  if (start == std::string::npos) return "<none>";
  start += 6;
  std::string out;
  for (size_t i = start; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    out += line[i];
  }
  return out;
}

bool enabled(const std::string& dump, int dialog, int id) {
  return controlLine(dump, dialog, id).find("enabled=1") != std::string::npos;
}

// Messages from the first note-on or pan controller on (program changes dropped).
std::vector<std::string> soundMessages(const std::vector<std::string>& midi) {
  std::vector<std::string> out;
  for (const std::string& m : midi) {
    if (m[0] == '9' || m[0] == '8' || m.rfind(" 0A ") == 2) out.push_back(m);
  }
  return out;
}

Accord makeAccord(std::initializer_list<std::pair<int, int>> notes, int instrument = 0) {
  Accord a{};
  a.instrument = instrument;
  a.duration = 1;
  a.tempo = 1;
  a.volume = 100;
  int n = 0;
  for (auto [p, pan] : notes) {
    a.notes[n].pitch = p;
    a.notes[n].pan = pan;
    ++n;
  }
  a.noteCount = n;
  return a;
}

}  // namespace

TEST_F(AccordgenProgram, StartsWithTheMainDialogOnly) {
  Result r = run("");
  EXPECT_EQ(r.status, 0);
  const std::string& d = r.dump;
  EXPECT_NE(d.find("dialog 0 \"Ambitone Accords Generator Version 3.06\" visible=1"), std::string::npos) << d;
  EXPECT_NE(d.find("dialog 1 \"Dialog Box 1\" visible=0"), std::string::npos);
  EXPECT_NE(d.find("dialog 2 \"Dialog Box 2\" visible=0"), std::string::npos);
  EXPECT_EQ(textOf(d, 0, 1061), "-v1 note 0");
  EXPECT_EQ(textOf(d, 0, 1062), " v2 note 4");
  EXPECT_EQ(textOf(d, 0, 1063), "+v3 note 7");
  EXPECT_EQ(textOf(d, 0, 1124), "Transposition  60");
  EXPECT_EQ(textOf(d, 0, 1122), "Volume    100");
  EXPECT_EQ(textOf(d, 0, 1151), "ACC 1 of 1");
  EXPECT_EQ(textOf(d, 0, 1191), "Make Seq of max  3  Accords with 1 Voices of 3");
  EXPECT_EQ(textOf(d, 0, 1101), "Ambitone MIDI Log");
  for (int id : {1148, 1159, 1152, 1153, 1157, 1192, 1193, 1154, 1161, 1181}) EXPECT_FALSE(enabled(d, 0, id)) << id;
  // Program 1 on every voice channel, three times (once per dialog); the
  // output is reset when the program ends.
  ASSERT_GE(r.midi.size(), 45u + 32u);
  EXPECT_EQ(r.midi[0], "C0 01");
  EXPECT_EQ(r.midi[9], "CA 01");
  EXPECT_EQ(r.midi[r.midi.size() - 2], "BF 40 00");
  EXPECT_EQ(r.midi.back(), "BF 7B 00");
  for (const std::string& m : r.midi) EXPECT_NE(m.substr(0, 2), "C9");
}

TEST_F(AccordgenProgram, GenerateAccordSoundsUntilReleased) {
  Result r = run("click 1107\nwait 30\ndump\nclick 1107\n");
  EXPECT_EQ(soundMessages(r.midi), (std::vector<std::string>{"B0 0A 00", "90 3C 64", "B1 0A 40", "91 40 64", "B2 0A 7F",
                                                             "92 43 64", "80 3C 00", "81 40 00", "82 43 00"}));
  EXPECT_EQ(textOf(r.dump, 0, 1103), "Left:    0, ");
  EXPECT_EQ(textOf(r.dump, 0, 1106), "Dichotic Diss  0");
}

TEST_F(AccordgenProgram, PressKeysSoundAndTextEditingTakesTheKeys) {
  Result r = run("key down Ctrl\nkey up Ctrl\nkey down Num0\nkey up Num0\nkey down Insert\nkey up Insert\n");
  std::vector<std::string> sound = soundMessages(r.midi);
  int ons = 0, offs = 0;
  for (const std::string& m : sound) {
    ons += m[0] == '9';
    offs += m[0] == '8';
  }
  EXPECT_EQ(ons, 9);
  EXPECT_EQ(offs, 9);

  // With "Text Editing" on the keys type into the comment and sound nothing.
  r = run("click 1162\ntype 1155 Pz\nkey down Ctrl\nkey up Ctrl\n");
  EXPECT_EQ(textOf(r.dump, 0, 1155), "Pz");
  EXPECT_TRUE(soundMessages(r.midi).empty());
  EXPECT_EQ(r.dump.find("file-dialog"), std::string::npos);

  // With it off, releasing P opens the Notarion import.
  r = run("key down P\nkey up P\n");
  EXPECT_NE(r.dump.find("file-dialog open \"Notarion (text) Accords Open\""), std::string::npos) << r.dump;
}

// Esc is the cancel command with "Text Editing" off and on: it hides the
// results and auto-convert dialogs and quits in the main dialog, where the
// rest of the script (the release) never runs.
TEST_F(AccordgenProgram, EscHidesTheResultDialogsAndQuitsInTheMainDialog) {
  for (const char* mode : {"", "click 1162\n"}) {
    SCOPED_TRACE(mode);
    Result r = run(std::string(mode) +
                   "click 1180\nclick 1181\n"
                   "click 1:1184\nkey down Esc\nkey up Esc\ndump\n"
                   "click 2:1184\nkey down Esc\nkey up Esc\ndump\n"
                   "click 1107\nkey down Esc\nkey up Esc\nclick 1107\n");
    EXPECT_EQ(r.status, 0);
    const std::string dump = readFile(path("dump.txt"));
    const size_t first = dump.find("[dump 1]"), second = dump.find("[dump 2]");
    ASSERT_NE(second, std::string::npos) << dump;
    const std::string one = dump.substr(first, second - first), two = dump.substr(second);
    EXPECT_NE(one.find("dialog 1 \"Dialog Box 1\" visible=0"), std::string::npos) << one;
    EXPECT_NE(one.find("dialog 2 \"Dialog Box 2\" visible=1"), std::string::npos) << one;
    EXPECT_NE(two.find("dialog 2 \"Dialog Box 2\" visible=0"), std::string::npos) << two;
    EXPECT_NE(two.find("dialog 0 \"Ambitone Accords Generator Version 3.06\" visible=1"), std::string::npos);
    EXPECT_NE(controlLine(r.dump, 0, 1107).find(" check=1 "), std::string::npos) << "quit while sounding";
    // Program 1 from each dialog, the press, then the output's reset at exit.
    std::vector<std::string> expected;
    char byte[16];
    for (int dialog = 0; dialog < 3; ++dialog) {
      for (int channel = 0; channel < 16; ++channel) {
        std::snprintf(byte, sizeof byte, "C%X 01", channel);
        if (channel != 9) expected.push_back(byte);
      }
    }
    for (const char* m : {"B0 0A 00", "90 3C 64", "B1 0A 40", "91 40 64", "B2 0A 7F", "92 43 64"})
      expected.push_back(m);
    for (int channel = 0; channel < 16; ++channel) {
      std::snprintf(byte, sizeof byte, "B%X 40 00", channel);
      expected.push_back(byte);
      std::snprintf(byte, sizeof byte, "B%X 7B 00", channel);
      expected.push_back(byte);
    }
    EXPECT_EQ(r.midi, expected);
  }
}

TEST_F(AccordgenProgram, CommandLineFileLoadsAndPlays) {
  SequenceSettings settings{60, 1.0, 0, 0};
  std::vector<Accord> seq = {makeAccord({{0, -1}, {7, 1}}), makeAccord({{2, 0}})};
  // The first accord sounds 1 s, the second 30. The dump at 1.5 s finds the
  // second one playing even when a busy machine holds the program back: a due
  // tick of the player is handled before the script's next step, and the
  // second accord lasts far past the dump.
  seq[1].duration = 30;
  ASSERT_TRUE(saveAccordsFile(toWide(path("song.daccords")), SaveSequence, settings, u"from the command line",
                              seq.data(), 2, nullptr));
  Result r = run("wait 1500\ndump\n", {path("song.daccords")});
  EXPECT_NE(r.dump.find("\"Load file " + path("song") + ".daccords\""), std::string::npos) << r.dump;
  EXPECT_EQ(textOf(r.dump, 0, 1155), "from the command line");
  EXPECT_EQ(textOf(r.dump, 0, 1151), "ACC 2 of 2");
  EXPECT_EQ(textOf(r.dump, 0, 1152), "Stop Seq");
  std::vector<std::string> sound = soundMessages(r.midi);
  ASSERT_GE(sound.size(), 6u);
  EXPECT_EQ(sound[0], "B0 0A 00");
  EXPECT_EQ(sound[1], "90 3C 64");
  EXPECT_EQ(sound[3], "91 43 64");

  // A second argument: the file is ignored.
  r = run("", {path("song.daccords"), "again"});
  EXPECT_TRUE(soundMessages(r.midi).empty());
  EXPECT_NE(r.dump.find("\"Ambitone Accords Generator Version 3.06\""), std::string::npos);
}

TEST_F(AccordgenProgram, BadCommandLineFileIsReportedAndNothingPlays) {
  writeFile(path("plain.daccords"), "Dichotic_Accords_File_Format_Version 0\r\n");
  Result r = run("", {path("plain.daccords")});
  EXPECT_NE(r.dump.find("message \"Mbox\" \"Unicode type or daccords header data error in file\\n" +
                        path("plain.daccords") + "\""),
            std::string::npos)
      << r.dump;
  EXPECT_TRUE(soundMessages(r.midi).empty());
  EXPECT_FALSE(enabled(r.dump, 0, 1152));
  EXPECT_EQ(readFile(path("plain.daccords")), "Dichotic_Accords_File_Format_Version 0\r\n");

  r = run("", {path("missing.daccords")});
  EXPECT_NE(r.dump.find("message \"Mbox\" \"Error open file\\n" + path("missing.daccords") + "\""), std::string::npos);
}

TEST_F(AccordgenProgram, NoOutputDeviceIsReported) {
  Result r = run("click 1107\n", {}, false);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.dump.find("message \"Mbox\" \"Error in MIDII.OpenDeviceOut(), device_number=\\n0\""), std::string::npos)
      << r.dump;
  // The accord is still shown.
  EXPECT_EQ(textOf(r.dump, 0, 1166), "Unique Notes  3");
}
