// The open and save dialogs of the shared library, answered by the headless backend.
#include "platform/ui/file_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/text_codec.h"
#include "tests/platform_ui/ui_test_support.h"

namespace {

using namespace uitest;

// Filter entries come as pairs of a label and a pattern separated by NUL characters; the literal's
// own terminator after the last explicit NUL ends the list with two NULs.
constexpr char16_t kFilter[] = u"Accords Files\0*.daccords\0Any Files\0*.*\0";

class FileDialogTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder named after the test, and anything left there by an
  // earlier run is removed before the folder is created again.
  void SetUp() override {
    useHeadless();
    headless::reset();
    dir = std::filesystem::temp_directory_path() /
          ("ui_files_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The dialog calls take UTF-16 folders, so the folder path is kept in both forms.
    folder = platform::decodeUtf8(dir.string());
    // Zeroing first keeps the copied start name terminated, since the copy writes no NUL; the
    // dialogs offer this name and write the chosen full path back into the same buffer.
    std::fill(std::begin(name), std::end(name), u'\0');
    std::u16string start = u"accords_file";
    std::copy(start.begin(), start.end(), name);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  std::u16string folder;
  char16_t name[kFileNameChars];
};

TEST_F(FileDialogTest, SaveWritesTheChosenFileWithTheDefaultExtension) {
  const char data[] = "content";
  std::int32_t written = -1;
  // The answer is a bare name: the dialog joins it to the initial folder and adds the default
  // extension, giving folder + "/song.daccords".
  headless::answerFile(u"song");
  // Only 7 bytes are passed, so the terminating NUL of data is not written; written reports the
  // byte count.
  ASSERT_TRUE(saveFileDialog(Window(), data, 7, u"Save Accord", name, u"daccords", kFilter, &written, folder.c_str(),
                             true, true));
  EXPECT_EQ(std::u16string(name), folder + u"/song.daccords");
  EXPECT_EQ(written, 7);
  std::ifstream in(dir / "song.daccords");
  std::string got;
  in >> got;
  EXPECT_EQ(got, "content");
  const auto records = headless::fileDialogs();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].save);
  EXPECT_EQ(records[0].title, u"Save Accord");
  EXPECT_EQ(records[0].initialName, u"accords_file") << "the buffer's name is offered";
}

TEST_F(FileDialogTest, CancelAndTooLongPathsFailAndKeepTheBuffer) {
  EXPECT_FALSE(saveFileDialog(Window(), nullptr, 0, u"t", name, u"daccords", kFilter, nullptr, folder.c_str(), false,
                              true)) << "no answer queued: cancelled";
  headless::answerFileCancel();
  EXPECT_FALSE(openFileDialog(Window(), nullptr, 0, u"t", name, u"daccords", kFilter, nullptr, folder.c_str(), false,
                              true));
  // The 300-character answer is the too-long path; the save call fails with it.
  headless::answerFile(std::u16string(300, u'x'));
  EXPECT_FALSE(saveFileDialog(Window(), nullptr, 0, u"t", name, nullptr, kFilter, nullptr, folder.c_str(), false,
                              false));
  EXPECT_EQ(std::u16string(name), u"accords_file") << "a failed dialog leaves the name as it was";
}

TEST_F(FileDialogTest, OpenAsksThenReadsInTwoSteps) {
  {
    std::ofstream out(dir / "in.txt", std::ios::binary);
    out << "0123456789";
  }
  headless::answerFile(u"missing.txt");
  EXPECT_FALSE(openFileDialog(Window(), nullptr, 0, u"Open", name, u"txt", kFilter, nullptr, folder.c_str(), false,
                              true)) << "the open dialog takes existing files only";
  headless::answerFile(u"in");  // the default extension makes it in.txt
  // On success name holds the full path of in.txt, and the next calls read from that path.
  ASSERT_TRUE(openFileDialog(Window(), nullptr, 0, u"Open", name, u"txt", kFilter, nullptr, folder.c_str(), false,
                             true));
  char buffer[4] = {};
  std::int32_t got = 0;
  // This call reads the file named in name with a null initial folder; the 4-byte buffer takes
  // only "0123" of the ten bytes, and got counts what was read.
  ASSERT_TRUE(openFileDialog(Window(), buffer, 4, u"Open", name, u"txt", kFilter, &got, nullptr, true, false));
  EXPECT_EQ(got, 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");

  // An all-NUL name, and after the removal a vanished file, both make the read fail.
  char16_t empty[kFileNameChars] = {};
  EXPECT_FALSE(openFileDialog(Window(), buffer, 4, u"Open", empty, u"txt", kFilter, &got, nullptr, true, false));
  std::filesystem::remove(dir / "in.txt");
  EXPECT_FALSE(openFileDialog(Window(), buffer, 4, u"Open", name, u"txt", kFilter, &got, nullptr, true, false));
}

TEST_F(FileDialogTest, AnEmptyInitialFolderIsTheCurrentDirectory) {
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  headless::answerFile(u"here");
  const bool ok = saveFileDialog(Window(), nullptr, 0, u"t", name, u"daccords", kFilter, nullptr, u"", false, false);
  // The working directory is restored before any ASSERT, because a failing ASSERT returns at once
  // and would leave later tests running inside dir.
  std::filesystem::current_path(old);
  ASSERT_TRUE(ok);
  EXPECT_EQ(headless::fileDialogs().at(0).initialFolder, folder);
  EXPECT_EQ(std::u16string(name), folder + u"/here.daccords");
}

}  // namespace
