/*
 * These tests check the Notarion text reader, which turns UTF-16LE lines into Accord entries, and
 * the loader that fills the global dissonance weight table from a text file. The Notarion fixture
 * encodes a text, fills a fresh Accord buffer of the requested size, and passes the capacity in
 * through count; the reader returns the number of accords read in count and reports through cut
 * whether data lines were left unread. The first line sets the sequence settings and each later
 * line becomes one accord. WeightFile saves DissonanceTable before each test and restores it
 * afterwards, so a loaded file affects only its own test.
 */
#include "generator/accords/notarion_import.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/dissonance.h"
#include "generator/accords/accords_file.h"
#include "generator/accords/dissonance_file.h"
#include "tests/accords/accord_builder.h"
#include "tests/accords/file_fixture.h"

namespace {

using accords_test::FileTest;
using accords_test::le;

// The cases fit d × 750 / t rounded half away from zero. For example, d = 1 at t = 60 gives 12.5,
// which becomes 13, and d = 3 at t = 64 gives 35.16, which becomes 35. A zero t, or a result too
// large for an int, gives 0.
TEST(NotarionDuration, RoundsHalfAwayFromZeroAndRefusesWhatDoesNotFit) {
  struct Case {
    int d, t, duration;
  } cases[] = {
      {8, 60, 100},   {1, 60, 13},   {-1, 60, -13},         {3, 64, 35},   {0, 60, 0},
      {16, 120, 100}, {5, 96, 39},   {8, 0, 0},             {0, 0, 0},     {-8, 0, 0},
      {INT_MAX, 1, 0}, {INT_MIN, 1, 0}, {1, INT_MIN, 0},    {2, -60, -25},
  };
  for (const Case& c : cases) EXPECT_EQ(notarionDuration(c.d, c.t), c.duration) << c.d << " " << c.t;
}

class Notarion : public FileTest {
 protected:
  // The reader receives count as the buffer's capacity and sets it to the number of accords read.
  // The buffer always holds at least one Accord, so data() stays valid when max is 0.
  bool read(const std::u16string& text, int extra, int max = kMaxSequenceAccords) {
    const std::string bytes = le(text);
    sequence.assign(static_cast<size_t>(std::max(max, 1)), Accord{});
    count = max;
    // cut starts out true, so a test that expects false proves the reader cleared it.
    cut = true;
    return readNotarionBuffer(bytes.data(), bytes.size(), extra, settings, sequence.data(), count, &cut);
  }
  std::vector<Accord> sequence;
  int count = 0;
  bool cut = false;  // data lines left unread
  SequenceSettings settings;
};

TEST_F(Notarion, LinesBecomeAccords) {
  const std::u16string text = u"\xFEFFTempo 60 Transp -2 Instr 41\r\n60 64 67 0 0 8\r\n0 0 0 0 0 4\r\n";
  // With extra 0, every note is placed in the middle. A line's sixth number sets the duration: 8
  // gives 100 and 4 gives 50.
  ASSERT_TRUE(read(text, 0));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(settings.transposition, -2);
  EXPECT_EQ(settings.sequenceSpeed, 1.0);
  EXPECT_EQ(settings.dontChangeGmInstrument, 1);
  EXPECT_EQ(settings.instrumentNumber, 41);
  const Accord& a = sequence[0];
  EXPECT_EQ(describe(a), "60M 64M 67M x x");
  EXPECT_EQ(a.duration, 100);
  EXPECT_EQ(a.instrument, 41);
  EXPECT_EQ(a.volume, 100);
  EXPECT_EQ(a.tempo, 200);
  EXPECT_EQ(std::u16string(a.name), u"");
  EXPECT_EQ(sequence[1].noteCount, 0);  // a rest
  EXPECT_EQ(sequence[1].duration, 50);

  // A nonzero extra keeps each note on the left and adds a copy that many semitones higher on the
  // right, so 60 also sounds as 72R.
  ASSERT_TRUE(read(text, 12));
  EXPECT_EQ(describe(sequence[0]), "60L 64L 67L x x 72R 76R 79R x x");
  EXPECT_EQ(sequence[1].noteCount, 0);
  EXPECT_TRUE(messages().empty());
}

TEST_F(Notarion, PunctuationFirstCharacterAndLineCounts) {
  // Marks after the first character read as blanks; the first one is skipped
  // whatever it is.
  ASSERT_TRUE(read(u"XT 60,A 1.B(2)\r\n(60),62.64 0 0 8", 0));
  // The first character is skipped in place of a byte-order mark. The header's three numbers are
  // read in order as tempo, transposition and instrument, here 60, 1 and 2.
  ASSERT_EQ(count, 1);
  EXPECT_EQ(settings.transposition, 1);
  EXPECT_EQ(settings.instrumentNumber, 2);
  EXPECT_EQ(describe(sequence[0]), "60M 62M 64M x x");
  EXPECT_EQ(sequence[0].duration, 100);

  // An empty line is a rest; the remainder after the final CR LF is none.
  ASSERT_TRUE(read(u"\xFEFFT 60 A 0 B 0\r\n1 0 0 0 0 16\r\n\r\n", 0));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(sequence[1].noteCount, 0);
  EXPECT_FALSE(cut);
  // Lines past the most to read are left, and the reader tells so.
  ASSERT_TRUE(read(u"\xFEFFT 60 A 0 B 0\r\n1 0 0 0 0 16\r\n2 0 0 0 0 16\r\n3 0 0 0 0 16", 0, 2));
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(cut);
  ASSERT_TRUE(read(u"\xFEFFT 60 A 0 B 0\r\n1 0 0 0 0 16\r\n2 0 0 0 0 16\r\n", 0, 2));
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(cut);
  // Blank lines past them (the marks read as blanks too) leave nothing unread.
  ASSERT_TRUE(read(u"\xFEFFT 60 A 0 B 0\r\n1 0 0 0 0 16\r\n2 0 0 0 0 16\r\n\r\n .,()\r\n", 0, 2));
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(cut);
  // A last line with no CR LF still counts as data, so cut is set.
  ASSERT_TRUE(read(u"\xFEFFT 60 A 0 B 0\r\n1 0 0 0 0 16\r\n2 0 0 0 0 16\r\n\r\n3", 0, 2));
  EXPECT_TRUE(cut);

  // No data line, or nothing at all: false without a message.
  EXPECT_FALSE(read(u"\xFEFFT 60 A 0 B 0\r\n", 0));
  EXPECT_FALSE(read(u"\xFEFFT 60 A 0 B 0", 0));
  EXPECT_FALSE(read(u"", 0));
  // Tempo 0: no duration rather than a division by zero.
  ASSERT_TRUE(read(u"\xFEFFT 0 A 0 B 0\r\n60 0 0 0 0 8", 0));
  EXPECT_EQ(sequence[0].duration, 0);
  EXPECT_TRUE(messages().empty());
}

TEST_F(Notarion, FromFile) {
  // The trailing "!" gives the file an odd byte count, and its one complete line is still read.
  writeBytes("n.txt", le(u"\xFEFFT 60 A 0 B 0\r\n60 64 67 0 0 8\r\n") + "!");  // odd size
  std::vector<Accord> seq(3, Accord{});
  int count = 3;
  SequenceSettings s;
  bool opened = false;
  ASSERT_TRUE(readNotarionText(path("n.txt"), 0, s, seq.data(), count, &opened));
  EXPECT_TRUE(opened);
  EXPECT_EQ(count, 1);
  // The reader records the file path without its extension.
  EXPECT_EQ(rememberedFileName, path("n"));
  EXPECT_FALSE(readNotarionText(path("missing.txt"), 0, s, seq.data(), count, &opened));
  EXPECT_FALSE(opened);
  // A path longer than a reader takes is no file, not the file of its first
  // characters.
  const std::string folders = std::string(100, 'a') + "/" + std::string(100, 'b');
  std::filesystem::create_directories(dir_ + "/" + folders);
  // The run of 'c's is sized so the whole path comes to exactly 323 units; the 2 accounts for the
  // two slashes around folders. The same path with seven more characters must fail even though its
  // first 323 characters name a real file.
  const std::string cut = folders + "/" + std::string(323 - dir_.size() - 2 - folders.size(), 'c');
  const std::string longName = cut + "ccccccc";
  ASSERT_EQ(path(cut).size(), 323u);
  writeBytes(cut, le(u"\xFEFFT 60 A 0 B 0\r\n60 0 0 0 0 8"));
  ASSERT_TRUE(exists(cut));
  count = 3;
  EXPECT_TRUE(readNotarionText(path(cut), 0, s, seq.data(), count, &opened));
  EXPECT_FALSE(readNotarionText(path(longName), 0, s, seq.data(), count, &opened));
  EXPECT_FALSE(opened);
  EXPECT_TRUE(messages().empty());
}

class WeightFile : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    saved_ = DissonanceTable;
  }
  // The table is restored before FileTest removes the folder, which mirrors the order in SetUp.
  void TearDown() override {
    DissonanceTable = saved_;
    FileTest::TearDown();
  }
  std::vector<int> weights() const {
    return std::vector<int>(DissonanceTable.weights, DissonanceTable.weights + IntervalWeightTable::kCapacity);
  }
  // Pads the listed weights with zeros up to kCapacity, because a load clears every entry it does
  // not read.
  static std::vector<int> table(std::initializer_list<int> first) {
    std::vector<int> t(IntervalWeightTable::kCapacity, 0);
    std::copy(first.begin(), first.end(), t.begin());
    return t;
  }
  IntervalWeightTable saved_;
};

TEST_F(WeightFile, ReadsIntegersUntilTheFirstOtherWord) {
  std::string many;
  for (int i = 0; i < 130; ++i) many += std::to_string(i + 1) + "\n";
  std::vector<int> first128(128);
  for (int i = 0; i < 128; ++i) first128[i] = i + 1;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> weights;
  } cases[] = {
      {"blanks", "0 5 3", table({0, 5, 3})},
      {"a comma stops the reading", "0, 5", table({})},
      {"a word stops the reading", "5 5 word 7", table({5, 5})},
      {"negative weights and line ends", "-4\r\n\t+2 7", table({-4, 2, 7})},
      {"only the first 128", many, first128},
      {"UTF-16 with a byte-order mark", le(u"\xFEFF" u"9 8 7"), table({9, 8, 7})},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" "9 8 7", table({9, 8, 7})},
      {"only one UTF-8 mark is skipped", "\xEF\xBB\xBF\xEF\xBB\xBF" "9 8 7", table({})},
      {"a number out of range stops", "1 99999999999 2", table({1})},
  };
  for (const Case& c : cases) {
    // Every entry is set to 77 first, so a case passes only if the load rewrote the whole table,
    // including the zeros after the last number read.
    for (int i = 0; i < 128; ++i) DissonanceTable.weights[i] = 77;  // replaced entirely
    writeBytes("drfile.txt", c.bytes);
    EXPECT_TRUE(loadDissonanceFile(path("drfile.txt"))) << c.what;
    EXPECT_EQ(weights(), c.weights) << c.what;
  }
}

TEST_F(WeightFile, MissingOrEmptyFileLeavesTheTable) {
  for (int i = 0; i < 128; ++i) DissonanceTable.weights[i] = i;
  const std::vector<int> before = weights();
  EXPECT_FALSE(loadDissonanceFile(path("none.txt")));
  writeBytes("empty.txt", "");
  EXPECT_FALSE(loadDissonanceFile(path("empty.txt")));
  // A byte-order mark alone, as an editor saves an emptied file: nothing to read.
  for (const std::string& mark : {std::string("\xEF\xBB\xBF"), le(u"\xFEFF"), std::string("\xFE\xFF")}) {
    writeBytes("mark.txt", mark);
    EXPECT_FALSE(loadDissonanceFile(path("mark.txt"))) << mark.size() << " bytes";
  }
  EXPECT_EQ(weights(), before);
  EXPECT_TRUE(messages().empty());
}

}  // namespace
