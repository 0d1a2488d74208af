// Scripts and Standard MIDI Files as the script input reads them.
#include <gtest/gtest.h>

#include "platform/midi/midi_internal.h"

namespace {

using platform::midi::detail::parseScript;
using platform::midi::detail::parseStandardMidiFile;
using platform::midi::detail::TimedMessage;

std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs(const std::vector<TimedMessage>& v) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (auto& m : v) out.push_back({m.timeMs, m.message});
  return out;
}

TEST(ScriptParseTest, RunningStatusRealTimeBytesAndSystemExclusive) {
  const auto got = pairs(parseScript(
      "90 3C 64 3E\n"        // a message, then running status over the line break
      "50\n"
      "sleep 20\n"
      "C1 05 06\n"           // program change, then running status
      "F8\n"                 // real time: alone, keeps nothing
      "0x07\n"               // still running status C1
      "F0 7E 01 F7 45 45\n"  // system exclusive skipped; it ends running status
      "B2 40\n"
      "F8 00 # real time inside a message\n"
      "zz\n"
      "sleep 5\nFE\n"));
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {0, 0x643C90}, {0, 0x503E90}, {20, 0x05C1}, {20, 0x06C1}, {20, 0xF8}, {20, 0x07C1},
      {20, 0xF8},    {20, 0x0040B2}, {25, 0xFE}};
  EXPECT_EQ(got, expected);
}

std::string be(std::uint32_t v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string file(std::uint16_t format, std::uint16_t division, const std::vector<std::string>& tracks) {
  std::string s = "MThd" + be(6, 4) + be(format, 2) + be(static_cast<std::uint32_t>(tracks.size()), 2) + be(division, 2);
  for (auto& t : tracks) s += "MTrk" + be(static_cast<std::uint32_t>(t.size()), 4) + t;
  return s;
}

TEST(ScriptParseTest, StandardMidiFilesMergeTracksAndFollowTempo) {
  // 96 clocks per quarter; tempo 500000 us (120 bpm) then 250000 us after one quarter.
  const std::string tempo = std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7) + std::string("\x60\xFF\x51\x03\x03\xD0\x90", 7) +
                            std::string("\x00\xFF\x2F\x00", 4);
  const std::string notes = std::string("\x00\x90\x3C\x64", 4) +      // 0 ms
                            std::string("\x60\x3C\x00", 3) +          // running status, 1 quarter: 500 ms
                            std::string("\x00\xF0\x02\x7E\xF7", 5) +  // sysex skipped
                            std::string("\x60\xB0\x0A\x00", 4) +      // 2 quarters: 500 + 250 ms
                            std::string("\x00\xFF\x2F\x00", 4);
  std::vector<TimedMessage> out;
  ASSERT_TRUE(parseStandardMidiFile(file(1, 96, {tempo, notes}), out));
  EXPECT_EQ(pairs(out), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0x643C90}, {500, 0x3C90}, {750, 0x0AB0}}));

  // SMPTE division: 25 frames of 40 clocks, 1 ms a clock.
  ASSERT_TRUE(parseStandardMidiFile(file(0, 0xE728, {std::string("\x81\x70\x90\x40\x40", 5)}), out));
  EXPECT_EQ(pairs(out), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{240, 0x404090}}));
}

TEST(ScriptParseTest, DamagedFilesKeepWhatCameBeforeTheDamage) {
  std::vector<TimedMessage> out;
  EXPECT_FALSE(parseStandardMidiFile("not a midi file", out));
  EXPECT_FALSE(parseStandardMidiFile(file(0, 0, {}), out)) << "division 0";
  // A track cut in the middle of a message, and a length beyond the end of the file.
  std::string cut = file(0, 96, {std::string("\x00\x90\x3C\x64\x00\x90\x3E", 7)});
  ASSERT_TRUE(parseStandardMidiFile(cut, out));
  EXPECT_EQ(out.size(), 1u);
  std::string longer = "MThd" + be(6, 4) + be(0, 2) + be(1, 2) + be(96, 2) + "MTrk" + be(1000, 4) +
                       std::string("\x00\x90\x3C\x64", 4);
  ASSERT_TRUE(parseStandardMidiFile(longer, out));
  EXPECT_EQ(out.size(), 1u);
  // A data byte with no status before it ends the track.
  ASSERT_TRUE(parseStandardMidiFile(file(0, 96, {std::string("\x00\x3C\x64", 3)}), out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
