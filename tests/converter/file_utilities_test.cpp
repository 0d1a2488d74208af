#include "converter/file_utilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/congruential_generator.h"
#include "converter/wide_text_files.h"
#include "platform/core/text_codec.h"

namespace {

class TempFolder : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("chordmill-files-" + std::to_string(::getpid()) + "-" +
                                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::u16string wpath(const char* name) const { return platform::decodeUtf8(path(name)); }
  void writeBytes(const char* name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string readBytes(const char* name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

using FileStretches = TempFolder;
using TextLineFiles = TempFolder;

}  // namespace

TEST_F(FileStretches, ReadAndWriteAtOffsets) {
  writeBytes("a.bin", std::string(100, 'x'));
  char buf[10];
  EXPECT_EQ(readFileAt(wpath("a.bin"), buf, 10, 95), 5);
  EXPECT_EQ(readFileAt(wpath("a.bin"), buf, 0, 0), 0);
  EXPECT_EQ(readFileAt(wpath("a.bin"), buf, 4, -1), 0);
  EXPECT_EQ(readFileAt(wpath("missing"), buf, 4, 0), 0);

  EXPECT_TRUE(writeFileAt(wpath("a.bin"), "abc", 3, 98));
  std::string bytes = readBytes("a.bin");
  EXPECT_EQ(bytes.size(), 101u);
  EXPECT_EQ(bytes.substr(97), "xabc");
  EXPECT_FALSE(writeFileAt(wpath("missing"), "abc", 3, 0));
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
  EXPECT_FALSE(writeFileAt(wpath("a.bin"), "abc", -1, 0));
}

TEST(ByteSourceTest, MemoryReadsLittleEndianAndStopsAtTheEnd) {
  const uint8_t bytes[] = {1, 2, 3};
  ByteSource s(bytes, 3);
  EXPECT_EQ(s.read16(), 513);
  EXPECT_EQ(s.readByte(), 3);
  EXPECT_FALSE(s.isAtEnd());
  EXPECT_EQ(s.readByte(), 0);
  EXPECT_TRUE(s.isAtEnd());

  const uint8_t four[] = {0x78, 0x56, 0x34, 0x12};
  ByteSource w(four, 4);
  EXPECT_EQ(w.read32(), 0x12345678);
  ByteSource partial(four, 3);
  EXPECT_EQ(partial.read32(), 0x345678);
}

TEST(ByteSourceTest, MemorySeek) {
  uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ByteSource s(bytes, 10);
  EXPECT_EQ(s.seek(10, 0), 0);
  EXPECT_EQ(s.seek(11, 0), 1);
  EXPECT_EQ(s.pos, 10);
  EXPECT_EQ(s.seek(3, 2), 0);
  EXPECT_EQ(s.readByte(), 7);
  EXPECT_EQ(s.seek(-8, 1), 0);
  EXPECT_EQ(s.readByte(), 0);
  EXPECT_EQ(s.seek(-2, 1), 1);
}

TEST_F(FileStretches, FileByteSource) {
  writeBytes("b.bin", std::string("\x01\x02\x03", 3));
  std::FILE* f = std::fopen(path("b.bin").c_str(), "rb");
  ASSERT_TRUE(f);
  ByteSource s(f);
  EXPECT_EQ(s.read16(), 513);
  EXPECT_EQ(s.read16(), 3);
  EXPECT_TRUE(s.isAtEnd());
  EXPECT_EQ(s.seek(-1, 2), 0);
  EXPECT_EQ(s.readByte(), 3);
  std::fclose(f);
}

TEST(StepsUntilRepeat, CycleLengthLessOne) {
  CongruentialGenerator g8(8);
  EXPECT_EQ(stepsUntilRepeat(g8, 0), 255u);
  CongruentialGenerator g1(1);
  EXPECT_EQ(stepsUntilRepeat(g1, 0), 1u);
  CongruentialGenerator g16(16);
  EXPECT_EQ(stepsUntilRepeat(g16, 12345), 65535u);
}

TEST_F(TextLineFiles, WriteAndReadLines) {
  const std::u16string lines[2] = {u"ab", u""};
  ASSERT_TRUE(writeTextLines(lines, 2, path("t.txt")));
  EXPECT_EQ(readBytes("t.txt"), std::string("\xFF\xFE"
                                            "a\0b\0\r\0\n\0\r\0\n\0",
                                            14));

  std::u16string back[5];
  int32_t count = 5;
  EXPECT_FALSE(readTextLines(back, count, path("t.txt")));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(back[0], u"ab");
  EXPECT_EQ(back[1], u"");
  EXPECT_EQ(readTextFile(path("t.txt")), std::u16string(u"\uFEFFab\r\n\r\n"));

  writeBytes("plain.txt", std::string("h\0i\0", 4));
  count = 1;
  EXPECT_TRUE(readTextLines(back, count, path("plain.txt")));
  EXPECT_EQ(back[0], u"hi");

  writeBytes("two.txt", std::string("\xFF\xFEz\0\r\0\n\0x\0\r\0\n\0", 14));
  EXPECT_EQ(readTextLine(path("two.txt"), 1), u"x");
  EXPECT_EQ(readTextLine(path("two.txt"), 0), u"z");
  EXPECT_EQ(readTextLine(path("two.txt"), 5), u"");
}

TEST_F(TextLineFiles, MissingFiles) {
  std::u16string line;
  int32_t count = 1;
  EXPECT_FALSE(readTextLines(&line, count, path("none.txt")));
  EXPECT_EQ(count, 1);
  const std::string name = path("a.txt");
  const std::u16string expected = u"Error open <" + platform::decodeUtf8(name) + u"> file!";
  EXPECT_EQ(readTextLine(name, 0), expected);
  EXPECT_EQ(readTextFile(name), expected);
  EXPECT_FALSE(writeTextLines(&line, 1, path("no/such/dir.txt")));
}
