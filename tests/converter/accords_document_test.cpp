#include "converter/accords_document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const std::u16string& text, bool bom = true) {
  std::vector<uint8_t> bytes;
  if (bom) {
    bytes.push_back(0xFF);
    bytes.push_back(0xFE);
  }
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

const std::u16string kHeader =
    u"Dichotic_Accords_File_Format_Version 0  Commentary:\r\n"
    u"my song\r\n"
    u"Transposition 12  Chain_Speed 1.500  Dont_Change_GM_Instrument 1  Instrument_Number 7\r\n"
    u"Instrum\tDurat-n\tTempBPS\tVoices\tVolume\tnote pan\r\n";

bool parse(AccordsDocument& doc, const std::u16string& body, bool bom = true) {
  std::vector<uint8_t> bytes = bytesOf(kHeader + body, bom);
  return parseAccordsBytes(doc, bytes.data(), bytes.size());
}

std::u16string format(const AccordsDocument& doc, int digits, bool number, int mode) {
  std::u16string out;
  formatAccordsDocument(doc, out, digits, number, mode);
  return out;
}

AccordsDocument twoVoiceDocument() {
  AccordsDocument doc;
  AccordLine line = makeEmptyAccordLine();
  line.duration = 500;
  line.tempo_bps = 1000;
  line.voice_count = 2;
  line.volume = 90;
  setAccordComment(line, u"intro", 5);
  AccordVoice voices[2] = {{.pan = 0.5, .note = 0}, {.pan = -1.0, .note = 12}};
  EXPECT_TRUE(doc.appendLine(line, voices));
  return doc;
}

}  // namespace

TEST(AccordsReader, ReadsHeaderSettingsAndLines) {
  AccordsDocument doc;
  ASSERT_TRUE(parse(doc, u"5\t500\t1000\t3\t90\t   0 +0.50 X  -36 -1.00 ;1 intro\r\n0\t250\t1000\t0\r\n"));
  EXPECT_EQ(doc.error_bits, 0);
  EXPECT_EQ(doc.Commentary, u"my song");
  EXPECT_EQ(doc.Transposition, 12);
  EXPECT_DOUBLE_EQ(doc.Chain_Speed, 1.5);
  EXPECT_EQ(doc.Dont_Change_GM_Instrument, 1);
  EXPECT_EQ(doc.Instrument_Number, 7);
  EXPECT_EQ(doc.header_text, kHeader.substr(0, kHeader.size() - 2));
  ASSERT_EQ(doc.line_count, 2);
  const AccordLine& a = doc.lines[0];
  EXPECT_EQ(a.instrument, 5);
  EXPECT_EQ(a.duration, 500);
  EXPECT_EQ(a.voice_count, 3);
  EXPECT_EQ(a.volume, 90);
  EXPECT_EQ(std::u16string(a.comment), u"intro");
  AccordVoice v[kMaxAccordVoices];
  doc.unpackVoices(a, v);
  EXPECT_EQ(v[0].silent, 0);
  EXPECT_EQ(v[0].note, 0);
  EXPECT_DOUBLE_EQ(v[0].pan, 0.5);
  EXPECT_EQ(v[1].silent, 1);
  EXPECT_EQ(v[2].note, -36);
  EXPECT_DOUBLE_EQ(v[2].pan, -1.0);
  EXPECT_EQ(doc.lines[1].voice_count, 0);
  EXPECT_EQ(doc.lines[1].duration, 250);
}

TEST(AccordsReader, GeneratorKeysReadTheSame) {
  AccordsDocument doc;
  std::u16string text =
      u"Dichotic_Accords_File_Format_Version 0  Commentary:\r\nc\r\n"
      u"Transposition -3  Sequence_Speed 2  Dont_Change_GM_Instr 0  Instrument_Number 4\r\nt\r\n"
      u"0\t100\t1000\t1\t80\t   5 +1 ;1\r\n";
  std::vector<uint8_t> bytes = bytesOf(text);
  ASSERT_TRUE(parseAccordsBytes(doc, bytes.data(), bytes.size()));
  EXPECT_EQ(doc.Transposition, -3);
  EXPECT_DOUBLE_EQ(doc.Chain_Speed, 2.0);
  EXPECT_EQ(doc.Instrument_Number, 4);
  EXPECT_DOUBLE_EQ(doc.voiceAt(doc.lines[0], 0).pan, 1.0);
}

struct ErrorCase {
  const char* what;
  std::u16string text;
  bool bom;
  int bits;
};

TEST(AccordsReader, EachFailureSetsItsOneBit) {
  const std::u16string sig = u"Dichotic_Accords_File_Format_Version";
  const ErrorCase cases[] = {
      {"empty", u"", false, 2},
      {"no byte-order mark", kHeader + u"0\t1\t1\t0\r\n", false, 2},
      {"no signature", u"Hello 0\r\na\r\nb\r\nc\r\nd\r\n", true, 4},
      {"signature and one more letter", sig + u"X 0\r\na\r\nb\r\nc\r\nd\r\n", true, 8},
      {"version 1", sig + u" 1\r\na\r\nb\r\nc\r\nd\r\n", true, 8},
      {"version missing", sig + u"\r\na\r\nb\r\nc\r\nd\r\n", true, 8},
      {"four lines", sig + u" 0\r\na\r\nb\r\nc\r\n", true, 8},
      {"LF line ends", sig + u" 0\na\nb\nc\nd\n", true, 8},
  };
  for (const ErrorCase& c : cases) {
    AccordsDocument doc;
    std::vector<uint8_t> bytes = bytesOf(c.text, c.bom);
    EXPECT_FALSE(parseAccordsBytes(doc, bytes.data(), bytes.size())) << c.what;
    EXPECT_EQ(doc.error_bits, c.bits) << c.what;
  }
}

TEST(AccordsReader, OddSizeIgnoresTheTrailingByte) {
  AccordsDocument doc;
  std::vector<uint8_t> bytes = bytesOf(kHeader + u"1\t2\t3\t0");
  bytes.push_back('7');
  ASSERT_TRUE(parseAccordsBytes(doc, bytes.data(), bytes.size()));
  ASSERT_EQ(doc.line_count, 1);
  EXPECT_EQ(doc.lines[0].tempo_bps, 3);
}

TEST(AccordsReader, LineEndsAndBlankLines) {
  AccordsDocument doc;
  // A trailing CR LF adds no line; a last line without CR LF is read.
  ASSERT_TRUE(parse(doc, u"1\t2\t3\t0\r\n"));
  EXPECT_EQ(doc.line_count, 1);
  ASSERT_TRUE(parse(doc, u"1\t2\t3\t0\r\n4\t5\t6\t0"));
  EXPECT_EQ(doc.line_count, 2);
  // A blank last line repeats the previous accord with an empty comment.
  ASSERT_TRUE(parse(doc, u"9\t300\t1000\t2\t70\t   1 -1.00  20 +1.00 ;1 hey\r\n\r\n"));
  ASSERT_EQ(doc.line_count, 2);
  const AccordLine& last = doc.lines[1];
  EXPECT_EQ(last.instrument, 9);
  EXPECT_EQ(last.voice_count, 2);
  EXPECT_EQ(last.volume, 70);
  EXPECT_EQ(doc.voiceAt(last, 1).note, 20);
  EXPECT_EQ(last.comment[0], 0);
}

// A CR followed by LF ends a line, and so does a CR followed by anything else; only the LF is
// skipped, so no line loses its first character.
TEST(AccordsReader, CrAloneEndsALineAndSkipsNothing) {
  std::u16string crHeader, doubledHeader;
  for (char16_t c : kHeader) {
    if (c != u'\n') crHeader += c;
    if (c == u'\r') doubledHeader += c;
    doubledHeader += c;
  }
  const struct {
    const char* what;
    std::u16string text;
    std::vector<int32_t> instruments;
  } cases[] = {
      {"CR LF", kHeader + u"12\t2\t3\t0\r\n45\t5\t6\t0\r\n", {12, 45}},
      {"CR alone", crHeader + u"12\t2\t3\t0\r45\t5\t6\t0\r", {12, 45}},
      {"CR alone, no end on the last line", crHeader + u"12\t2\t3\t0\r45\t5\t6\t0", {12, 45}},
      {"both kinds mixed", kHeader + u"12\t2\t3\t0\r45\t5\t6\t0\r\n78\t1\t1\t0\r", {12, 45, 78}},
      // CRs before an LF belong to one line end, as in a file whose CR LF ends were doubled.
      {"CR CR LF", kHeader + u"12\t2\t3\t0\r\r\n45\t5\t6\t0\r\n", {12, 45}},
      {"every line end doubled", doubledHeader + u"12\t2\t3\t0\r\r\n45\t5\t6\t0\r\r\n", {12, 45}},
      // Without an LF after them, the second CR ends an empty line, which repeats the accord before it.
      {"CR CR", crHeader + u"12\t2\t3\t0\r\r45\t5\t6\t0\r", {12, 12, 45}},
      {"CR CR at the end", crHeader + u"12\t2\t3\t0\r45\t5\t6\t0\r\r", {12, 45, 45}},
      // An LF that does not follow a CR stays part of its line, as before.
      {"LF alone", kHeader + u"12\t2\t3\t0\n45\t5\t6\t0\r\n", {12}},
  };
  for (const auto& c : cases) {
    AccordsDocument doc;
    std::vector<uint8_t> bytes = bytesOf(c.text);
    ASSERT_TRUE(parseAccordsBytes(doc, bytes.data(), bytes.size())) << c.what;
    EXPECT_EQ(doc.Commentary, u"my song") << c.what;
    EXPECT_EQ(doc.Transposition, 12) << c.what;
    EXPECT_EQ(doc.Instrument_Number, 7) << c.what;
    std::vector<int32_t> instruments;
    for (int32_t i = 0; i < doc.line_count; ++i) instruments.push_back(doc.lines[i].instrument);
    EXPECT_EQ(instruments, c.instruments) << c.what;
  }
}

TEST(AccordsReader, FirstLineWithMissingNumbersStartsFromZero) {
  AccordsDocument doc;
  ASSERT_TRUE(parse(doc, u"\r\n"));
  ASSERT_EQ(doc.line_count, 1);
  const AccordLine& line = doc.lines[0];
  EXPECT_EQ(line.instrument, 0);
  EXPECT_EQ(line.duration, 0);
  EXPECT_EQ(line.voice_count, 0);
  // Settings missing from a short settings line keep their defaults.
  std::u16string text =
      u"Dichotic_Accords_File_Format_Version 0  Commentary:\r\n\r\nTransposition 4\r\nt\r\n0\t1\t1\t0\r\n";
  std::vector<uint8_t> bytes = bytesOf(text);
  AccordsDocument fresh;
  ASSERT_TRUE(parseAccordsBytes(fresh, bytes.data(), bytes.size()));
  EXPECT_EQ(fresh.Transposition, 4);
  EXPECT_DOUBLE_EQ(fresh.Chain_Speed, 1.0);
  EXPECT_EQ(fresh.Instrument_Number, 0);
}

TEST(AccordsReader, VoicesALineDoesNotGiveAreDropped) {
  AccordsDocument doc;
  // Three voices promised, two given (the second without its pan).
  ASSERT_TRUE(parse(doc, u"0\t100\t1000\t3\t80\t   1 +0.00  2\r\n"));
  EXPECT_EQ(doc.lines[0].voice_count, 1);
  EXPECT_EQ(doc.voiceAt(doc.lines[0], 0).note, 1);
}

TEST(AccordsReader, VoiceCountLimitsAndCommentRule) {
  std::u16string many = u"0\t100\t1000\t300\t80\t";
  for (int i = 0; i < 300; ++i) many += u"  10 +0.00";
  AccordsDocument doc;
  ASSERT_TRUE(parse(doc, many + u"\r\n"));
  EXPECT_EQ(doc.lines[0].voice_count, 256);
  // The word after the 256th voice is the comment.
  EXPECT_EQ(std::u16string(doc.lines[0].comment), u"10");

  ASSERT_TRUE(parse(doc, u"0\t100\t1000\t-4\t80\r\n"));
  EXPECT_EQ(doc.lines[0].voice_count, 0);
  EXPECT_EQ(std::u16string(doc.lines[0].comment), u"80");

  ASSERT_TRUE(parse(doc, u"0\t100\t1000\t1\t80\t   1 +0.00 ;1 two words\r\n"));
  EXPECT_EQ(std::u16string(doc.lines[0].comment), u"two");
  ASSERT_TRUE(parse(doc, u"0\t100\t1000\t1\t80\t   1 +0.00 abcdefghijklmnopqrst\r\n"));
  EXPECT_EQ(std::u16string(doc.lines[0].comment), u"abcdefghijklmno");
}

TEST(AccordsWriter, WritesTheDocumentedLayout) {
  AccordsDocument doc = twoVoiceDocument();
  const std::u16string expectedHead =
      u"\uFEFFDichotic_Accords_File_Format_Version 0  Commentary:\r\n\r\n"
      u"Transposition 0  Chain_Speed 1.000  Dont_Change_GM_Instrument 0  Instrument_Number 0\r\n"
      u"Instrum\tDurat-n\tTempBPS\tVoices\tVolume\tnote pan\r\n";
  EXPECT_EQ(format(doc, 2, true, 1), expectedHead + u"0\t500\t1000\t2\t90\t   0 +0.50  12 -1.00 ;1 intro\r\n");
  EXPECT_EQ(format(doc, 0, false, 1), expectedHead + u"0\t500\t1000\t2\t90\t   0 +0  12 -1 intro\r\n");
  EXPECT_EQ(format(doc, 2, false, 2), expectedHead + u"0\t500\t1000\t2\t90\t   0 +0.50  12 -1.00 ;intro\r\n");
  EXPECT_EQ(format(doc, 2, true, 2), expectedHead + u"0\t500\t1000\t2\t90\t   0 +0.50  12 -1.00 ;1 intro\r\n");
  EXPECT_EQ(format(doc, 2, false, 0), expectedHead + u"0\t500\t1000\t2\t90\t   0 +0.50  12 -1.00\r\n");
}

TEST(AccordsWriter, NotesSilentVoicesPausesAndBreaksInTexts) {
  AccordsDocument doc;
  doc.Commentary = u"a\r\nb";
  AccordLine line = makeEmptyAccordLine();
  line.voice_count = 4;
  AccordVoice voices[4] = {{.note = 9}, {.note = 10}, {.note = -3}, {.silent = 1}};
  EXPECT_TRUE(doc.appendLine(line, voices));
  AccordLine pause = makeEmptyAccordLine();
  pause.duration = 7;
  pause.volume = 55;  // a line without voices writes no volume
  EXPECT_TRUE(doc.appendLine(pause, nullptr));
  std::u16string out = format(doc, 1, true, 1);
  EXPECT_NE(out.find(u"\r\na  b\r\n"), std::u16string::npos);
  EXPECT_NE(out.find(u"0\t0\t0\t4\t0\t   9 +0.0  10 +0.0  -3 +0.0 X ;1\r\n0\t7\t0\t0 ;2\r\n"), std::u16string::npos);
}

TEST(AccordsWriter, RoundTrip) {
  AccordsDocument doc = twoVoiceDocument();
  doc.Chain_Speed = 1.23456;
  doc.Transposition = -7;
  std::u16string text = format(doc, 2, true, 1);
  std::vector<uint8_t> bytes = bytesOf(text.substr(1));
  AccordsDocument back;
  ASSERT_TRUE(parseAccordsBytes(back, bytes.data(), bytes.size()));
  EXPECT_DOUBLE_EQ(back.Chain_Speed, 1.235);
  EXPECT_EQ(back.Transposition, -7);
  ASSERT_EQ(back.line_count, 1);
  EXPECT_EQ(format(back, 2, true, 1), text);
}

TEST(AccordsDocumentLines, EraseMovesLinesDown) {
  AccordsDocument doc;
  for (int i = 0; i < 3; ++i) {
    AccordLine line = makeEmptyAccordLine();
    line.duration = i;
    EXPECT_TRUE(doc.appendLine(line, nullptr));
  }
  EXPECT_FALSE(doc.eraseLine(-1));
  EXPECT_TRUE(doc.eraseLine(3));
  EXPECT_EQ(doc.line_count, 3);
  EXPECT_TRUE(doc.eraseLine(0));
  ASSERT_EQ(doc.line_count, 2);
  EXPECT_EQ(doc.lines[0].duration, 1);
  EXPECT_EQ(doc.lines[1].duration, 2);
}

namespace {

// Text of `lines` accord lines whose voices and comments vary, long enough to span blocks.
std::u16string manyLines(int lines) {
  std::u16string body;
  for (int i = 0; i < lines; ++i) {
    std::string line = std::to_string(i % 128) + "\t" + std::to_string(10 + i % 700) + "\t1000\t" +
                       std::to_string(1 + i % 7) + "\t" + std::to_string(40 + i % 80) + "\t";
    for (int k = 0; k <= i % 7; ++k)
      line += (k == 3 ? std::string(" X")
                      : "  " + std::to_string(20 + (i + k) % 90) + " " + (k % 2 ? "-" : "+") + "0." +
                            std::to_string(10 + (i * k) % 90));
    line += " ;" + std::to_string(i + 1) + (i % 5 ? "" : " c" + std::to_string(i)) + "\r\n";
    body.append(line.begin(), line.end());
  }
  return body;
}

}  // namespace

// The reader takes the text in blocks: a line, a CR or the unit after it may fall on either side
// of a block's end, and every line still reads as in one piece.
TEST(AccordsReader, LinesAcrossBlockEndsReadWhole) {
  const std::u16string body = manyLines(300);
  AccordsDocument reference;
  ASSERT_TRUE(parse(reference, body));
  const std::u16string text = format(reference, 2, true, 1);
  for (size_t shift = 0; shift < 3; ++shift) {
    // Padding in the commentary moves the first accord line's CR onto the last unit of the
    // first block, or one before or after it.
    const size_t block = 1u << 19;
    const size_t firstEnd = text.find(u'\r', text.find(u"note pan"));
    std::u16string shifted = text;
    const size_t pad = block - 1 - shift - firstEnd + 1;
    shifted.insert(text.find(u"\r\n") + 2, std::u16string(pad, u'x'));
    AccordsDocument doc;
    ASSERT_TRUE(parseAccordsUnits(doc, shifted.data(), shifted.size())) << shift;
    ASSERT_EQ(shifted.find(u'\r', shifted.find(u"note pan")), block - shift) << shift;
    doc.Commentary = reference.Commentary;
    EXPECT_EQ(format(doc, 2, true, 1), text) << shift;
  }
}

// A file whose lines end in CR alone, or in CR CR LF, reads as its CR LF twin, also when a CR is
// the last unit of a block and the units after it are in the next one.
TEST(AccordsReader, CrAloneAtBlockEndsSkipsNothing) {
  AccordsDocument reference;
  ASSERT_TRUE(parse(reference, manyLines(300)));
  const std::u16string text = format(reference, 2, true, 1);
  std::u16string crOnly, doubled;
  for (char16_t c : text) {
    if (c != u'\n') crOnly += c;
    if (c == u'\r') doubled += c;
    doubled += c;
  }
  const size_t block = 1u << 19;
  for (const std::u16string& form : {crOnly, doubled}) {
    // The first accord line's CR one before the last unit of the first block, on that last unit,
    // or on the first unit of the second block.
    for (size_t at : {block - 2, block - 1, block}) {
      const size_t firstEnd = form.find(u'\r', form.find(u"note pan"));
      std::u16string shifted = form;
      const size_t commentary = form.find_first_not_of(u"\r\n", form.find(u'\r'));
      shifted.insert(commentary, std::u16string(at - firstEnd, u'x'));
      ASSERT_EQ(shifted.find(u'\r', shifted.find(u"note pan")), at);
      AccordsDocument doc;
      ASSERT_TRUE(parseAccordsUnits(doc, shifted.data(), shifted.size())) << at;
      ASSERT_EQ(doc.line_count, reference.line_count) << at;
      doc.Commentary = reference.Commentary;
      EXPECT_EQ(format(doc, 2, true, 1), text) << at;
    }
  }
}

// A zero unit reads as a blank: it ends no line and no file.
TEST(AccordsReader, AZeroUnitReadsAsABlank) {
  std::u16string body = manyLines(20);
  const size_t line11 = [&] {
    size_t at = 0;
    for (int i = 0; i < 10; ++i) at = body.find(u"\r\n", at) + 2;
    return at;
  }();
  std::u16string withZero = body;
  withZero[body.find(u' ', body.find(u'\t', line11 + 8))] = u'\0';  // between a note and its pan
  AccordsDocument doc, reference;
  ASSERT_TRUE(parse(reference, body));
  ASSERT_TRUE(parse(doc, withZero));
  ASSERT_EQ(doc.line_count, 20);
  EXPECT_EQ(format(doc, 2, true, 1), format(reference, 2, true, 1));
  std::u16string header = kHeader;
  header[kHeader.find(u"my") + 2] = u'\0';
  std::vector<uint8_t> bytes = bytesOf(header + body);
  ASSERT_TRUE(parseAccordsBytes(doc, bytes.data(), bytes.size()));
  EXPECT_EQ(doc.Commentary, u"my song");
  EXPECT_EQ(doc.line_count, 20);
}

// Voices that do not fit the packed form (large notes, more distinct pans than the table holds)
// keep their values exactly, also through a change of note.
TEST(AccordsDocumentVoices, ValuesBeyondThePackedFormStayExact) {
  AccordsDocument doc;
  std::vector<AccordVoice> expected;
  for (int i = 0; i < 70000; ++i) {
    AccordLine line = makeEmptyAccordLine();
    line.voice_count = 3;
    AccordVoice v[3] = {{.pan = i / 70000.0, .note = i % 100},
                        {.pan = -0.5, .note = (i % 2 ? 100000 : -40000) + i},
                        {.pan = 0.0, .note = 0, .silent = 1}};
    EXPECT_TRUE(doc.appendLine(line, v));
    expected.insert(expected.end(), v, v + 3);
  }
  for (int i = 0; i < doc.line_count; i += 997) {
    EXPECT_TRUE(doc.voices.addToNote(doc.lines[i].first_voice, -5));
    EXPECT_TRUE(doc.voices.addToNote(doc.lines[i].first_voice + 1, -5));
    EXPECT_TRUE(doc.voices.addToNote(doc.lines[i].first_voice + 2, -5));
    expected[3 * i].note -= 5;
    expected[3 * i + 1].note -= 5;
  }
  for (int i = 0; i < doc.line_count; ++i) {
    AccordVoice v[3];
    doc.unpackVoices(doc.lines[i], v);
    for (int k = 0; k < 3; ++k) {
      const AccordVoice& e = expected[3 * i + k];
      ASSERT_EQ(v[k].silent, e.silent) << i;
      if (e.silent) continue;
      ASSERT_EQ(v[k].note, e.note) << i << " " << k;
      ASSERT_EQ(v[k].pan, e.pan) << i << " " << k;
    }
  }
}

// Voices are numbered in 32 bits: a line that would pass the last number is refused, never
// wrapped round onto the voices of the first lines.
TEST(AccordsDocumentVoices, ALinePastTheLastVoiceNumberIsRefused) {
  constexpr uint64_t kBlock = VoicePool::kBlockSize, kMax = VoicePool::kMaxVoices;
  struct Case {
    uint64_t used;
    uint32_t count;
    bool placed;
    uint64_t start;
  };
  const Case cases[] = {
      {0, 256, true, 0},
      {kBlock - 10, 256, true, kBlock},  // a line never straddles two blocks
      {kMax - 256, 256, true, kMax - 256},
      {kMax - 255, 256, false, 0},
      {kMax - 16, 100, false, 0},  // the next block would begin at 2^32, that is at 0 in 32 bits
      {kMax, 1, false, 0},
  };
  for (const Case& c : cases) {
    uint32_t start = 12345;
    EXPECT_EQ(VoicePool::placeLine(c.used, c.count, kMax, start), c.placed) << c.used << " + " << c.count;
    if (c.placed) {
      EXPECT_EQ(start, c.start) << c.used;
    }
  }

  // A document whose pool reaches its limit: the line is refused as one without memory, the
  // lines before keep their voices, and the document is not written.
  AccordsDocument doc;
  doc.voices = VoicePool(3 * 256 + 100);
  std::vector<AccordVoice> voices(256);
  AccordLine line = makeEmptyAccordLine();
  line.voice_count = 256;
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 256; ++k) voices[k] = {.pan = 0.25, .note = i * 1000 + k};
    ASSERT_TRUE(doc.appendLine(line, voices.data()));
  }
  EXPECT_FALSE(doc.appendLine(line, voices.data()));
  EXPECT_EQ(doc.line_count, 3);
  EXPECT_TRUE(doc.memoryRefused());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(doc.voiceAt(doc.lines[i], 255).note, i * 1000 + 255);
  const std::string path = testing::TempDir() + "pool_limit.daccords";
  errno = 0;
  EXPECT_FALSE(writeAccordsDocument(doc, std::u16string(path.begin(), path.end()), 2, false, 0));
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}
