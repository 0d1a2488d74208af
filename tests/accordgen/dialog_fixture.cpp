/*
 * Test fixture support for the accord generator dialogs. A global environment runs once before any
 * device or dialog exists: it makes a temporary working directory, selects the headless UI, turns
 * the synth off, sends MIDI to a log file there and installs the headless virtual clock. Each
 * test's SetUp then rebuilds the dialogs and resets shared state. Helpers drive controls by id and
 * pump the headless loop, so handlers have run before a test asserts. midi() and midiTimed()
 * return only the log lines written since the previous read, tracked by logMark_.
 */
#include "tests/accordgen/dialog_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/dissonance.h"
#include "base/dual_string.h"
#include "base/message.h"
#include "generator/accords/accords_file.h"
#include "generator/app.h"
#include "generator/midi_out.h"
#include "platform/core/clock.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_loop.h"

namespace headless = platform::ui::headless;

namespace {

// Shared by the environment and the fixture; the MIDI log and every written accords file live
// here.
std::string workDir;

std::string logPath() { return workDir + "/midi.log"; }

// Narrowed to 32 bits, so times past 2^32 ms wrap.
uint32_t virtualMs() { return static_cast<uint32_t>(headless::clockMs()); }

// Before any device or dialog exists: the headless backend, no synth, the
// log as the only output, time from the headless virtual clock.
struct Environment : ::testing::Environment {
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/accordgen-test-XXXXXX";
    workDir = mkdtemp(pattern);
    setenv("AMBITONE_UI", "headless", 1);
    setenv("AMBITONE_SYNTH", "off", 1);
    setenv("AMBITONE_MIDI_LOG", logPath().c_str(), 1);
    unsetenv("AMBITONE_UI_SCRIPT");
    unsetenv("AMBITONE_UI_DUMP");
    // Relative paths then resolve inside the temporary directory; aborting keeps a failed chdir
    // from letting tests write into the starting directory.
    if (chdir(workDir.c_str()) != 0) std::abort();
    platform::TimeSource source = platform::systemTimeSource();
    // Only the millisecond reader is replaced; the rest of the system time source is kept.
    source.milliseconds = virtualMs;
    platform::installTimeSource(source);
    platform::ui::initialize();
    initDialogObjects();
  }
  void TearDown() override {
    midiOut.closeDeviceOut();
    destroyDialogObjects();
    std::string command = "rm -rf '" + workDir + "'";
    (void)!std::system(command.c_str());
  }
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

void DialogTest::SetUp() {
  // Tears down the previous test's device and dialogs first, because some tests call SetUp and
  // TearDown again inside their own loops.
  midiOut.closeDeviceOut();
  destroyDialogObjects();
  headless::reset();
  headless::useVirtualClock(true);
  initDialogObjects();
  voiceEditing = {};
  MessageCallback = dialogMessageBox;
  rememberedFileName = u"accords_file";
  int32_t zero[128] = {};
  DissonanceTable.assign(zero, 128);
  createDialogs();
  // Reading once moves logMark_ past the output of dialog creation, so a test's first midi() sees
  // only its own messages.
  midi();
}

void DialogTest::TearDown() { midiOut.closeDeviceOut(); }

std::vector<std::pair<uint32_t, std::string>> DialogTest::midiTimed() {
  std::string all = readFile(logPath());
  // The min keeps substr from throwing if the log is shorter than the mark.
  std::istringstream lines(all.substr(std::min(logMark_, all.size())));
  logMark_ = all.size();
  std::vector<std::pair<uint32_t, std::string>> out;
  std::string line;
  while (std::getline(lines, line)) {
    size_t start = line.find_first_not_of(' ');
    size_t space = line.find(' ', start);
    if (start == std::string::npos || space == std::string::npos) continue;
    // A line such as "   120 90 3C 64" becomes (120, "90 3C 64"); a line with no space after its
    // number is skipped.
    out.emplace_back(static_cast<uint32_t>(std::stoul(line.substr(start, space - start))), line.substr(space + 1));
  }
  return out;
}

std::vector<std::string> DialogTest::midi() {
  std::vector<std::string> out;
  for (auto& [ms, bytes] : midiTimed()) out.push_back(bytes);
  return out;
}

Control DialogTest::control(int id, int dialog) const { return dialogObject(dialog).window.control(id); }

std::string DialogTest::text(int id, int dialog) const { return toNarrow(control(id, dialog).text()); }

void DialogTest::click(int id, int dialog) {
  EXPECT_TRUE(headless::click(control(id, dialog))) << "click " << id;
  headless::pump();
}

void DialogTest::slide(int id, int pos, int dialog) {
  headless::slide(control(id, dialog), pos);
  headless::pump();
}

void DialogTest::run(int ms) {
  // Steps of 10 ms, with a pump after each, let timers fire in order; a count that is not a
  // multiple of 10 rounds up, so run(25) advances 30 ms.
  for (int t = 0; t < ms; t += 10) {
    headless::advanceClock(10);
    headless::pump();
  }
}

void DialogTest::answer(const std::string& path) { headless::answerFile(toWide(path)); }

std::vector<std::string> DialogTest::messages() const {
  std::vector<std::string> out;
  for (const auto& box : headless::messageBoxes()) out.push_back(toNarrow(box.caption) + "|" + toNarrow(box.text));
  return out;
}

Accord DialogTest::accord(std::initializer_list<FileNote> notes, int duration, int tempo, int instrument) {
  // Value-initialisation zeroes every field, so noteCount starts at 0 and grows by one per note
  // given.
  Accord a{};
  a.instrument = instrument;
  a.duration = duration;
  a.tempo = tempo;
  a.volume = 100;
  for (const FileNote& n : notes) {
    AccordNote& s = a.notes[a.noteCount++];
    s.pitch = n.pitch;
    s.pan = n.pan;
    s.muted = n.muted ? 1 : 0;
  }
  return a;
}

std::string DialogTest::writeAccords(const std::string& name, const std::vector<Accord>& accords,
                                     const SequenceSettings& settings, const std::u16string& comment) {
  std::string path = workDir + "/" + name;
  EXPECT_TRUE(saveAccordsFile(toWide(path), SaveSequence, settings, comment, accords.data(),
                              static_cast<int>(accords.size()), nullptr));
  return path;
}

void DialogTest::load(const std::string& path) {
  // The file name is queued before the click that opens the file dialog.
  answer(path);
  click(1145);
}

std::string DialogTest::dir() const { return workDir; }

std::string DialogTest::readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
