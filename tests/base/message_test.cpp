/*
 * Tests the message helpers by putting recordingBox in MessageCallback. recordingBox stores each
 * call's owner, text, whether a caption was given, and the type, then returns 7. The fixture saves
 * the callback before each test and restores it after. The last test leaves the callback alone and
 * redirects standard error to a temporary file to read what the system box prints.
 */
#include "base/message.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Shown {
  platform::WindowHandle owner;
  std::u16string text;
  bool hasCaption;
  std::uint32_t type;
};
std::vector<Shown> shown;

std::int32_t recordingBox(platform::WindowHandle owner, const char16_t* text, const char16_t* caption,
                          std::uint32_t type) {
  shown.push_back({owner, text, caption != nullptr, type});
  return 7;
}

class Message : public ::testing::Test {
 protected:
  void SetUp() override {
    // shown is global, so it is emptied before each test.
    shown.clear();
    saved_ = MessageCallback;
    MessageCallback = recordingBox;
  }
  void TearDown() override { MessageCallback = saved_; }
  MessageBoxFunction saved_ = nullptr;
};

TEST_F(Message, ShowMessageHasNoOwnerNoCaptionAndAnOkButton) {
  showMessage(u"Hello");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].owner, nullptr);
  EXPECT_EQ(shown[0].text, u"Hello");
  EXPECT_FALSE(shown[0].hasCaption);
  EXPECT_EQ(shown[0].type, MB_OK);
}

TEST_F(Message, ComposeMessageJoinsTextSeparatorAndValue) {
  // Each call shows one message made of the text, the separator, then the value, written as a
  // string or a decimal number.
  composeMessage(u"Error save file ", u"/home/u/a.daccords", u'\n');
  composeMessage(u"Error open MIDI output device", -1, u'\n');
  composeMessage("Accord's voices number greater than", 15, u'\n');
  composeMessage("caf\xE9", 0, u' ');  // narrow text widened byte by byte
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].text, u"Error save file \n/home/u/a.daccords");
  EXPECT_EQ(shown[1].text, u"Error open MIDI output device\n-1");
  EXPECT_EQ(shown[2].text, u"Accord's voices number greater than\n15");
  EXPECT_EQ(shown[3].text, u"caf\u00E9 0");
}

// Without any installed box the system box writes the message to standard error.
TEST(MessageDefault, SystemBoxFallsBackToStandardError) {
  // Requires that no earlier test left another callback installed.
  ASSERT_EQ(MessageCallback, &platform::systemMessageBox);
  std::FILE* capture = std::tmpfile();
  ASSERT_NE(capture, nullptr);
  // Flushing before redirecting and before restoring keeps buffered output on the right
  // descriptor.
  std::fflush(stderr);
  const int saved = dup(fileno(stderr));
  dup2(fileno(capture), fileno(stderr));
  showMessage(u"Plain \u00E9");
  EXPECT_EQ(platform::systemMessageBox(nullptr, u"text", u"Caption", MB_OK), IDOK);
  std::fflush(stderr);
  dup2(saved, fileno(stderr));
  close(saved);
  std::rewind(capture);
  char buffer[128] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, capture);
  std::fclose(capture);
  // showMessage prints its UTF-8 text alone; with a caption, the box prints the caption, a colon,
  // then the text.
  EXPECT_EQ(std::string(buffer, n), "Plain \xC3\xA9\nCaption: text\n");
}

}  // namespace
