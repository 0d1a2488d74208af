/*
 * Tests the file helpers against real files in a per-test folder. The fixture's put writes raw
 * bytes under a leaf name and returns the wide name that the helpers take, and slurp reads a file
 * back byte for byte for comparison. FileSizeLimit lowers the process's file-size limit for its
 * lifetime, so writes fail part way and the tests can check that an old file survives. The cases
 * cover sizes and existence, partial and whole reads, appending, replacing, FileBuffer's trailing
 * zeros and descrambling, TextFileLoader's choice between UTF-16 and narrow text, and how
 * loadDataFileText handles one leading mark.
 */
#include "base/file_access.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/congruential_generator.h"
#include "tests/platform_core/test_folder.h"

namespace {

namespace fs = std::filesystem;

class FileAccess : public ::testing::Test {
 protected:
  // Binary mode lets zero bytes and high bytes land unchanged; the temporary ofstream closes at
  // the end of the statement, so the file is complete before its name is returned.
  std::u16string put(const std::string& leaf, const std::string& bytes) {
    std::ofstream(dir_.path() / leaf, std::ios::binary) << bytes;
    return dir_.name(leaf);
  }
  // Reads the file through stream iterators to its end, so embedded zero bytes are kept in the
  // returned string.
  std::string slurp(const std::string& leaf) {
    std::ifstream in(dir_.path() / leaf, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // gtest builds a new fixture for each test, so each test has its own TestFolder instance.
  TestFolder dir_;
};

// Limits the size of files this process may write, so writes fail part way.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // With SIGXFSZ at its default action, a write past the limit would end the test process; while
    // it is ignored, the write fails instead, and the helpers have to report that failure.
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    // Only the soft limit is lowered, so the destructor may raise it back to the saved value.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

TEST_F(FileAccess, SizeAndExistence) {
  const auto five = put("five", "12345");
  const auto empty = put("empty", "");
  fs::create_directory(dir_.path() / "folder");
  // The FIFO is never opened here; sizing or testing it must decide from the file's type, because
  // opening it for reading would wait for a writer.
  ASSERT_EQ(mkfifo((dir_.path() / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(fileSize(five.c_str()), 5);
  EXPECT_TRUE(fileExists(five.c_str()));
  EXPECT_EQ(fileSize(empty.c_str()), 0);
  EXPECT_TRUE(fileExists(empty.c_str()));
  // A missing name, a directory and a FIFO all report size 0 and do not exist, while an empty
  // regular file exists with size 0.
  for (const char* leaf : {"missing", "folder", "fifo"}) {
    EXPECT_EQ(fileSize(dir_.name(leaf).c_str()), 0) << leaf;
    EXPECT_FALSE(fileExists(dir_.name(leaf).c_str())) << leaf;
  }
  EXPECT_EQ(fileSize(nullptr), 0);
}

TEST_F(FileAccess, ReadBytes) {
  const auto name = put("data", "abcdef");
  char buffer[16] = {};
  std::int32_t size = 4;
  // size is in and out: going in, it is the count asked for; coming out, it is the count read.
  EXPECT_TRUE(readFileBytes(name.c_str(), buffer, size));
  EXPECT_EQ(size, 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  size = 16;
  EXPECT_TRUE(readFileBytes(name.c_str(), buffer, size));  // an early end is no error
  EXPECT_EQ(size, 6);
  size = 0;
  // Asking for zero bytes returns false and leaves size at 0.
  EXPECT_FALSE(readFileBytes(name.c_str(), buffer, size));
  EXPECT_EQ(size, 0);
  size = 4;
  EXPECT_FALSE(readFileBytes(dir_.name("missing").c_str(), buffer, size));
  // readWholeFile takes a capacity and returns the count read, so 0 stands for both a missing file
  // and an empty one.
  EXPECT_EQ(readWholeFile(name.c_str(), buffer, 16), 6);
  EXPECT_EQ(readWholeFile(dir_.name("missing").c_str(), buffer, 16), 0);
}

TEST_F(FileAccess, AppendCreatesAndExtends) {
  const auto name = dir_.name("log");
  // Appending zero bytes from a null pointer still creates the file.
  EXPECT_TRUE(appendFileBytes(name.c_str(), nullptr, 0));
  EXPECT_TRUE(fs::exists(dir_.path() / "log"));
  EXPECT_TRUE(appendFileBytes(name.c_str(), "ab", 2));
  EXPECT_TRUE(appendFileBytes(name.c_str(), "cd", 2));
  EXPECT_EQ(slurp("log"), "abcd");
  // A negative length is refused, and a folder that does not exist is not created.
  EXPECT_FALSE(appendFileBytes(name.c_str(), "x", -1));
  EXPECT_FALSE(appendFileBytes(dir_.name("no/such/folder").c_str(), "x", 1));
}

TEST_F(FileAccess, WriteReplacesWholeFiles) {
  const auto name = put("song", "old content");
  EXPECT_TRUE(writeFileBytes(name.c_str(), "new", 3, true));
  EXPECT_EQ(slurp("song"), "new");
  // Writing zero bytes leaves an empty file, with either value of the last argument.
  EXPECT_TRUE(writeFileBytes(name.c_str(), "", 0, false));
  EXPECT_EQ(slurp("song"), "");
  EXPECT_FALSE(writeFileBytes(name.c_str(), "x", -1, true));
  EXPECT_FALSE(writeFileBytes(dir_.name("no/such/folder").c_str(), "x", 1, true));
}

TEST_F(FileAccess, FailedWritesAreReportedAndKeepTheOldFile) {
  const auto song = put("song", "previous accords");
  const auto log = put("log", "");
  // 4096 bytes against a 100-byte limit make both writes below fail part way.
  const std::string big(4096, 'x');
  {
    FileSizeLimit limit(100);
    // The replacing write must fail without disturbing the old content, which is checked after the
    // block, once the limit is gone.
    EXPECT_FALSE(writeFileBytes(song.c_str(), big.data(), std::int32_t(big.size()), true));
    // The buffered append fails only when the stream is flushed at close.
    EXPECT_FALSE(appendFileBytes(log.c_str(), big.data(), std::int32_t(big.size())));
  }
  EXPECT_EQ(slurp("song"), "previous accords");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

TEST_F(FileAccess, FileBufferHoldsTheBytesAndTwoZeros) {
  const FileBuffer buffer(put("data", "xyz"));
  ASSERT_EQ(buffer.size(), 3);
  // Five bytes are read from a three-byte buffer to see the two zero bytes placed after the file's
  // content.
  EXPECT_EQ(std::string(buffer.bytes(), 5), std::string("xyz\0\0", 5));
  EXPECT_EQ(buffer.name().wide(), dir_.name("data"));

  // A missing file and an empty file both give size 0 and a null bytes pointer, rather than an
  // allocated empty buffer.
  for (const char* leaf : {"missing", "empty"}) {
    if (std::string(leaf) == "empty") put("empty", "");
    const FileBuffer none(dir_.name(leaf));
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(none.bytes(), nullptr);
  }
}

TEST_F(FileAccess, HugeFilesAreRefusedNotOverflowed) {
  struct Case {
    const char* leaf;
    off_t size;
    std::int32_t reported;
  };
  // fileSize reports up to INT32_MAX and gives 0 beyond it, so 3 << 30 = 3221225472 reads as 0.
  // FileBuffer already refuses INT32_MAX - 1, because that size plus its two zeros would pass
  // INT32_MAX by one. TextFileLoader gives length 0 in all three cases.
  const Case cases[] = {
      {"no-room-for-two-zeros", off_t{INT32_MAX} - 1, INT32_MAX - 1},
      {"max", off_t{INT32_MAX}, INT32_MAX},
      {"beyond-32-bits", off_t{3} << 30, 0},
  };
  for (const auto& c : cases) {
    const auto name = put(c.leaf, "");
    ASSERT_EQ(truncate((dir_.path() / c.leaf).c_str(), c.size), 0);  // sparse: no disk used
    EXPECT_EQ(fileSize(name.c_str()), c.reported) << c.leaf;
    const FileBuffer buffer(name);
    EXPECT_EQ(buffer.size(), 0) << c.leaf;
    EXPECT_EQ(buffer.bytes(), nullptr) << c.leaf;
    EXPECT_EQ(TextFileLoader(name).length(), 0) << c.leaf;
  }
}

// sysfs files claim 4096 bytes and hold fewer: a read that comes short.
TEST_F(FileAccess, AShortReadLeavesZerosNotStaleMemory) {
  const char16_t* name = u"/sys/kernel/uevent_seqnum";
  // Skips where the file is absent or reports another size, since the test relies on the claimed
  // 4096.
  if (fileSize(name) != 4096) GTEST_SKIP() << "no sysfs file that reads short here";
  const FileBuffer buffer{DualString(name)};
  ASSERT_EQ(buffer.size(), 4096);
  // A std::string built from bytes() stops at the first zero, which marks where the read ended.
  const std::string text(buffer.bytes());
  ASSERT_FALSE(text.empty());
  EXPECT_LT(text.size(), 4096u);
  // Every byte from the end of the text through index 4097, the second trailing zero, must be
  // zero.
  for (std::int32_t i = std::int32_t(text.size()); i < 4096 + 2; ++i) ASSERT_EQ(buffer.bytes()[i], 0) << i;
}

TEST_F(FileAccess, FileBufferDescrambles) {
  std::string plain = "accords";
  std::string scrambled = plain;
  // Scrambles with the same arguments the FileBuffer is given next, so loading must undo it
  // exactly.
  xorWithGenerator(scrambled.data(), std::int32_t(scrambled.size()), 0, 32, true);
  const FileBuffer buffer(put("s", scrambled), true, 0, 32, true);
  ASSERT_EQ(buffer.size(), 7);
  EXPECT_EQ(std::string(buffer.bytes(), 7), plain);
  // The zero after the seven bytes survives descrambling.
  EXPECT_EQ(buffer.bytes()[7], 0);
}

TEST_F(FileAccess, TextFileLoaderTakesUtf16OrNarrowText) {
  struct Case {
    const char* what;
    std::string bytes;
    bool utf16;
    std::u16string text;
  };
  // UTF-16 is chosen only when a mark is followed by an even number of bytes. Narrow bytes read as
  // UTF-8, and a byte that is not valid UTF-8 becomes 0xDC00 plus the byte, for example 0x80 as
  // 0xDC80. Text ends at the first zero unit or zero byte.
  const Case cases[] = {
      {"UTF-16LE with a mark", std::string("\xFF\xFE" "A\0\xE9\0\x6B\x26", 8), true, u"A\u00E9\u266B"},
      {"only the mark: too short, two narrow bytes", "\xFF\xFE", false, u"\xDCFF\xDCFE"},
      {"odd size after a mark: narrow", std::string("\xFF\xFE" "A\0B", 5), false, u"\xDCFF\xDCFE" "A"},
      {"UTF-16LE without a mark: first character only", std::string("h\0i\0", 4), false, u"h"},
      {"a zero unit ends UTF-16 text", std::string("\xFF\xFE" "a\0\0\0b\0", 8), true, u"a"},
      {"a zero byte ends narrow text", std::string("ab\0cd", 5), false, u"ab"},
      {"UTF-8 text", "60 64 \xE2\x99\xAB", false, u"60 64 \u266B"},
      {"a mark and nothing after it", std::string("\xFF\xFE\0\0", 4), true, u""},
      {"a lone high byte", "\x80", false, u"\xDC80"},
      {"a UTF-8 mark is text here", "\xEF\xBB\xBF" "1", false, u"\uFEFF1"},
  };
  for (const auto& c : cases) {
    const TextFileLoader loader(put("t", c.bytes));
    EXPECT_EQ(loader.utf16(), c.utf16) << c.what;
    EXPECT_EQ(loader.text(), c.text) << c.what;
    // length() counts char16_t units of the decoded text.
    EXPECT_EQ(loader.length(), std::int32_t(c.text.size())) << c.what;
  }
  // Both the missing file and the empty file give length 0, narrow mode and empty text.
  for (const char* leaf : {"missing", "empty"}) {
    if (std::string(leaf) == "empty") put("empty", "");
    const TextFileLoader none(dir_.name(leaf));
    EXPECT_EQ(none.length(), 0);
    EXPECT_FALSE(none.utf16());
    EXPECT_TRUE(none.text().empty());
  }
}

// Data files skip one UTF-8 mark at the start of narrow text, and nothing else; a file of
// nothing but a mark holds no text.
TEST_F(FileAccess, DataFileTextSkipsOneUtf8Mark) {
  const struct {
    const char* what;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"no mark", "1 2", u"1 2"},
      {"a mark",
       "\xEF\xBB\xBF"
       "1 2",
       u"1 2"},
      {"only the first of two marks",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "1",
       u"\uFEFF1"},
      {"a mark later on is text", "1\xEF\xBB\xBF", u"1\uFEFF"},
      {"the mark alone", "\xEF\xBB\xBF", u""},
      {"a UTF-16LE mark alone", "\xFF\xFE", u""},
      {"a UTF-16BE mark alone", "\xFE\xFF", u""},
      {"a UTF-16LE mark and a zero unit", std::string("\xFF\xFE\0\0", 4), u""},
      {"the two bytes of a UTF-16LE mark after text", "1\xFF\xFE", u"1\xDCFF\xDCFE"},
      {"two bytes of a mark",
       "\xEF\xBB"
       "1",
       u"\xDCEF\xDCBB"
       "1"},
      {"UTF-16LE after its mark",
       std::string("\xFF\xFE"
                   "1\0",
                   4),
       u"1"},
      {"UTF-16LE starting with U+FEFF after its mark",
       std::string("\xFF\xFE\xFF\xFE"
                   "1\0",
                   6),
       u"\uFEFF1"},
  };
  // A UTF-16 mark alone gives empty text, but its two bytes after other text are escaped like any
  // invalid bytes. Only the first UTF-8 mark is dropped, so a second one stays as U+FEFF.
  for (const auto& c : cases) EXPECT_EQ(loadDataFileText(put("d", c.bytes)), c.text) << c.what;
  // A missing file gives empty text.
  EXPECT_EQ(loadDataFileText(dir_.name("missing")), u"");
}

}  // namespace
