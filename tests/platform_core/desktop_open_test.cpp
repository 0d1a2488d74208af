/*
 * Tests openWithDesktop by putting a shell script named xdg-open first on PATH. The script logs
 * each argument it receives on its own line and exits with the status given to installFake. SetUp
 * prepends the test folder to PATH and TearDown restores the old value. Reading the log shows how
 * the target was handed over, while the exit status and a PATH without xdg-open drive the failure
 * cases.
 */
#include "platform/core/desktop_open.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "tests/platform_core/test_folder.h"

namespace {

namespace fs = std::filesystem;

// Puts a fake xdg-open first on PATH that records its arguments and exits
// with the status the test asks for.
class DesktopOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (dir_.path().string() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

  void installFake(int status) {
    const fs::path script = dir_.path() / "xdg-open";
    // printf writes each argument on its own line, so an argument holding spaces or a semicolon
    // stays a single line in the log.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log().string() << "'\n"
                          << "exit " << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  fs::path log() const { return dir_.path() / "args.log"; }
  std::string loggedArgs() const {
    std::ifstream in(log());
    return {std::istreambuf_iterator<char>(in), {}};
  }

  TestFolder dir_;
  std::string oldPath_;
};

TEST_F(DesktopOpen, PassesTheTargetAsOneArgumentWithoutAShell) {
  installFake(0);
  // Spaces, the semicolon and $HOME arrive as typed, so no shell split or expanded the target, and
  // é comes out as the UTF-8 bytes C3 A9.
  EXPECT_TRUE(platform::openWithDesktop(u"/tmp/help file; rm -rf $HOME \u00E9.txt", u""));
  EXPECT_EQ(loggedArgs(), "/tmp/help file; rm -rf $HOME \xC3\xA9.txt\n");
}

TEST_F(DesktopOpen, ATargetLikeAnOptionIsMadeAPath) {
  installFake(0);
  EXPECT_TRUE(platform::openWithDesktop(u"--help", u""));
  // A leading ./ keeps xdg-open from reading the target as an option.
  EXPECT_EQ(loggedArgs(), "./--help\n");
}

TEST_F(DesktopOpen, ReportsFailures) {
  installFake(2);  // xdg-open: file not found
  EXPECT_FALSE(platform::openWithDesktop(u"missing.txt", u""));
  EXPECT_FALSE(platform::openWithDesktop(u"", u""));
  EXPECT_FALSE(platform::openWithDesktop(u"help.txt", u"-x"));
}

TEST_F(DesktopOpen, ReportsAMissingHandler) {
  setenv("PATH", dir_.path().c_str(), 1);  // no xdg-open in it
  EXPECT_FALSE(platform::openWithDesktop(u"help.txt", u""));
}

}  // namespace
