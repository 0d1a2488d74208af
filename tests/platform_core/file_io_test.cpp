/*
 * Tests the file functions against real files in a fresh test folder. It covers openFile with
 * UTF-16 names and C runtime mode strings, and currentDirectory. It also covers replaceFile and
 * FileReplacement, which build new content in a temporary file and put it over the target only on
 * commit. The slurp and put helpers read and write whole files as raw bytes. The checks include
 * refusing FIFOs, folders, dangling links and missing parents without changing them, and leaving
 * no temporary file after success or failure. They also check that a first FileReplacement failure
 * is repeated by later write and commit calls, and that permissions are kept, symlinks followed
 * and hard links left with the old content.
 */
#include "platform/core/file_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "tests/platform_core/test_folder.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

TEST(OpenFile, OpensByUtf16NameWithTheRuntimeModes) {
  TestFolder dir;
  const std::u16string name = dir.name("Akkord \u00E9\u266B.txt");
  std::FILE* f = platform::openFile(name, "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("abc", f);
  std::fclose(f);
  // The file is found under the name std::filesystem builds from the same UTF-16 text, so the
  // non-ASCII characters reached the file system intact.
  EXPECT_EQ(slurp(dir.path() / fs::path(u"Akkord \u00E9\u266B.txt")), "abc");

  // a+b appends after the three bytes already there.
  f = platform::openFile(name, "a+b");
  ASSERT_NE(f, nullptr);
  std::fputs("de", f);
  std::fclose(f);
  EXPECT_EQ(slurp(dir.path() / fs::path(u"Akkord \u00E9\u266B.txt")), "abcde");

  f = platform::openFile(name, "w+b");  // truncates
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(fs::file_size(dir.path() / fs::path(u"Akkord \u00E9\u266B.txt")), 0u);
}

TEST(OpenFile, RefusesMissingFilesAndAnythingButRegularFiles) {
  TestFolder dir;
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder");
  for (const char* mode : {"rb", "wb", "w+b", "a+b"}) {
    // Neither blocks on the FIFO nor opens the folder.
    EXPECT_EQ(platform::openFile(fifo.u16string(), mode), nullptr) << mode;
    EXPECT_EQ(platform::openFile(dir.name("folder"), mode), nullptr) << mode;
  }
  // A missing file, an empty name and the unknown mode q all give null, and the bad mode creates
  // nothing.
  EXPECT_EQ(platform::openFile(dir.name("missing"), "rb"), nullptr);
  EXPECT_EQ(platform::openFile(u"", "rb"), nullptr);
  EXPECT_EQ(platform::openFile(dir.name("x"), "q"), nullptr);
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

TEST(ReplaceFile, WritesNewAndReplacesOldContent) {
  TestFolder dir;
  const std::u16string name = dir.name("song.daccords");
  ASSERT_TRUE(platform::replaceFile(name, "first", 5));
  EXPECT_EQ(slurp(dir.path() / "song.daccords"), "first");
  ASSERT_TRUE(platform::replaceFile(name, "2", 1));
  EXPECT_EQ(slurp(dir.path() / "song.daccords"), "2");
  // Null data with size 0 writes an empty file, while null data with size 4 is refused further
  // down.
  ASSERT_TRUE(platform::replaceFile(name, nullptr, 0));
  EXPECT_EQ(slurp(dir.path() / "song.daccords"), "");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FileReplacement, WrittenInPiecesReplacesOnlyOnCommit) {
  TestFolder dir;
  const fs::path path = dir.path() / "song.daccords";
  put(path, "old");
  {
    platform::FileReplacement r;
    ASSERT_TRUE(r.open(dir.name("song.daccords")));
    ASSERT_TRUE(r.write("ab", 2));
    ASSERT_TRUE(r.write("cd", 2));
    EXPECT_EQ(slurp(path), "old");
    ASSERT_TRUE(r.commit());
    // A committed replacement takes no more writes.
    EXPECT_FALSE(r.write("x", 1));
  }
  EXPECT_EQ(slurp(path), "abcd");
  {
    platform::FileReplacement r;
    ASSERT_TRUE(r.open(dir.name("song.daccords")));
    ASSERT_TRUE(r.write("never", 5));
  }  // not committed
  EXPECT_EQ(slurp(path), "abcd");
  // A single entry shows the uncommitted temporary file was removed when r went out of scope.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Seeks move the write position inside the temporary file; a failed one fails the replacement.
TEST(FileReplacement, SeeksWithinTheNewContent) {
  TestFolder dir;
  const fs::path path = dir.path() / "song.mid";
  put(path, "old");
  {
    platform::FileReplacement r;
    ASSERT_TRUE(r.open(path.c_str()));
    ASSERT_TRUE(r.write("abcdef", 6));
    // Writes abcdef, overwrites bytes 1 and 2 with XY, then appends g at the end, giving aXYdefg.
    ASSERT_TRUE(r.seek(1, SEEK_SET));
    ASSERT_TRUE(r.write("XY", 2));
    ASSERT_TRUE(r.seek(0, SEEK_END));
    ASSERT_TRUE(r.write("g", 1));
    ASSERT_TRUE(r.commit());
  }
  EXPECT_EQ(slurp(path), "aXYdefg");
  {
    platform::FileReplacement r;
    ASSERT_TRUE(r.open(path.c_str()));
    ASSERT_TRUE(r.write("x", 1));
    EXPECT_FALSE(r.seek(-5, SEEK_SET));
    EXPECT_EQ(r.error(), EINVAL);
    // errno is cleared so the next checks show that the later calls set EINVAL again.
    errno = 0;
    EXPECT_FALSE(r.write("y", 1));  // every later call tells of the first failure
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(r.commit());
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(slurp(path), "aXYdefg");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A file-size limit makes a write fail midway with EFBIG, as a full disk would.
TEST(FileReplacement, AWriteFailingMidwayLeavesTheOldFile) {
  TestFolder dir;
  const fs::path path = dir.path() / "big.daccords";
  const std::string old(10000, 'o');
  put(path, old);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the process.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // With a 65536-byte limit the first 40000-byte block fits, but the second would reach 80000
  // bytes and cannot complete, so wrote turns false; the 100000-byte replaceFile below fails as
  // well.
  limited.rlim_cur = 65536;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string block(40000, 'n');
  bool wrote = true, committed = true;
  {
    platform::FileReplacement r;
    if (r.open(dir.name("big.daccords"))) {
      for (int i = 0; i < 4 && wrote; ++i) wrote = r.write(block.data(), block.size());
      committed = r.commit();
    }
  }
  const bool whole = platform::replaceFile(dir.name("big.daccords"), std::string(100000, 'w').data(), 100000);
  // The limit and the signal handler are restored before the checks, so the rest of the run writes
  // freely.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(committed);
  EXPECT_FALSE(whole);
  EXPECT_EQ(slurp(path), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// 255 bytes is the usual longest file name on Linux; both creating and replacing such a file must
// work.
TEST(ReplaceFile, TheLongestFileNamesCanBeWritten) {
  TestFolder dir;
  const std::string leaf(255, 'n');
  ASSERT_TRUE(platform::replaceFile(dir.name(leaf), "x", 1));
  ASSERT_TRUE(platform::replaceFile(dir.name(leaf), "yz", 2));
  EXPECT_EQ(slurp(dir.path() / leaf), "yz");
}

TEST(ReplaceFile, KeepsPermissionsAndFollowsLinks) {
  TestFolder dir;
  const fs::path real = dir.path() / "real.txt";
  put(real, "old");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  fs::create_symlink(real, dir.path() / "link.txt");

  fs::create_hard_link(real, dir.path() / "hard.txt");

  // Saving through the symlink replaces the file it points to and leaves the link itself a
  // symlink.
  ASSERT_TRUE(platform::replaceFile(dir.name("link.txt"), "new", 3));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
  EXPECT_EQ(slurp(real), "new");
  EXPECT_EQ(slurp(dir.path() / "hard.txt"), "old");  // a hard link keeps the old file
  struct stat st {};
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  // The old file's 0640 mode survives, and the 07777 mask compares the set-id and sticky bits too.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ReplaceFile, RefusesWithoutTouchingWhatIsThere) {
  TestFolder dir;
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");

  EXPECT_FALSE(platform::replaceFile(fifo.u16string(), "x", 1));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_FALSE(platform::replaceFile(dir.name("folder"), "x", 1));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
  // A dangling link is refused rather than followed, so its missing target is not created.
  EXPECT_FALSE(platform::replaceFile(dir.name("dangling"), "x", 1));
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  EXPECT_FALSE(platform::replaceFile(dir.name("no-folder/file"), "x", 1));
  EXPECT_FALSE(platform::replaceFile(u"", "x", 1));
  EXPECT_FALSE(platform::replaceFile(dir.name("null-data"), nullptr, 4));
  EXPECT_FALSE(fs::exists(dir.path() / "null-data"));
}

TEST(CurrentDirectory, IsTheProcessWorkingFolder) {
  TestFolder dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  // The canonical path is compared because the working folder comes back with symlinks in the test
  // folder's path resolved.
  EXPECT_EQ(platform::currentDirectory(), fs::canonical(dir.path()).u16string());
  fs::current_path(before);
}

}  // namespace
