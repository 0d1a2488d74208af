/*
 * Checks a MIDI file lister by passing hand-built Standard MIDI File bytes through a reader into a
 * MIDIFileShow that prints to a captured stdio file, then comparing the captured text exactly.
 * MemoryStream serves the bytes to the reader, SmfOneTrack wraps raw event bytes in a header and a
 * single track chunk, and Dump connects stream, lister and reader and reports whether the parse
 * succeeded. The remaining tests call the lister's handlers directly, with no reader, to check
 * header forms, time prefixes, short or odd events, key signature wording and the names of text
 * kinds.
 */
#include "midi/tools/midi_file_show.h"

#include <gtest/gtest.h>

#include "tests/support/stdio_capture.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "midi/midi_file_read.h"

using tonvera::MIDIFileShow;

namespace {

// Read stream over an in-memory byte vector; once every byte has been read, ReadChar returns -1,
// which is how the truncated-file case runs out of data inside an event.
class MemoryStream : public tonvera::MIDIFileReadStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> b) : bytes(std::move(b)) {}
  void Rewind() override { pos = 0; }
  int ReadChar() override { return pos < bytes.size() ? bytes[pos++] : -1; }

 private:
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

// Appends byte by byte (a range insert trips a false array-bounds warning of g++ 12).
void Append(std::vector<uint8_t>& v, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) v.push_back(b);
}

// Always writes format 1 with one track, and the chunk length is the size of events; no
// end-of-track is appended, so callers put one in themselves. Example: division 96 becomes the two
// bytes 0x00 0x60.
std::vector<uint8_t> SmfOneTrack(uint16_t division, const std::vector<uint8_t>& events) {
  std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1,
                            static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)};
  // The chunk length goes out big-endian in four bytes, the order the MThd and MTrk fields use.
  const uint32_t n = static_cast<uint32_t>(events.size());
  Append(f, {'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
             static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  for (uint8_t b : events) f.push_back(b);
  return f;
}

// Declaration order matters here: the reader points at stream and show, and show prints to
// cap.file, so each object is declared before its user and destroyed after it.
std::string Dump(const std::vector<uint8_t>& file, bool sqspec_as_text, bool* ok) {
  Capture cap;
  MemoryStream stream(file);
  MIDIFileShow show(cap.file, sqspec_as_text);
  tonvera::MIDIFileRead reader(&stream, &show);
  *ok = reader.Parse();
  return cap.Text();
}

TEST(MIDIFileShow, ListsAFileInFileOrder) {
  // Trace of the timing: the delta 0x81 0x7A is 1*128 + 122 = 250 clocks, which at division 96 is
  // 2*96 + 58 and prints as "2: 58". The tempo 0x07A120 is 500000 usec, so 60000000 / 500000 = 120
  // BPM; key byte 0xFD is -3, meaning 3 flats; the sequence number 0x01 0x07 is 263. Channel 0
  // prints as "Ch  1".
  std::vector<uint8_t> ev = {
      0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,       // 4/4
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,             // 500000 usec
      0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01,                   // 3 flats, minor
      0x00, 0xFF, 0x03, 0x05, 'P', 'i', 'a', 'n', 'o',      // track name
      0x00, 0xFF, 0x0C, 0x03, 'a', 'b', 'c',                // text kind 12
      0x81, 0x7A, 0x90, 0x3C, 0x64,                         // clock 250: note-on
      0x00, 0x3C, 0x00,                                     // running status, velocity 0
      0x00, 0xB0, 0x07, 0x64,                               // volume
      0x00, 0xFF, 0x7F, 0x14,                               // 20 bytes sequencer specific
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
      0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14,
      0x00, 0xFF, 0x21, 0x01, 0x02,                         // output cable
      0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7,                   // system exclusive
      0x00, 0xFF, 0x54, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, // SMPTE offset
      0x00, 0xFF, 0x00, 0x02, 0x01, 0x07,                   // sequence number
      0x00, 0xFF, 0x2F, 0x00,
  };
  bool ok = false;
  // With sqspec_as_text false, sequencer-specific data prints as hex, 16 bytes per line.
  const std::string text = Dump(SmfOneTrack(96, ev), false, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(text,
            "Header: Type=1 Tracks=1 Division=96\n"
            "Start Track #0\n"
            "Time:      0:  0    Time Signature   4/4  Clks/Metro.=24 32nd/Quarter=8\n"
            "Time:      0:  0    Tempo              120.00 BPM (   500000 usec/beat)\n"
            "Time:      0:  0    Key Signature      MINOR KEY  3 Flats\n"
            "Time:      0:  0    TEXT   TRACK NAME  'Piano'\n"
            "Time:      0:  0    TEXT   UNKNOWN     'abc'\n"
            "Time:      2: 58    Ch  1  NOTE ON       Note  60  Vel  100  \n"
            "Time:      2: 58    Ch  1  NOTE ON       Note  60  Vel    0    (Note off)  \n"
            "Time:      2: 58    Ch  1  CTRL CHANGE   Ctrl   7  Val  100  \n"
            "Time:      2: 58    Sequencer Specific     Length=20\n"
            "\n"
            "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 \n"
            "11 12 13 14 \n\n"
            "Time:      2: 58    META-EVENT  OUTPUT_CABLE    Length=1\n"
            "02 \n"
            "Time:      2: 58    SysEx  Type=F0   Length=3\n\n"
            "7e 01 f7 \n\n"
            "Time:      2: 58    SMPTE Event      01, 02, 03, 04, 05\n"
            "Time:      2: 58    Sequence Number  263\n"
            "Time:      2: 58    End Of Track\n"
            "End Track   #0\n");
}

TEST(MIDIFileShow, ParseErrorIsListed) {
  // Cut inside the note-on.
  std::vector<uint8_t> file = SmfOneTrack(96, {0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00});
  // The file is 14 header bytes, 8 chunk-header bytes and 8 event bytes; cutting 6 leaves only the
  // delta and 0x90, while the chunk length still claims 8, so the stream ends before the note's
  // data bytes.
  file.resize(file.size() - 6);
  bool ok = true;
  const std::string text = Dump(file, false, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(text,
            "Header: Type=1 Tracks=1 Division=96\n"
            "Start Track #0\n"
            "\nParse Error: Unexpected Stream Error\n"
            "End Track   #0\n");
}

// One header form: the division given to OnHeader, the header line expected, a clock for the
// end-of-track event, and the time prefix that clock should print with.
struct HeaderCase {
  int division;
  const char* header;
  uint32_t time;
  const char* prefix;
};

// More traces: 32769 = 1*32768 + 1 gives "1:  1"; 0xE728 is 59176, so 59176*3 + 5 gives "3:  5";
// with division 0 no split is made and the raw clock is printed.
const HeaderCase kHeaders[] = {
    {96, "Header: Type=0 Tracks=1 Division=96\n", 250, "Time:      2: 58    "},
    {32768, "Header: Type=0 Tracks=1 Division=32768\n", 32769, "Time:      1:  1    "},
    // 0xE7 is -25 as a signed byte: 25 frames per second, 40 ticks per frame; the time is
    // still divided by the raw 16-bit value.
    {0xE728, "Header: Type=0 Tracks=1 SMPTE=25 Division=40\n", 0xE728 * 3 + 5, "Time:      3:  5    "},
    {0, "Header: Type=0 Tracks=1 Division=0\n", 123456, "Time:    123456     "},
};

// Each case uses a fresh lister and capture, so the text holds only that case's header line and
// one prefixed end-of-track line.
TEST(MIDIFileShow, HeaderFormsAndTimePrefix) {
  for (const HeaderCase& c : kHeaders) {
    SCOPED_TRACE(c.division);
    Capture cap;
    MIDIFileShow show(cap.file);
    show.OnHeader(0, 1, c.division);
    show.OnEndOfTrack(c.time);
    EXPECT_EQ(cap.Text(), std::string(c.header) + c.prefix + "End Of Track\n");
  }
  // Before any header the plain clock form is used.
  Capture cap;
  MIDIFileShow show(cap.file);
  // No OnHeader has been called on this lister, so the clock prints unsplit.
  show.ShowTime(7);
  EXPECT_EQ(cap.Text(), "Time:         7     ");
}

TEST(MIDIFileShow, EventsPrintedWithinTheirData) {
  Capture cap;
  MIDIFileShow as_text(cap.file, true);
  // Exactly the bytes of the event on the heap, no terminating zero: a read past them is
  // caught by the address sanitizer.
  const std::vector<uint8_t> data = {'a', 'b', 'c'};
  // The lister was built with sqspec_as_text true, so the data prints as characters; in the next
  // case printing stops at the zero byte, leaving only "x".
  as_text.OnSequencerSpecific(0, 3, data.data());
  const uint8_t with_zero[4] = {'x', 0, 'y', 'z'};
  as_text.OnSequencerSpecific(0, 4, with_zero);
  // Short events of the fixed-size kinds print their missing bytes as 0.
  const uint8_t one[1] = {0x05};
  // A one-byte sequence number is read with its second byte as 0, so 0x05 becomes 0x05 * 256 =
  // 1280.
  as_text.OnMetaMisc(0, 0x00, 1, one);
  as_text.OnMetaMisc(0, 0x54, 1, one);
  // Kind 0x20 with length 0 and null data prints its name, Length=0 and an empty data line.
  as_text.OnMetaMisc(0, 0x20, 0, nullptr);
  EXPECT_EQ(cap.Text(),
            "Time:         0     Sequencer Specific     Length=3\nabc\n"
            "Time:         0     Sequencer Specific     Length=4\nx\n"
            "Time:         0     Sequence Number  1280\n"
            "Time:         0     SMPTE Event      05, 00, 00, 00, 00\n"
            "Time:         0     META-EVENT  CHANNEL_PREFIX  Length=0\n\n");
}

TEST(MIDIFileShow, KeySignaturesAndTextKinds) {
  Capture cap;
  MIDIFileShow show(cap.file);
  // A positive count means sharps, a negative one flats, and 0 prints as "0 Sharps"; a mode of 1
  // prints MINOR.
  show.OnKeySig(0, 2, 0);
  show.OnKeySig(0, 0, 1);
  show.OnKeySig(0, -7, 0);
  const char* kinds[] = {"SEQ. #    ", "GENERIC   ", "COPYRIGHT ", "TRACK NAME", "INST. NAME",
                         "LYRIC     ", "MARKER    ", "CUE       ", "PROGRAM   ", "DEVICE    ",
                         "UNKNOWN   "};
  std::string expected =
      "Time:         0     Key Signature      MAJOR KEY  2 Sharps\n"
      "Time:         0     Key Signature      MINOR KEY  0 Sharps\n"
      "Time:         0     Key Signature      MAJOR KEY  7 Flats\n";
  // Kinds 0 to 9 each have their own padded name; every kind from 10 to 16 prints as UNKNOWN.
  for (int type = 0; type <= 16; ++type) {
    show.OnText(0, type, 1, "t");
    expected += std::string("Time:         0     TEXT   ") + kinds[type < 10 ? type : 10] + "  't'\n";
  }
  EXPECT_EQ(cap.Text(), expected);
}

}  // namespace
