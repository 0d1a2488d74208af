/*
 * Checks a byte-at-a-time MIDI parser. Feed gives Parse one byte at a time and records, for each
 * completed message, the index of the byte that completed it plus its status and two data bytes.
 * The table covers running status, real-time bytes inside channel messages, system common messages
 * and stray or undefined status bytes. The later tests check how system exclusive bytes are
 * collected into the parser's buffer, their checksum, the buffer's capacity limit, and that a
 * real-time byte writes only the status of the output message.
 */
#include "midi/tools/midi_parser.h"

#include <gtest/gtest.h>

#include <vector>

using tonvera::MIDIMsg;
using tonvera::MIDIParser;

namespace {

// Defaulted equality compares all four fields, so a report matches only when index, status and
// both data bytes agree.
struct Report {
  int at;  // index of the byte that completed the message
  int status;
  int byte1;
  int byte2;
  bool operator==(const Report&) const = default;
};

// Lets gtest print mismatched reports, with status and data bytes in hex.
std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "{at " << r.at << " status " << std::hex << r.status << " " << r.byte1 << " "
            << r.byte2 << std::dec << "}";
}

std::vector<Report> Feed(MIDIParser& parser, const std::vector<int>& bytes) {
  std::vector<Report> out;
  // One message object is reused for the whole stream, so a field the parser does not write keeps
  // its earlier value; the song select case reports byte2 0x04 left over from the song position
  // before it.
  MIDIMsg msg;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (parser.Parse(static_cast<uint8_t>(bytes[i]), msg)) {
      out.push_back({static_cast<int>(i), msg.status, msg.byte1, msg.byte2});
    }
  }
  return out;
}

struct StreamCase {
  const char* name;
  std::vector<int> bytes;
  std::vector<Report> reports;
};

const StreamCase kStreams[] = {
    {"running status note-ons",
     {0x90, 0x3C, 0x64, 0x3E, 0x64},
     {{2, 0x90, 0x3C, 0x64}, {4, 0x90, 0x3E, 0x64}}},
    {"program changes by running status", {0xC5, 0x10, 0x11}, {{1, 0xC5, 0x10, 0}, {2, 0xC5, 0x11, 0}}},
    {"clock inside a note-on",
     {0x90, 0x3C, 0xF8, 0x64},
     {{2, 0xF8, 0, 0}, {3, 0x90, 0x3C, 0x64}}},
    {"every real-time byte and tune request inside a controller",
     {0xB1, 0x07, 0xF6, 0xF9, 0xFA, 0xFB, 0xFC, 0xFE, 0x50},
     {{2, 0xF6, 0, 0}, {3, 0xF9, 0, 0}, {4, 0xFA, 0, 0}, {5, 0xFB, 0, 0}, {6, 0xFC, 0, 0},
      {7, 0xFE, 0, 0}, {8, 0xB1, 0x07, 0x50}}},
    {"data before any status", {0x3C, 0x64, 0x90, 0x3C, 0x64}, {{4, 0x90, 0x3C, 0x64}}},
    {"quarter frame takes one byte and clears the running status",
     {0xF1, 0x23, 0x24},
     {{1, 0xF1, 0x23, 0}}},
    {"song position and song select keep running status",
     {0xF2, 0x01, 0x02, 0x03, 0x04, 0xF3, 0x05, 0x06},
     {{2, 0xF2, 0x01, 0x02}, {4, 0xF2, 0x03, 0x04}, {6, 0xF3, 0x05, 0x04}, {7, 0xF3, 0x06, 0x04}}},
    {"undefined system bytes clear the running status",
     {0x90, 0x3C, 0x64, 0xF4, 0x3C, 0x64, 0x90, 0x3D, 0xF5, 0x40, 0x90, 0xFD, 0x01, 0x02, 0x80,
      0xFF, 0x01, 0x02},
     {{2, 0x90, 0x3C, 0x64}}},
    {"new status drops a half-received message",
     {0x90, 0x3C, 0xE0, 0x00, 0x40},
     {{4, 0xE0, 0x00, 0x40}}},
    {"end of exclusive outside a system exclusive does nothing",
     {0xF7, 0x90, 0x3C, 0xF7, 0x64},
     {{4, 0x90, 0x3C, 0x64}}},
    {"channel status ends a system exclusive without a report",
     {0xF0, 0x01, 0x02, 0x91, 0x3C, 0x64, 0xF7},
     {{5, 0x91, 0x3C, 0x64}}},
    {"system exclusive then running status is gone",
     {0x90, 0x3C, 0x64, 0xF0, 0x7E, 0xF7, 0x3C, 0x64},
     {{2, 0x90, 0x3C, 0x64}, {5, 0xF0, 0x3C, 0x64}}},
};

TEST(MIDIParser, ByteStreams) {
  for (const StreamCase& c : kStreams) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh parser with a 64-byte exclusive buffer, so no running status or
    // exclusive state carries over between cases.
    MIDIParser parser(64);
    EXPECT_EQ(Feed(parser, c.bytes), c.reports);
  }
}

// The collected buffer includes the F0 and F7 bytes themselves, up to the stored length.
std::vector<int> SysExBytes(const MIDIParser& p) {
  const tonvera::MIDISystemExclusive* e = p.GetSysEx();
  return std::vector<int>(e->buf, e->buf + e->length);
}

TEST(MIDIParser, SystemExclusiveWithChecksum) {
  MIDIParser parser(64);
  EXPECT_EQ(Feed(parser, {0xF0, 0x7E, 0x01, 0xF7}), (std::vector<Report>{{3, 0xF0, 0, 0}}));
  EXPECT_EQ(SysExBytes(parser), (std::vector<int>{0xF0, 0x7E, 0x01, 0xF7}));
  // Only the data bytes are summed: 0x7E + 0x01 = 0x7F; in the second exclusive, 0x10 + 0x20 =
  // 0x30, with the clock byte left out.
  EXPECT_EQ(parser.GetSysEx()->checksum, 0x7F);
  // After F7 the parser waits for a new status byte.
  EXPECT_EQ(parser.GetState(), MIDIParser::ExpectStatus);

  // A clock inside the exclusive is reported at once and not collected.
  EXPECT_EQ(Feed(parser, {0xF0, 0x10, 0xF8, 0x20, 0xF7}),
            (std::vector<Report>{{2, 0xF8, 0, 0}, {4, 0xF0, 0, 0}}));
  EXPECT_EQ(SysExBytes(parser), (std::vector<int>{0xF0, 0x10, 0x20, 0xF7}));
  EXPECT_EQ(parser.GetSysEx()->checksum, 0x30);
}

TEST(MIDIParser, OverlongSystemExclusiveKeepsItsStartAndFullChecksum) {
  MIDIParser parser(4);
  EXPECT_EQ(Feed(parser, {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7}),
            (std::vector<Report>{{5, 0xF0, 0, 0}}));
  // A capacity of 4 stores F0 and the first three data bytes and drops the rest, including F7, yet
  // the checksum still covers every data byte: 1 + 2 + 3 + 4 = 0x0A.
  EXPECT_EQ(SysExBytes(parser), (std::vector<int>{0xF0, 0x01, 0x02, 0x03}));
  EXPECT_EQ(parser.GetSysEx()->checksum, 0x0A);

  // With zero capacity nothing is stored, but the 300-byte exclusive still produces exactly one
  // report when F7 arrives.
  MIDIParser empty(0);
  std::vector<int> long_sysex = {0xF0};
  for (int i = 0; i < 300; ++i) long_sysex.push_back(i & 0x7F);
  long_sysex.push_back(0xF7);
  EXPECT_EQ(Feed(empty, long_sysex).size(), 1u);
  EXPECT_EQ(empty.GetSysEx()->length, 0);
}

TEST(MIDIParser, RealTimeByteWritesOnlyTheStatus) {
  MIDIParser parser(8);
  MIDIMsg out;
  out.SetNoteOn(2, 0x40, 0x50);
  // The output is first filled as a note-on; after the active-sensing byte only its status changes
  // and the data bytes 0x40 and 0x50 remain.
  ASSERT_TRUE(parser.Parse(0xFE, out));
  EXPECT_EQ(out.status, 0xFE);
  EXPECT_EQ(out.byte1, 0x40);
  EXPECT_EQ(out.byte2, 0x50);
}

}  // namespace
