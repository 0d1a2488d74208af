// The keyboard's three data files in both encodings.

#include "keyboard/data_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using keyboard::AccordChain;
using keyboard::KeyboardTables;

// A UTF-16LE byte order mark, then each ASCII character followed by a zero byte.
std::string utf16le(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and separate tests from sharing files.
    dir = ::testing::TempDir() + "keyboard_data_" + std::to_string(::getpid()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ::mkdir(dir.c_str(), 0700);
    // The fixture starts with known built-in values, so each test can see which of them a file
    // replaced.
    for (int i = 0; i < keyboard::kWeightCount; ++i) tables.weights[i] = keyboard::kDefaultWeights[i];
    const int thresholds[] = {0, 0, 12, 12, 12, 12, 12};
    for (int i = 0; i < keyboard::kThresholdCount; ++i) tables.thresholds[i] = thresholds[i];
  }
  void TearDown() override {
    for (const char* name : {"/dr.txt", "/max.txt", "/chain.txt"}) std::remove((dir + name).c_str());
    ::rmdir(dir.c_str());
  }
  void write(const char* name, const std::string& bytes) {
    std::FILE* f = std::fopen((dir + name).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  int load() {
    // Each byte of the directory name becomes one UTF-16 unit, which is exact for ASCII paths.
    std::u16string d(dir.begin(), dir.end());
    std::u16string dr = d + u"/dr.txt", max = d + u"/max.txt", chainFile = d + u"/chain.txt";
    // The result acts as a set of bits: dr.txt 1, max.txt 2, chain.txt 4. For example, loading
    // both tables returns 3 and loading all three files returns 7.
    return keyboard::loadDataFiles(tables, chain, dr.c_str(), max.c_str(), chainFile.c_str());
  }
  std::vector<int> weights() const { return {tables.weights, tables.weights + keyboard::kWeightCount}; }
  std::vector<int> thresholds() const { return {tables.thresholds, tables.thresholds + keyboard::kThresholdCount}; }
  std::vector<int> numbers() const { return {chain.numbers.data, chain.numbers.data + chain.numbers.count}; }

  std::string dir;
  KeyboardTables tables;
  AccordChain chain;
};

TEST_F(DataFiles, MissingOrEmptyFilesKeepTheBuiltInValues) {
  // A missing file and an empty file both count as not loaded and leave the values as they were.
  EXPECT_EQ(0, load());
  write("/dr.txt", "");
  write("/max.txt", "");
  write("/chain.txt", "");
  EXPECT_EQ(0, load());
  EXPECT_EQ(std::vector<int>(keyboard::kDefaultWeights, keyboard::kDefaultWeights + 13), weights());
  EXPECT_EQ((std::vector<int>{0, 0, 12, 12, 12, 12, 12}), thresholds());
  EXPECT_EQ(0, chain.count);
}

TEST_F(DataFiles, UnreadableWordEndsTheNumbers) {
  write("/dr.txt", "5 5 word 7\r\n");
  write("/max.txt", "1\n2\n3 4 5 6 7 8 9");
  // The unreadable word ends dr.txt, so the 7 after it is lost and the remaining weights read 0.
  // Numbers in max.txt may span lines.
  EXPECT_EQ(3, load());
  EXPECT_EQ((std::vector<int>{5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), weights());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7}), thresholds());
}

TEST_F(DataFiles, Utf16WithByteOrderMark) {
  // Fourteen numbers are given, but only the 13 weights are kept.
  write("/dr.txt", utf16le("0 1 2 3 4 5 6 7 8 9 10 11 12 13"));
  write("/chain.txt", utf16le("4 7 -3 9 0 11"));
  EXPECT_EQ(5, load());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), weights());
  EXPECT_EQ(4, chain.voices);
  EXPECT_EQ((std::vector<int>{7, -3, 9}), numbers());
}

// The same numbers without a mark, after a UTF-8 mark and as UTF-16LE after
// its mark read alike; a mark with nothing after it is an empty file.
TEST_F(DataFiles, ByteOrderMarksAreSkipped) {
  struct Case {
    const char* what;
    std::string (*encode)(const std::string&);
  };
  const Case cases[] = {
      {"no mark", [](const std::string& text) { return text; }},
      {"UTF-8 mark", [](const std::string& text) { return "\xEF\xBB\xBF" + text; }},
      {"UTF-16LE mark", utf16le},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("/dr.txt", c.encode("1 2 3 4 5 6 7 8 9 10 11 12 13"));
    write("/max.txt", c.encode("7 6 5 4 3 2 1"));
    write("/chain.txt", c.encode("2 5 6 0"));
    EXPECT_EQ(7, load());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), weights());
    EXPECT_EQ((std::vector<int>{7, 6, 5, 4, 3, 2, 1}), thresholds());
    EXPECT_EQ(2, chain.voices);
    EXPECT_EQ((std::vector<int>{5, 6}), numbers());
  }
  // A mark followed by nothing returns 0 and keeps what the first loop loaded.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " and no text");
    for (const char* name : {"/dr.txt", "/max.txt", "/chain.txt"}) write(name, c.encode(""));
    EXPECT_EQ(0, load());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), weights());
    EXPECT_EQ((std::vector<int>{7, 6, 5, 4, 3, 2, 1}), thresholds());
    EXPECT_EQ((std::vector<int>{5, 6}), numbers());
  }
}

TEST_F(DataFiles, ChainStopsAtZeroOrUnreadableNumber) {
  struct Case {
    const char* text;
    int voices;
    std::vector<int> numbers;
  };
  // The first number is the voice count, limited to 1–6 (9 becomes 6, -2 becomes 1). The accord
  // numbers follow until a 0 or an unreadable word. A file holding only the voice count still
  // counts as loaded.
  const Case cases[] = {
      {"3 10 20 30 0 40", 3, {10, 20, 30}},
      {"3\n10\n20 x 30", 3, {10, 20}},
      {"3", 3, {}},
      {"9 1 2", 6, {1, 2}},  // the generator holds 6 notes
      {"-2 5", 1, {5}},
      {"2 99999999999 5", 2, {}},  // beyond 32 bits: unreadable
  };
  for (const Case& c : cases) {
    write("/chain.txt", c.text);
    EXPECT_EQ(4, load()) << c.text;
    EXPECT_EQ(c.voices, chain.voices) << c.text;
    EXPECT_EQ(c.numbers, numbers()) << c.text;
    EXPECT_EQ(static_cast<int>(c.numbers.size()), chain.count) << c.text;
  }
}

TEST(DataFileText, ReadNumbersFillsZerosAfterTheEnd) {
  std::int32_t values[5] = {9, 9, 9, 9, 9};
  // Leading spaces are skipped, and every slot after the last number is set to 0.
  keyboard::readNumbers(u"  12 -4", values, 5);
  EXPECT_EQ((std::vector<int>{12, -4, 0, 0, 0}), std::vector<int>(values, values + 5));
}

}  // namespace
