/*
 * Tests the shell helpers: stripExtension's bounded copy, the program folder and path joining, and
 * shellOpen, which runs a handler found through PATH.
 */
#include "base/shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/platform_core/test_folder.h"

namespace {

TEST(StripExtension, CutsAtTheLastDotWithinTheBound) {
  struct Case {
    const char16_t* source;
    std::int32_t maxChars;
    const char16_t* result;
  };
  // The cut is at the last dot, even one in a folder name. A bound of 5 keeps at most 4 characters
  // plus a zero, so ab.cdefghij gives ab, while abcd.x gives abcd because its dot lies past the
  // bound.
  const Case cases[] = {
      {u"song.mid.daccords", 64, u"song.mid"},
      {u"noextension", 64, u"noextension"},
      {u"/home/u/my.folder/file", 64, u"/home/u/my"},  // the folder's dot
      {u"abcdefghij", 5, u"abcd"},
      {u"ab.cdefghij", 5, u"ab"},
      {u"abcd.x", 5, u"abcd"},
      {u".hidden", 64, u""},
      {u"", 8, u""},
      {u"x", 1, u""},
  };
  for (const auto& c : cases) {
    char16_t out[65];  // one guard slot past the largest bound
    std::fill(std::begin(out), std::end(out), u'#');
    stripExtension(out, c.source, c.maxChars);
    EXPECT_EQ(std::u16string(out), c.result) << toNarrow(c.source) << " / " << c.maxChars;
    // The last slot inside the bound is always zero.
    EXPECT_EQ(out[c.maxChars - 1], 0);
    EXPECT_EQ(out[c.maxChars], u'#');  // nothing written past the bound
  }
  // A short source is zero-filled up to the bound.
  char16_t out[8];
  std::fill(std::begin(out), std::end(out), u'#');
  stripExtension(out, u"ab", 6);
  // Slots up to the bound of 6 are zero-filled, and slots 6 and 7 keep their guard.
  EXPECT_EQ(std::u16string(out, 8), std::u16string(u"ab\0\0\0\0##", 8));
}

TEST(StripExtension, NonPositiveBoundCopiesNothing) {
  for (std::int32_t bound : {0, -1}) {
    char16_t out[4] = {u'k', u'e', u'e', u'p'};
    // A bound of 0 or less leaves all four characters as they were.
    stripExtension(out, u"a-very-long-name.txt", bound);
    EXPECT_EQ(std::u16string(out, 4), u"keep");
  }
}

TEST(ProgramDirectory, IsTheFolderOfTheRunningProgram) {
  const std::u16string dir = programDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), u'/');
  const auto exe = std::filesystem::canonical("/proc/self/exe");
  // Compared with the resolved /proc/self/exe, the folder ends in a slash.
  EXPECT_EQ(dir, exe.parent_path().u16string() + u"/");
  EXPECT_EQ(pathInProgramDirectory(DualString(u"help.txt")), dir + u"help.txt");
  EXPECT_EQ(joinPath(u"a/", u"b"), u"a/b");
  // joinPath adds no separator, so a and b give ab.
  EXPECT_EQ(joinPath(u"a", u"b"), u"ab");
}

TEST(ShellOpen, ReportsWhetherTheHandlerStarted) {
  TestFolder dir;
  const auto script = dir.path() / "xdg-open";
  std::ofstream(script) << "#!/bin/sh\n[ -e \"$1\" ]\n";  // fails for a missing file
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::ofstream(dir.path() / "help.txt") << "help";
  const std::string oldPath = getenv("PATH");
  // The fake xdg-open goes first on PATH, so it is found before any installed one.
  setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);
  EXPECT_TRUE(shellOpen(dir.name("help.txt").c_str(), nullptr));
  EXPECT_TRUE(shellOpen(dir.name("help.txt").c_str(), u""));
  // The script exits nonzero for a missing file, and shellOpen then returns false.
  EXPECT_FALSE(shellOpen(dir.name("missing.txt").c_str(), nullptr));
  EXPECT_FALSE(shellOpen(nullptr, nullptr));
  setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
