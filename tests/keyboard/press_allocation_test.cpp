// Presses of the generated accord with every allocation refused in turn (the binary is linked
// with the counted operator new), run through the program's own message loop on the headless
// backend, with the log device as the output. Whatever is refused: while the key is held it
// sounds the accord the generator holds, and the Generate accord box shows it pressed exactly
// then; the release leaves no key held and no voice sounding, every note-on that went out has
// its note-off, and the next press sounds and shows exactly what a press does when nothing is
// refused. Leaks and bad memory use show under the sanitizers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "keyboard/control_ids.h"
#include "keyboard/keyboard_app.h"
#include "midi/midi_memory.h"
#include "platform/ui/headless.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_loop.h"

namespace {

namespace ui = platform::ui;
namespace hl = platform::ui::headless;
namespace key = platform::ui::key;
namespace id = keyboard::id;

// The device list is built on first use, so the devices are named before anything runs: the
// log device is the only output, and there is no input.
struct Devices {
  std::string log = ::testing::TempDir() + "keyboard_press_alloc_" + std::to_string(::getpid()) + "_log.txt";
  Devices() {
    ::setenv("AMBITONE_UI", "headless", 1);
    ::setenv("AMBITONE_SYNTH", "off", 1);
    ::setenv("AMBITONE_MIDI_LOG", log.c_str(), 1);
    ::unsetenv("AMBITONE_MIDI_SCRIPT");
    ::unsetenv("AMBITONE_UI_SCRIPT");
    ::unsetenv("AMBITONE_UI_DUMP");
  }
  ~Devices() { std::remove(log.c_str()); }
};
Devices devices;

// The messages the log device wrote since the last take, without their times.
class LogReader {
 public:
  std::vector<std::string> take() {
    std::ifstream in(devices.log, std::ios::binary);
    in.seekg(offset_);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
      offset_ += static_cast<std::streamoff>(line.size() + 1);
      std::istringstream words(line);
      std::string time, bytes;
      words >> time;
      std::getline(words, bytes);
      lines.push_back(bytes);
    }
    return lines;
  }

 private:
  std::streamoff offset_ = 0;
};

// Empty when every note-on (velocity above 0) on the three voice channels is followed by its
// note-off (a velocity-0 note-on, as the engine sends it) and nothing more; else what is wrong.
std::string unbalancedNotes(const std::vector<std::string>& midi) {
  std::map<std::pair<unsigned, unsigned>, int> sounding;
  for (const std::string& line : midi) {
    std::istringstream bytes(line);
    unsigned status = 0, note = 0, velocity = 0;
    bytes >> std::hex >> status >> note >> velocity;
    if ((status & 0xF0) != 0x90) continue;
    int& count = sounding[{status & 0x0F, note}];
    count += velocity > 0 ? 1 : -1;
    if (count < 0 || count > 1) return "note " + std::to_string(note) + " out of step at \"" + line + "\"";
  }
  for (const auto& [where, count] : sounding)
    if (count != 0)
      return "note " + std::to_string(where.second) + " left sounding on channel " + std::to_string(where.first);
  return "";
}

// Counting that stops while the test itself acts: allocation `refuse` of the counted stretches
// taken together is refused (0: none, the stretches are only counted).
class Counting {
 public:
  explicit Counting(std::uint64_t refuse) : refuse_(refuse) {}
  void resume() const { tonvera::MIDIAllocationCountFrom(refuse_ > counted_ ? refuse_ - counted_ : 0); }
  void pause() { counted_ += tonvera::MIDIAllocationCountStop(); }
  std::uint64_t counted() const { return counted_; }

 private:
  std::uint64_t refuse_;
  std::uint64_t counted_ = 0;
};

// What a person sees after a stage: the display of the placement, the accord, and the box.
std::string shownState(ui::Window dialog) {
  std::string text;
  for (int control : {id::kZeroText, id::kLeftNotes, id::kMiddleNotes, id::kRightNotes, id::kAverText, id::kMaxText,
                      id::kTotalText, id::kAccordNotes, id::kAccordNumberEdit}) {
    for (char16_t c : dialog.control(control).text()) text += c < 0x80 ? static_cast<char>(c) : '?';
    text += '\n';
  }
  text += "box " + std::to_string(dialog.control(id::kGenerateAccord).check());
  return text;
}

// One user action at a time, each followed by the program's loop until no message is left.
struct Scenario {
  const char* name;
  bool boxFollowsKey;  // the Generate accord box pressed exactly while the accord sounds
  std::vector<std::function<void(ui::Window)>> actions;
  // Back to the state before the scenario (the accord number and the like); may be empty.
  std::function<void(ui::Window)> restore;
};

class PressAllocationSweep : public ::testing::Test {
 protected:
  void TearDown() override { closeSession(); }

  // A session as the program starts it, with nothing pressed yet.
  void openSession() {
    closeSession();
    app = std::make_unique<keyboard::KeyboardApp>();
    dialog = keyboard::createKeyboardDialog(*app);
    ASSERT_TRUE(dialog);
    dialog.show(true);
    ASSERT_NE(platform::midi::kNoHandle, app->output);
    Counting none(0);
    loopUntilIdle(none);
    log.take();
  }

  void closeSession() {
    if (!app) return;
    hl::click(dialog.control(id::kClose));
    Counting none(0);
    loopUntilIdle(none);
    app->engine.setNotifier({});
    dialog.destroy();
    app.reset();
  }

  // The program's loop over what is queued, then over what that posted, until nothing is left
  // (a quit the program posted itself ends it too).
  void loopUntilIdle(Counting& counting) {
    ui::Message m;
    do {
      ui::postQuitMessage();
      counting.resume();
      keyboard::runMessageLoop(*app, dialog);
      counting.pause();
    } while (ui::peekMessage(m, ui::Window(), 0, 0, false) && m.type != ui::kQuit);
    ui::removeMessages(ui::Window(), ui::kQuit);
  }

  struct Outcome {
    std::vector<std::string> midi;
    std::string shown;
    std::uint64_t allocations = 0;
    std::size_t reports = 0;
    std::string boxAstray;    // empty while the box followed the key
    std::string soundAstray;  // empty while what sounds was the generator's accord
  };

  // The scenario with allocation `refuse` refused (0: none). The display of the placement is
  // blanked before, so that what it shows afterwards comes from this press.
  Outcome run(const Scenario& s, std::uint64_t refuse) {
    for (int control : {id::kZeroText, id::kLeftNotes, id::kMiddleNotes, id::kRightNotes, id::kAverText, id::kMaxText,
                        id::kTotalText})
      dialog.control(control).setText(u"");
    const std::size_t boxesBefore = hl::messageBoxes().size();
    Counting counting(refuse);
    Outcome out;
    for (const auto& act : s.actions) {
      act(dialog);
      loopUntilIdle(counting);
      const bool pressed = dialog.control(id::kGenerateAccord).check() != 0;
      if (s.boxFollowsKey && out.boxAstray.empty() && pressed != (app->generator.keyState == keyboard::Sounding))
        out.boxAstray = std::string("the box ") + (pressed ? "pressed" : "released") + " with the key state " +
                        std::to_string(app->generator.keyState);
      if (out.soundAstray.empty()) out.soundAstray = soundNotGenerated();
    }
    out.midi = log.take();
    out.shown = shownState(dialog);
    out.allocations = counting.counted();
    const std::vector<hl::MessageBoxRecord> boxes = hl::messageBoxes();
    for (std::size_t i = boxesBefore; i < boxes.size(); ++i) {
      EXPECT_EQ(u"Out of memory", boxes[i].text);
      ++out.reports;
    }
    return out;
  }

  // Empty when what sounds is the accord the generator holds (nothing while the key is up).
  std::string soundNotGenerated() const {
    const keyboard::GeneratorState& g = app->generator;
    std::multiset<int> accord, heard;
    if (g.keyState == keyboard::Sounding)
      for (int i = 0; i < keyboard::limitVoices(g.voices); ++i) accord.insert(g.zeroNote + g.notes[i]);
    keyboard::VoiceSlot slots[keyboard::kVoiceCount];
    int sounding = 0;
    app->engine.voices(slots, sounding);
    for (const keyboard::VoiceSlot& slot : slots)
      if (slot.active) heard.insert(slot.note);
    if (accord == heard) return "";
    std::string text = "sounding";
    for (int note : heard) text += " " + std::to_string(note);
    text += " where the generator holds";
    for (int note : accord) text += " " + std::to_string(note);
    return text;
  }

  // Empty when no key is held and no voice sounds; else what is.
  std::string heldKeys() const {
    if (app->generator.keyState != keyboard::Idle)
      return "key state " + std::to_string(app->generator.keyState) + " after the release";
    keyboard::VoiceSlot slots[keyboard::kVoiceCount];
    int sounding = -1;
    app->engine.voices(slots, sounding);
    for (const keyboard::VoiceSlot& slot : slots)
      if (slot.active) return "voice " + std::to_string(slot.channel) + " still sounding";
    if (sounding != 0) return std::to_string(sounding) + " voices counted as sounding";
    return "";
  }

  void restore(const Scenario& s) {
    if (!s.restore) return;
    s.restore(dialog);
    Counting none(0);
    loopUntilIdle(none);
    log.take();
  }

  // Each refused run is the first press of a new session; the press after it, in the same
  // session, must sound and show what the first press of a session does with nothing refused.
  void sweep(const Scenario& s) {
    SCOPED_TRACE(s.name);
    ASSERT_NO_FATAL_FAILURE(openSession());
    const Outcome clean = run(s, 0);
    ASSERT_EQ("", heldKeys());
    ASSERT_EQ("", unbalancedNotes(clean.midi));
    ASSERT_FALSE(clean.midi.empty());
    ASSERT_EQ("", clean.boxAstray);
    ASSERT_EQ("", clean.soundAstray);
    ASSERT_EQ(0u, clean.reports);
    ASSERT_GT(clean.allocations, 0u);
    std::size_t reported = 0;
    // Until a run makes fewer allocations than the one refused: every allocation was refused once.
    for (std::uint64_t n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
      ASSERT_LE(n, clean.allocations * 4) << "the refused runs never end";
      ASSERT_NO_FATAL_FAILURE(openSession());
      const Outcome refused = run(s, n);
      ASSERT_EQ("", heldKeys());
      ASSERT_EQ("", unbalancedNotes(refused.midi));
      ASSERT_EQ("", refused.boxAstray);
      ASSERT_EQ("", refused.soundAstray);
      ASSERT_LE(refused.reports, 1u);
      reported += refused.reports;
      restore(s);
      const Outcome after = run(s, 0);
      ASSERT_EQ("", heldKeys()) << "the press after";
      ASSERT_EQ("", after.boxAstray) << "the press after";
      ASSERT_EQ("", after.soundAstray) << "the press after";
      ASSERT_EQ(clean.midi, after.midi) << "the press after";
      ASSERT_EQ(clean.shown, after.shown) << "the press after";
      if (refused.allocations < n) break;
    }
    EXPECT_GT(reported, 0u) << "no refusal was ever reported";
  }

  std::unique_ptr<keyboard::KeyboardApp> app;
  ui::Window dialog;
  LogReader log;
};

TEST_F(PressAllocationSweep, NoKeyHeldNoNoteLeftAndTheNextPressAsClean) {
  const Scenario scenarios[] = {
      {"Insert",
       false,
       {[](ui::Window) { hl::keyDown(key::kInsert); }, [](ui::Window) { hl::keyUp(key::kInsert); }},
       {}},
      {"keypad 0, the accord number changed while it is held",
       false,
       {[](ui::Window) { hl::keyDown(key::kNumpad0); },
        [](ui::Window d) { hl::slide(d.control(id::kAccordNumberUpDown), 7); },
        [](ui::Window) { hl::keyUp(key::kNumpad0); }},
       [](ui::Window d) { hl::slide(d.control(id::kAccordNumberUpDown), 1); }},
      {"the Generate accord box",
       true,
       {[](ui::Window d) { hl::click(d.control(id::kGenerateAccord)); },
        [](ui::Window d) { hl::click(d.control(id::kGenerateAccord)); }},
       {}},
  };
  for (const Scenario& s : scenarios) sweep(s);
}

}  // namespace
