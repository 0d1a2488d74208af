/*
 * Exercises the converter's file helpers against real files in a per-test folder: reads and writes
 * at byte offsets, the little-endian ByteSource over memory and over a FILE, the repeat count of a
 * congruential generator, and UTF-16 text line files with a byte-order mark and CR LF endings. The
 * last test lowers the process's file-size limit so that a save fails part way, then checks that
 * the old file is left alone in the folder. TempFolder creates the folder before each fixture test
 * and removes it, with everything in it, afterwards.
 */
#include "converter/file_utilities.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/congruential_generator.h"
#include "converter/wide_text_files.h"
#include "platform/core/text_codec.h"

namespace {

class TempFolder : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent test processes and different tests in
    // folders of their own.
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
  // A 10-byte read at offset 95 of a 100-byte file returns the 5 bytes that exist; a zero length,
  // a negative offset and a missing file each give 0.
  EXPECT_EQ(readFileAt(wpath("a.bin"), buf, 10, 95), 5);
  EXPECT_EQ(readFileAt(wpath("a.bin"), buf, 0, 0), 0);
  EXPECT_EQ(readFileAt(wpath("a.bin"), buf, 4, -1), 0);
  EXPECT_EQ(readFileAt(wpath("missing"), buf, 4, 0), 0);

  // Writing 3 bytes at 98 overwrites the last two bytes and grows the file by one to 101, so the
  // tail from 97 reads xabc.
  EXPECT_TRUE(writeFileAt(wpath("a.bin"), "abc", 3, 98));
  std::string bytes = readBytes("a.bin");
  EXPECT_EQ(bytes.size(), 101u);
  EXPECT_EQ(bytes.substr(97), "xabc");
  // Writing into a missing file fails instead of creating it, and a negative length is refused.
  EXPECT_FALSE(writeFileAt(wpath("missing"), "abc", 3, 0));
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
  EXPECT_FALSE(writeFileAt(wpath("a.bin"), "abc", -1, 0));
}

TEST(ByteSourceTest, MemoryReadsLittleEndianAndStopsAtTheEnd) {
  const uint8_t bytes[] = {1, 2, 3};
  ByteSource s(bytes, 3);
  // Little-endian: bytes 1 and 2 read as 1 + 2*256 = 513.
  EXPECT_EQ(s.read16(), 513);
  EXPECT_EQ(s.readByte(), 3);
  // Reading the last byte does not set the end flag; a read past the end does, and it yields 0.
  EXPECT_FALSE(s.isAtEnd());
  EXPECT_EQ(s.readByte(), 0);
  EXPECT_TRUE(s.isAtEnd());

  const uint8_t four[] = {0x78, 0x56, 0x34, 0x12};
  ByteSource w(four, 4);
  EXPECT_EQ(w.read32(), 0x12345678);
  ByteSource partial(four, 3);
  // With only three bytes, read32 fills the missing high byte with zero: 0x345678.
  EXPECT_EQ(partial.read32(), 0x345678);
}

TEST(ByteSourceTest, MemorySeek) {
  uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ByteSource s(bytes, 10);
  // Origins 0, 1 and 2 count from the start, the current position and the end, and 0 means
  // success; seeking to the size itself is allowed, while one past it fails with 1 and leaves pos
  // at 10.
  EXPECT_EQ(s.seek(10, 0), 0);
  EXPECT_EQ(s.seek(11, 0), 1);
  EXPECT_EQ(s.pos, 10);
  // From the end, 10 - 3 = 7; after that byte is read pos is 8, so -8 reaches 0, and -2 from
  // position 1 falls before the start and fails.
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
  // The second read16 finds one byte left and returns it as the low byte, 3.
  EXPECT_EQ(s.read16(), 513);
  EXPECT_EQ(s.read16(), 3);
  EXPECT_TRUE(s.isAtEnd());
  EXPECT_EQ(s.seek(-1, 2), 0);
  EXPECT_EQ(s.readByte(), 3);
  std::fclose(f);
}

TEST(StepsUntilRepeat, CycleLengthLessOne) {
  CongruentialGenerator g8(8);
  // Each expected count is one less than 2 raised to the generator's constructor argument: 255, 1
  // and 65535.
  EXPECT_EQ(stepsUntilRepeat(g8, 0), 255u);
  CongruentialGenerator g1(1);
  EXPECT_EQ(stepsUntilRepeat(g1, 0), 1u);
  CongruentialGenerator g16(16);
  EXPECT_EQ(stepsUntilRepeat(g16, 12345), 65535u);
}

TEST_F(TextLineFiles, WriteAndReadLines) {
  const std::u16string lines[2] = {u"ab", u""};
  ASSERT_TRUE(writeTextLines(lines, 2, path("t.txt")));
  // Each line is written as UTF-16LE after an FF FE mark, with CR LF after the last line too, so
  // "ab" and an empty line take 2 + 4 + 4 + 4 = 14 bytes.
  EXPECT_EQ(readBytes("t.txt"), std::string("\xFF\xFE"
                                            "a\0b\0\r\0\n\0\r\0\n\0",
                                            14));

  std::u16string back[5];
  int32_t count = 5;
  // With room for five lines and only two in the file, the call reports false and lowers count to
  // the two it read; the mark and line ends are stripped.
  EXPECT_FALSE(readTextLines(back, count, path("t.txt")));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(back[0], u"ab");
  EXPECT_EQ(back[1], u"");
  // readTextFile, by contrast, keeps the mark as U+FEFF and the CR LF pairs.
  EXPECT_EQ(readTextFile(path("t.txt")), std::u16string(u"\uFEFFab\r\n\r\n"));

  writeBytes("plain.txt", std::string("h\0i\0", 4));
  count = 1;
  // A file without the mark is read as UTF-16LE too, and with room for exactly its one line the
  // call reports true.
  EXPECT_TRUE(readTextLines(back, count, path("plain.txt")));
  EXPECT_EQ(back[0], u"hi");

  writeBytes("two.txt", std::string("\xFF\xFEz\0\r\0\n\0x\0\r\0\n\0", 14));
  // The index is zero-based, and an index past the last line gives an empty text.
  EXPECT_EQ(readTextLine(path("two.txt"), 1), u"x");
  EXPECT_EQ(readTextLine(path("two.txt"), 0), u"z");
  EXPECT_EQ(readTextLine(path("two.txt"), 5), u"");
}

TEST_F(TextLineFiles, MissingFiles) {
  std::u16string line;
  int32_t count = 1;
  // A missing file leaves count as it was.
  EXPECT_FALSE(readTextLines(&line, count, path("none.txt")));
  EXPECT_EQ(count, 1);
  const std::string name = path("a.txt");
  const std::u16string expected = u"Error open <" + platform::decodeUtf8(name) + u"> file!";
  // The single-line and whole-file readers return an error text naming the path instead of
  // failing.
  EXPECT_EQ(readTextLine(name, 0), expected);
  EXPECT_EQ(readTextFile(name), expected);
  EXPECT_FALSE(writeTextLines(&line, 1, path("no/such/dir.txt")));
}

namespace {

// Limits the size of files this process may write, so that a write fails part way as on a full
// disk; SIGXFSZ is ignored meanwhile, so the write fails with EFBIG instead of ending the run.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    // Only the soft limit is lowered, so the destructor can raise it back to the saved value.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A text that does not fit under a file-size limit fails the save and keeps the old file byte for
// byte, with no temporary file left; one that just fits is saved.
TEST_F(TextLineFiles, ASaveBeyondAFileSizeLimitKeepsTheOldFile) {
  const std::string old("\xFF\xFEo\0l\0d\0\r\0\n\0\x01\x80", 14);
  // BOM + units + CR LF, two bytes each: 29 units give 64 bytes.
  const std::u16string fits[] = {std::u16string(29, u'x')};
  const std::u16string too_long[] = {std::u16string(30, u'x')};
  const std::u16string several[] = {u"first line", u"second", std::u16string(40, u'y')};
  struct Case {
    const char* what;
    const std::u16string* lines;
    int32_t count;
  };
  // 30 units need 2 + 60 + 4 = 66 bytes, two over the limit; the three lines need 2 + 24 + 16 + 84
  // = 126.
  for (const Case& c : {Case{"two bytes over", too_long, 1}, Case{"several lines", several, 3}}) {
    SCOPED_TRACE(c.what);
    writeBytes("t.txt", old);
    bool saved;
    int error;
    {
      FileSizeLimit limit(64);
      errno = 0;
      saved = writeTextLines(c.lines, c.count, path("t.txt"));
      // errno is taken inside the block, before the destructor's setrlimit and signal calls run.
      error = errno;
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(readBytes("t.txt"), old);
    // A single sorted entry shows that no temporary file is left beside the old one.
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"t.txt"});
  }

  writeBytes("t.txt", old);
  bool saved;
  {
    FileSizeLimit limit(64);
    // 64 bytes exactly equal the limit, so this save must succeed.
    saved = writeTextLines(fits, 1, path("t.txt"));
  }
  EXPECT_TRUE(saved);
  EXPECT_EQ(readBytes("t.txt").size(), 64u);
  EXPECT_EQ(readTextFile(path("t.txt")), u"\uFEFF" + fits[0] + u"\r\n");
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"t.txt"});
}
