/*
 * Checks the accords text format: how accord lines and the header are written, how
 * `readAccordsBuffer` reads them back, and how `readAccordsFile` and `saveAccordsFile` handle real
 * files. A file is UTF-16 little-endian (`le` encodes it) and holds, in order, a byte-order-mark
 * line with the signature, a comment line, a settings line and a column line, then one accord per
 * CR LF line. The `AccordsRead` fixture resets its buffer, count and flags before every read, so
 * each case sees only that read's results. `FileTest` supplies the reported messages, temporary
 * paths and byte-level file access.
 */
#include "generator/accords/accords_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "tests/accords/accord_builder.h"
#include "tests/accords/file_fixture.h"

namespace {

using accords_test::ascii16;
using accords_test::FileTest;
using accords_test::le;

// The signature word, version 0 and the word Commentary; the comment itself takes the next line.
const std::u16string kHeaderStart = u"\xFEFF" u"Dichotic_Accords_File_Format_Version 0  Commentary:\r\n";
const std::u16string kColumns = u"Instrum\tDurat-n\tTempBPS\tVoices\tVolume\tnote pan\r\n";

// Copies at most 15 units of `name`, stopping at its terminator; the units after them keep what
// `makeAccord` gave them.
Accord withFields(Accord a, int instrument, int duration, int tempo, int volume, const char16_t* name = u"") {
  a.instrument = instrument;
  a.duration = duration;
  a.tempo = tempo;
  a.volume = volume;
  for (int i = 0; name[i] && i < 15; ++i) a.name[i] = name[i];
  return a;
}

// Renders one accord through `formatAccordLine` into a `DualString` and returns the wide text, so
// cases can compare against UTF-16 literals.
std::u16string line(const Accord& a, int number) {
  DualString s;
  formatAccordLine(a, number, s);
  return s.wide();
}

// Fields are tab-separated: instrument, duration, tempo, note count, volume, then the notes as
// pitch and signed pan, a muted note as X, then `;number` and an optional name. An accord with no
// notes writes no volume or note column (55 is dropped in the third case), and an `INT_MIN` pan is
// written in full.
TEST(AccordsFormat, AccordLines) {
  const Accord chord = withFields(makeAccord({{0, -1}, {4, 0}, {7, 1}}), 0, 1, 1, 100);
  struct Case {
    Accord accord;
    int number;
    std::u16string text;
  } cases[] = {
      {chord, 1, u"0\t1\t1\t3\t100\t   0 -1   4 +0   7 +1 ;1\r\n"},
      {withFields(makeAccord({{0, -1}, muted(4), {7, 1}}), 0, 1, 1, 100), 1,
       u"0\t1\t1\t3\t100\t   0 -1 X   7 +1 ;1\r\n"},
      {withFields(makeAccord({}), 0, 1, 1, 55), 12, u"0\t1\t1\t0 ;12\r\n"},
      {withFields(makeAccord({{7, 0}, {12, 1}, {-3, -1}, {-12, 5}, {130, -20}}), 127, 1000, 30, 90, u"Name"), 7000,
       u"127\t1000\t30\t5\t90\t   7 +0  12 +1   -3 -1   -12 +5  130 -20 ;7000 Name\r\n"},
      {withFields(makeAccord({{9, INT_MIN}}), -1, -2, -3, -4), 2, u"-1\t-2\t-3\t1\t-4\t   9 -2147483648 ;2\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(line(c.accord, c.number), c.text);
}

TEST(AccordsFormat, HeaderAndSettingsLine) {
  struct Case {
    SequenceSettings settings;
    std::u16string settingsLine;
  } cases[] = {
      {{0, 1.0, 0, 0}, u"Transposition 0  Sequence_Speed 1  Dont_Change_GM_Instr 0  Instrument_Number 0\r\n"},
      {{-5, 0.3, 1, 127}, u"Transposition -5  Sequence_Speed 0.3  Dont_Change_GM_Instr 1  Instrument_Number 127\r\n"},
      {{12, 1234567.0, 0, 3}, u"Transposition 12  Sequence_Speed 1.23457e+006  Dont_Change_GM_Instr 0  Instrument_Number 3\r\n"},
  };
  for (const Case& c : cases) {
    DualString header;
    formatAccordsHeader(c.settings, u"my comment", header);
    EXPECT_EQ(header.wide(), kHeaderStart + u"my comment\r\n" + c.settingsLine + kColumns);
  }
  // The comment is cut to 511 characters.
  DualString header;
  formatAccordsHeader({}, std::u16string(600, u'c'), header);
  EXPECT_NE(header.wide().find(std::u16string(511, u'c') + u"\r\n"), std::u16string::npos);
  EXPECT_EQ(header.wide().find(std::u16string(512, u'c')), std::u16string::npos);
}

// With `swapOutput` the written body has 60 at +1 and 64 at -1, yet the stored accord still
// describes as 60L 64R; without manipulators the pans are written as stored.
TEST(AccordsFormat, ManipulatorsApplyToTheWrittenCopiesOnly) {
  const Accord stored[] = {withFields(makeAccord({{60, -1}, {64, 1}}), 0, 1, 1, 100)};
  ManipulatorSettings swap;
  swap.swapOutput = true;
  DualString header, body;
  formatAccordsText({}, u"", stored, 1, &swap, header, body);
  EXPECT_EQ(body.wide(), u"0\t1\t1\t2\t100\t  60 +1  64 -1 ;1\r\n");
  EXPECT_EQ(describe(stored[0]), "60L 64R");
  DualString header2, plain;
  formatAccordsText({}, u"", stored, 1, nullptr, header2, plain);
  EXPECT_EQ(plain.wide(), u"0\t1\t1\t2\t100\t  60 -1  64 +1 ;1\r\n");
}

// An accords file of the given accord lines after the four header lines.
std::string accordsFile(const std::vector<std::u16string>& lines, bool finalCrLf = true,
                        const std::u16string& settings = u"Transposition 3  Sequence_Speed 0.5  Dont_Change_GM_Instr 1  Instrument_Number 9") {
  // With `finalCrLf` false the last accord line has no CR LF, which lets tests read files whose
  // text ends mid-line.
  std::u16string text = kHeaderStart + u"the comment\r\n" + settings + u"\r\n" + kColumns;
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || finalCrLf) text += u"\r\n";
  }
  return le(text);
}

// `read` sizes the buffer to `max` slots (at least one, so `data()` has storage even for a zero or
// negative `max`) and passes `count` in as the capacity, getting back the number of accords read.
// Both flags start true, so a false result shows that the reader cleared them.
class AccordsRead : public FileTest {
 protected:
  // Reads the bytes; sequence holds the accords read.
  bool read(const std::string& bytes, int max = kMaxSequenceAccords) {
    sequence.assign(static_cast<size_t>(std::max(max, 1)), Accord{});
    count = max;
    cut = true;
    notesCut = true;
    return readAccordsBuffer(bytes.data(), bytes.size(), u"file.daccords", settings, comment, sequence.data(), count,
                             &cut, &notesCut);
  }
  std::vector<Accord> sequence;
  int count = 0;
  bool cut = false;       // lines left unread
  bool notesCut = false;  // notes of a line left unread
  SequenceSettings settings;
  std::u16string comment;
};

// The second line gives no notes, so it has no volume column and reads with zero notes and an
// empty name; "X" reads as a muted slot, described as x.
TEST_F(AccordsRead, SettingsCommentAndFields) {
  ASSERT_TRUE(read(accordsFile({u"5\t200\t3\t3\t90\t   0 -1 X  12 +1 ;1 First", u"0\t1\t1\t0 ;2"})));
  EXPECT_TRUE(messages().empty());
  ASSERT_EQ(count, 2);
  EXPECT_EQ(comment, u"the comment");
  EXPECT_EQ(settings.transposition, 3);
  EXPECT_EQ(settings.sequenceSpeed, 0.5);
  EXPECT_EQ(settings.dontChangeGmInstrument, 1);
  EXPECT_EQ(settings.instrumentNumber, 9);
  const Accord& a = sequence[0];
  EXPECT_EQ(a.instrument, 5);
  EXPECT_EQ(a.duration, 200);
  EXPECT_EQ(a.tempo, 3);
  EXPECT_EQ(a.volume, 90);
  EXPECT_EQ(describe(a), "0L x 12R");
  EXPECT_EQ(std::u16string(a.name), u"First");
  EXPECT_EQ(sequence[1].noteCount, 0);
  EXPECT_EQ(std::u16string(sequence[1].name), u"");
}

// Each settings key word is skipped without being checked and values are taken by position, so
// "Transp 4  Chain_Speed 2.5" still gives 4 and 2.5. A value that is not a number reads 0, and so
// do the values after it.
TEST_F(AccordsRead, SettingsKeyWordsAreSkippedUnread) {
  ASSERT_TRUE(read(accordsFile({u"0\t1\t1\t0 ;1"}, true, u"Transp 4  Chain_Speed 2.5  Keep 0  Instr 17")));
  EXPECT_EQ(settings.transposition, 4);
  EXPECT_EQ(settings.sequenceSpeed, 2.5);
  EXPECT_EQ(settings.instrumentNumber, 17);
  ASSERT_TRUE(read(accordsFile({u"0\t1\t1\t0 ;1"}, true, u"Transposition x")));
  EXPECT_EQ(settings.transposition, 0);
  EXPECT_EQ(settings.sequenceSpeed, 0.0);
}

// A name is the first word after the notes, with or without `;number`, and keeps only its first 15
// units. A negative voice count reads no notes and takes the volume column as the name, leaving
// volume 0. A pitch word reads its leading number or 0 ("abc" is 0, "7x" is 7), and a lower-case x
// is a pitch word, not a mute.
TEST_F(AccordsRead, AccordLineRules) {
  std::u16string notes200;
  // 130 notes with pitches 0 to 129, all at pan +1.
  for (int i = 0; i < 130; ++i) notes200 += u" " + ascii16(std::to_string(i)) + u" +1";
  struct Case {
    const char* what;
    std::u16string text;
    const char* notes;
    std::u16string name;
    int volume;
  } cases[] = {
      {"name right after the notes", u"0\t1\t1\t1\t80\t  60 +0 Lonely", "60M", u"Lonely", 80},
      {"name of two words", u"0\t1\t1\t1\t80\t  60 +0 ;1 two words", "60M", u"two", 80},
      {"name cut to 15", u"0\t1\t1\t1\t80\t  60 +0 ;1 abcdefghijklmnopqrst", "60M", u"abcdefghijklmno", 80},
      {"no name, no number", u"0\t1\t1\t1\t80\t  60 +0", "60M", u"", 80},
      {"negative count: the volume is the name", u"0\t1\t1\t-4\t80\t  60 +0 ;1", "", u"80", 0},
      // +0.50 reads pan 0; ".50" is the next pitch word (0), 64 its pan, -1 the name.
      {"fractional pan misreads the line", u"0\t1\t1\t2\t80\t  60 +0.50  64 -1 ;1 N", "60M 0R?", u"-1", 80},
      {"pitch that is no number", u"0\t1\t1\t2\t80\t  abc +1 7x -1 ;1", "0R 7L", u"", 80},
      {"missing values read 0", u"3", "", u"", 0},
      {"the lower-case x is a pitch word", u"0\t1\t1\t1\t80\t x +1 ;1", "0R", u"", 80},
      {"pan of any size", u"0\t1\t1\t2\t80\t  60 -2147483648  61 +2147483647 ;1", "60L? 61R?", u"", 80},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(read(accordsFile({c.text}))) << c.what;
    ASSERT_EQ(count, 1) << c.what;
    EXPECT_EQ(describe(sequence[0]), c.notes) << c.what;
    EXPECT_EQ(std::u16string(sequence[0].name), c.name) << c.what;
    EXPECT_EQ(sequence[0].volume, c.volume) << c.what;
    EXPECT_FALSE(notesCut) << c.what;
  }
  // The line claims 200 voices but only 128 are kept (the last with pitch 127). Reading stops
  // inside the notes, so the next pitch word becomes the name and `notesCut` is set.
  ASSERT_TRUE(read(accordsFile({u"0\t1\t1\t200\t80\t" + notes200 + u" ;1"})));
  EXPECT_EQ(sequence[0].noteCount, 128);
  EXPECT_EQ(sequence[0].notes[127].pitch, 127);
  EXPECT_EQ(std::u16string(sequence[0].name), u"128");  // the 129th note's word
  EXPECT_TRUE(notesCut);
}

// `notesCut` tells whether any line read gave more notes than an accord holds, even when that
// accord is not the first. A long line beyond `max` is never read, so it does not set the flag,
// and none of these cases reports a message.
TEST_F(AccordsRead, LinesOfMoreNotesThanAnAccordHoldsAreTold) {
  // A line giving `count` voices, `written` of them written out.
  auto voices = [](int count, int written) {
    // Pitches cycle through 10 to 89, so any count of written notes stays within two-digit words.
    std::u16string text = u"0\t1\t1\t" + ascii16(std::to_string(count)) + u"\t80\t";
    for (int i = 0; i < written; ++i) text += u"  " + ascii16(std::to_string(10 + i % 80)) + u" +1";
    return text + u" ;1";
  };
  const std::u16string one = u"0\t1\t1\t1\t80\t  60 +0 ;1";
  struct Case {
    const char* what;
    std::vector<std::u16string> lines;
    int max, count;
    int firstNotes;  // notes of the first accord
    bool notesCut;
  } cases[] = {
      {"128 voices", {voices(128, 128)}, 7000, 1, 128, false},
      {"129 voices", {voices(129, 129)}, 7000, 1, 128, true},
      {"a long line among short ones", {one, voices(256, 256), one}, 7000, 3, 1, true},
      {"a long line left unread", {one, one, voices(256, 256)}, 2, 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(read(accordsFile(c.lines), c.max));
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(sequence[0].noteCount, c.firstNotes);
    EXPECT_EQ(notesCut, c.notesCut);
    EXPECT_TRUE(messages().empty());
  }
  // A failed read has no notes to tell of (here: the byte-order mark is missing).
  EXPECT_FALSE(read(accordsFile({voices(200, 200)}).substr(2)));
  EXPECT_FALSE(notesCut);
}

// A missing final CR LF still ends the last accord. An empty line before a final CR LF is one more
// accord of all zeros.
TEST_F(AccordsRead, LineEndsAndCounts) {
  const std::u16string one = u"0\t1\t1\t1\t80\t  60 +0 ;1";
  // The final CR LF ends the last line; an extra empty line is one more accord.
  ASSERT_TRUE(read(accordsFile({one, one}, true)));
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(read(accordsFile({one, one}, false)));
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(read(accordsFile({one, u""}, true)));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(sequence[1].noteCount, 0);
  EXPECT_EQ(sequence[1].instrument, 0);
  EXPECT_EQ(sequence[1].duration, 0);
  EXPECT_EQ(std::u16string(sequence[1].name), u"");

  EXPECT_FALSE(cut);

  // Lines past the most to read are left, and the reader tells so when one of them holds more
  // than blanks.
  struct Case {
    std::vector<std::u16string> lines;
    bool finalCrLf;
    int max, count;
    bool cut;
  } cases[] = {
      {std::vector<std::u16string>(7010, one), true, 7000, 7000, true},
      {std::vector<std::u16string>(7000, one), true, 7000, 7000, false},
      {std::vector<std::u16string>(7000, one), false, 7000, 7000, false},
      {std::vector<std::u16string>(7010, one), true, 3, 3, true},
      {{one, one, one}, true, 3, 3, false},
      {{one, one, one, u""}, true, 3, 3, false},
      {{one, one, one, u" \t", u"", u"\u3000"}, false, 3, 3, false},
      {{one, one, one, u"", u"  x"}, true, 3, 3, true},
      {{one, one}, true, 3, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines.size()) + " lines, at most " + std::to_string(c.max));
    ASSERT_TRUE(read(accordsFile(c.lines, c.finalCrLf), c.max));
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(cut, c.cut);
    EXPECT_TRUE(messages().empty());
  }
  // A failed read leaves nothing unread to tell of.
  EXPECT_FALSE(read(accordsFile({})));
  EXPECT_FALSE(cut);
}

TEST_F(AccordsRead, OddSizedFileIgnoresItsLastByte) {
  std::string bytes = accordsFile({u"0\t1\t1\t1\t80\t  60 +0 ;1 Tail"});
  // The stray eighth byte cannot form a UTF-16 unit and is dropped, so the last line and its name
  // read whole.
  ASSERT_TRUE(read(bytes + "Z"));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::u16string(sequence[0].name), u"Tail");
}

TEST_F(AccordsRead, AZeroUnitReadsAsABlank) {
  // A zero inside line 11 of 20 accords: every accord is read, the zero separating words.
  std::vector<std::u16string> lines;
  for (int i = 1; i <= 20; ++i) lines.push_back(u"0\t1\t1\t1\t80\t  " + ascii16(std::to_string(40 + i)) + u" +1 ;" + ascii16(std::to_string(i)));
  // The zero is appended on its own because a `u16string` built from a pointer stops at the first
  // zero.
  lines[10] = std::u16string(u"0\t1\t1\t2\t80\t  60 +1") + u'\0' + u"62 -1 ;11";
  ASSERT_TRUE(read(accordsFile(lines)));
  EXPECT_TRUE(messages().empty());
  ASSERT_EQ(count, 20);
  EXPECT_EQ(describe(sequence[10]), "60R 62L");
  // Accord 20 has pitch 40 + 20 = 60 at +1, so every line after the zero still reads in its place.
  EXPECT_EQ(describe(sequence[19]), "60R");
  // In the header as well.
  std::string bytes = accordsFile({u"0\t1\t1\t0 ;1"});
  // The 2 skips the byte-order mark. The signature word is 36 units long (indices 0 to 35), so
  // unit 36 is the blank after it, and in little-endian its low byte is at 2 + 2 * 36.
  bytes[2 + 2 * 36] = '\0';  // the blank after the signature word
  ASSERT_TRUE(read(bytes));
  EXPECT_EQ(count, 1);
}

// A missing or big-endian byte-order mark, a shortened signature or text too short for a header
// give the Unicode message. A lengthened signature word, version 1, LF-only line ends or header
// lines alone give the data format message. A missing or non-numeric version reads as 0 and
// succeeds. Each message is followed by a newline and the name passed to `readAccordsBuffer`.
TEST_F(AccordsRead, FormatErrors) {
  const std::u16string header = u"\xFEFF" u"Dichotic_Accords_File_Format_Version";
  const std::u16string rest = u"\r\nc\r\nsettings\r\ncolumns\r\n0\t1\t1\t0 ;1\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    const char16_t* message;  // null: read succeeds
  } cases[] = {
      {"header lines only", accordsFile({}), u"Error data format in file"},
      {"no byte-order mark", le(std::u16string(header.substr(1)) + u" 0" + rest), u"Unicode type or daccords header data error in file"},
      {"big-endian mark", std::string("\xFE\xFF", 2) + le(header.substr(1) + u" 0" + rest), u"Unicode type or daccords header data error in file"},
      {"other signature", le(u"\xFEFF" u"Dichotic_Accords_File_Format_Versio 0" + rest), u"Unicode type or daccords header data error in file"},
      {"longer signature word", le(header + u"s 0" + rest), u"Error data format in file"},
      {"version 1", le(header + u" 1" + rest), u"Error data format in file"},
      {"version missing reads 0", le(header + rest), nullptr},
      {"version not a number reads 0", le(header + u" v1" + rest), nullptr},
      {"lines end with LF alone", le(header + u" 0\nc\ns\nt\n0\t1\t1\t0 ;1\n"), u"Error data format in file"},
      {"empty text", std::string("\xFF\xFE", 2), u"Unicode type or daccords header data error in file"},
      {"one byte", std::string("\xFF", 1), u"Unicode type or daccords header data error in file"},
  };
  for (const Case& c : cases) {
    // Cleared per case so that the size check sees only this read's message.
    accords_test::shownMessages().clear();
    const bool ok = read(c.bytes);
    if (c.message == nullptr) {
      EXPECT_TRUE(ok) << c.what;
      EXPECT_TRUE(messages().empty()) << c.what;
      continue;
    }
    EXPECT_FALSE(ok) << c.what;
    ASSERT_EQ(messages().size(), 1u) << c.what;
    EXPECT_EQ(messages()[0], std::u16string(c.message) + u"\nfile.daccords") << c.what;
  }
}

class AccordsFile : public FileTest {};

// The fixed seed makes the 7000 accords the same on every run. Durations run from -100 to 9899,
// muted notes carry pitch and pan 0, and about a third of the accords have no name.
TEST_F(AccordsFile, SevenThousandAccordsRoundTrip) {
  std::mt19937 random(7);
  std::vector<Accord> stored(7000, Accord{});
  for (Accord& a : stored) {
    a.instrument = static_cast<int>(random() % 128);
    a.duration = static_cast<int>(random() % 10000) - 100;
    a.tempo = static_cast<int>(random() % 1000);
    a.volume = static_cast<int>(random() % 128);
    a.noteCount = static_cast<int>(random() % 20);
    for (int i = 0; i < a.noteCount; ++i) {
      AccordNote& n = a.notes[i];
      n.muted = random() % 5 == 0;
      n.pitch = n.muted ? 0 : static_cast<int>(random() % 300) - 150;
      n.pan = n.muted ? 0 : static_cast<int>(random() % 3) - 1;
    }
    const std::u16string name = random() % 3 ? ascii16("n" + std::to_string(random() % 100000)) : u"";
    std::copy(name.begin(), name.end(), a.name);
  }
  const SequenceSettings settings{-7, 0.7, 1, 42};
  const std::u16string file = path("seq.daccords");
  ASSERT_TRUE(saveAccordsFile(file, SaveSequence, settings, u"round trip", stored.data(), 7000, nullptr));

  std::vector<Accord> back(7000, Accord{});
  int count = 7000;
  SequenceSettings readSettings;
  std::u16string comment;
  bool opened = false;
  ASSERT_TRUE(readAccordsFile(file, readSettings, comment, back.data(), count, &opened));
  EXPECT_TRUE(opened);
  EXPECT_TRUE(messages().empty());
  ASSERT_EQ(count, 7000);
  EXPECT_EQ(comment, u"round trip");
  EXPECT_EQ(readSettings.transposition, -7);
  EXPECT_EQ(readSettings.sequenceSpeed, 0.7);
  EXPECT_EQ(readSettings.dontChangeGmInstrument, 1);
  EXPECT_EQ(readSettings.instrumentNumber, 42);
  for (int i = 0; i < 7000; ++i) {
    const Accord& a = stored[i];
    const Accord& b = back[i];
    ASSERT_TRUE(a.isIdentical(b)) << i;
    ASSERT_EQ(a.instrument, b.instrument) << i;
    ASSERT_EQ(a.duration, b.duration) << i;
    ASSERT_EQ(a.tempo, b.tempo) << i;
    // Volume is compared only for accords with notes, because a line without notes writes no
    // volume.
    if (a.noteCount) {
      ASSERT_EQ(a.volume, b.volume) << i;
    }
    ASSERT_EQ(std::u16string(a.name), std::u16string(b.name)) << i;
  }
  // After a successful read, `rememberedFileName` holds the path without its extension.
  EXPECT_EQ(rememberedFileName, path("seq"));

  // Writing what was read gives the same bytes.
  const std::string first = readBytes("seq.daccords");
  // Saving the accords, settings and comment as read gives identical bytes, so both formatting and
  // reading lose nothing.
  ASSERT_TRUE(saveAccordsFile(path("again.daccords"), SaveSequence, readSettings, comment, back.data(), count, nullptr));
  EXPECT_EQ(readBytes("again.daccords"), first);
}

// An append to a missing file writes header and body. Appends to an existing file add only body
// lines and ignore the new settings and comment, so the file keeps comment "c". `SaveAccord`
// rewrites the whole file with the new header.
TEST_F(AccordsFile, SaveReplacesAndAppendAddsLines) {
  const Accord a = withFields(makeAccord({{60, -1}, {64, 1}}), 1, 2, 3, 4, u"A");
  const std::u16string file = path("a.daccords");
  // Appending to a missing file writes a whole new file.
  ASSERT_TRUE(saveAccordsFile(file, AppendAccord, {}, u"c", &a, 1, nullptr));
  const std::string whole = readBytes("a.daccords");
  DualString header, body;
  formatAccordsText({}, u"c", &a, 1, nullptr, header, body);
  EXPECT_EQ(whole, le(header.wide() + body.wide()));

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(saveAccordsFile(file, AppendAccord, {5, 2.0, 0, 0}, u"other", &a, 1, nullptr));
  EXPECT_EQ(readBytes("a.daccords"), whole + le(body.wide() + body.wide() + body.wide()));
  std::vector<Accord> back(10, Accord{});
  int count = 10;
  SequenceSettings s;
  std::u16string comment;
  ASSERT_TRUE(readAccordsFile(file, s, comment, back.data(), count));
  EXPECT_EQ(count, 4);
  EXPECT_EQ(comment, u"c");  // the file's own header stays

  // Saving replaces the whole file.
  ASSERT_TRUE(saveAccordsFile(file, SaveAccord, {}, u"new", &a, 1, nullptr));
  DualString h2, b2;
  formatAccordsText({}, u"new", &a, 1, nullptr, h2, b2);
  EXPECT_EQ(readBytes("a.daccords"), le(h2.wide() + b2.wide()));
  EXPECT_TRUE(messages().empty());
}

// When the last line lacks CR LF, an append adds one first, giving the same bytes as a file
// written with both lines. An odd trailing byte is dropped before appending, and an existing empty
// file gets no header.
TEST_F(AccordsFile, AppendAfterALastLineWithoutCrLf) {
  writeBytes("b.daccords", accordsFile({u"0\t1\t1\t0 ;1 Old"}, false));
  const Accord a = withFields(makeAccord({{1}}), 0, 1, 1, 9);
  ASSERT_TRUE(saveAccordsFile(path("b.daccords"), AppendAccord, {}, u"", &a, 1, nullptr));
  EXPECT_EQ(readBytes("b.daccords"), accordsFile({u"0\t1\t1\t0 ;1 Old", u"0\t1\t1\t1\t9\t   1 +0 ;1"}));
  // An odd last byte is no text: the new line follows the last whole unit.
  writeBytes("c.daccords", accordsFile({u"0\t1\t1\t0 ;1"}) + "Q");
  ASSERT_TRUE(saveAccordsFile(path("c.daccords"), AppendAccord, {}, u"", &a, 1, nullptr));
  EXPECT_EQ(readBytes("c.daccords"), accordsFile({u"0\t1\t1\t0 ;1", u"0\t1\t1\t1\t9\t   1 +0 ;1"}));
  // An existing empty file gets the lines alone, as any existing file does.
  writeBytes("e.daccords", "");
  ASSERT_TRUE(saveAccordsFile(path("e.daccords"), AppendAccord, {}, u"", &a, 1, nullptr));
  EXPECT_EQ(readBytes("e.daccords"), le(u"0\t1\t1\t1\t9\t   1 +0 ;1\r\n"));
}

// `opened` starts true, so the missing file proves the reader clears it. Missing, empty, over-long
// and directory paths all give the open message. A file that opens but has no valid header sets
// `opened` and `rememberedFileName` and gives the Unicode message. Save failures use their own
// message, with a blank before the newline, and the failed append leaves the directory in place.
TEST_F(AccordsFile, FileErrorsShowTheirMessageWithThePath) {
  const Accord a = withFields(makeAccord({{1}}), 0, 1, 1, 9);
  SequenceSettings s;
  std::u16string comment;
  std::vector<Accord> seq(5, Accord{});
  int count = 5;
  bool opened = true;

  EXPECT_FALSE(readAccordsFile(path("missing.daccords"), s, comment, seq.data(), count, &opened));
  EXPECT_FALSE(opened);
  writeBytes("empty.daccords", "");
  EXPECT_FALSE(readAccordsFile(path("empty.daccords"), s, comment, seq.data(), count));
  const std::u16string longPath = path(std::string(330, 'p'));
  EXPECT_FALSE(readAccordsFile(longPath, s, comment, seq.data(), count));
  std::filesystem::create_directory(dir_ + "/folder.daccords");
  EXPECT_FALSE(readAccordsFile(path("folder.daccords"), s, comment, seq.data(), count));
  writeBytes("bad.daccords", "plain text\r\n");
  EXPECT_FALSE(readAccordsFile(path("bad.daccords"), s, comment, seq.data(), count, &opened));
  EXPECT_TRUE(opened);
  EXPECT_EQ(rememberedFileName, path("bad"));

  const std::u16string badSave = path("no/such/folder/x.daccords");
  EXPECT_FALSE(saveAccordsFile(badSave, SaveAccord, s, u"", &a, 1, nullptr));
  EXPECT_FALSE(saveAccordsFile(path("folder.daccords"), AppendAccord, s, u"", &a, 1, nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/folder.daccords"));

  const std::vector<std::u16string> expected = {
      u"Error open file\n" + path("missing.daccords"),
      u"Error open file\n" + path("empty.daccords"),
      u"Error open file\n" + longPath,
      u"Error open file\n" + path("folder.daccords"),
      u"Unicode type or daccords header data error in file\n" + path("bad.daccords"),
      u"Error save file \n" + badSave,
      u"Error save file \n" + path("folder.daccords"),
  };
  EXPECT_EQ(messages(), expected);
}

}  // namespace
