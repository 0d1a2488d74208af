#pragma once
// The three dialogs of accordgen in this process, on the headless backend with
// a virtual clock, and the MIDI log device as the first output.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "generator/accord_dialog.h"
#include "platform/ui/window.h"

struct FileNote {
  int pitch;
  int pan;
  bool muted = false;
};

class DialogTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // MIDI messages sent since the last call, as hex bytes ("90 3C 64").
  std::vector<std::string> midi();
  // The same with their millisecond stamps.
  std::vector<std::pair<uint32_t, std::string>> midiTimed();

  Control control(int id, int dialog = 0) const;
  std::string text(int id, int dialog = 0) const;
  void click(int id, int dialog = 0);
  void slide(int id, int pos, int dialog = 0);
  // Lets ms of virtual time pass in 10 ms steps, handling the timer ticks.
  void run(int ms);
  // Answers the next file dialog with this path.
  void answer(const std::string& path);
  std::vector<std::string> messages() const;

  static Accord accord(std::initializer_list<FileNote> notes, int duration = 1, int tempo = 1, int instrument = 0);
  // Settings of a file: Transposition 60 (as the dialog starts), speed 1.0.
  static SequenceSettings fileSettings() { return SequenceSettings{60, 1.0, 0, 0}; }
  // Writes an accords file with the accords writer; returns its path.
  std::string writeAccords(const std::string& name, const std::vector<Accord>& accords,
                           const SequenceSettings& settings = fileSettings(), const std::u16string& comment = u"");
  // Loads a file into dialog 0 through "Load Accord(s)".
  void load(const std::string& path);
  std::string dir() const;
  static std::string readFile(const std::string& path);

 private:
  size_t logMark_ = 0;
};
