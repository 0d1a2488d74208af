// Every writer of the suite saves through the one file replacement: the same calls in the same
// order, the same temporary names, the same permissions, whatever the folder allows.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

#include "base/file_access.h"
#include "converter/accords_document.h"
#include "converter/wide_text_files.h"
#include "midi/midi_utilities.h"
#include "platform/core/file_io.h"
#include "tests/platform_core/test_folder.h"
#include "tests/support/file_call_log.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777u : ~0u;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Writer {
  const char* name;
  std::function<bool(const fs::path&)> save;
};

const Writer kWriters[] = {
    {"replaceFile", [](const fs::path& p) { return platform::replaceFile(p.u16string(), "accords", 7); }},
    {"writeFileBytes", [](const fs::path& p) { return writeFileBytes(p.u16string().c_str(), "accords", 7, false); }},
    {"WriteMidiFile",
     [](const fs::path& p) {
       tonvera::MIDIMultiTrack mt(1);
       tonvera::MIDITimedDataMsg on;
       on.SetNoteOn(0, 60, 100);
       return mt.tracks[0]->PutEvent(on) && tonvera::WriteMidiFile(&mt, p.c_str(), true);
     }},
    {"writeAccordsDocument",
     [](const fs::path& p) { return writeAccordsDocument(AccordsDocument(), p.u16string(), 2, false, 0); }},
    {"writeTextLines",
     [](const fs::path& p) {
       const std::u16string lines[] = {u"accords", u""};
       return writeTextLines(lines, 2, p.string());
     }},
};

void PrintTo(const Writer& writer, std::ostream* out) { *out << writer.name; }

class EveryWriter : public ::testing::TestWithParam<Writer> {
 protected:
  // The bytes this writer saves, as written into a plain folder.
  std::string content() {
    TestFolder plain;
    EXPECT_TRUE(GetParam().save(plain.path() / "plain"));
    return slurp(plain.path() / "plain");
  }
};

// The calls of one save: every write goes to the temporary file (already with the permissions the
// file ends with), then the file is synced, renamed over the target, and the folder synced.
void expectDurableSave(const std::vector<filecalls::Call>& calls, const fs::path& target, unsigned mode) {
  const fs::path folder = fs::canonical(target.parent_path());
  size_t i = 0;
  ASSERT_FALSE(calls.empty());
  const fs::path temp = fs::weakly_canonical(calls[0].path);
  EXPECT_EQ(temp.parent_path(), folder);
  EXPECT_TRUE(std::regex_match(temp.filename().string(), std::regex("\\." + target.filename().string() + "\\.tmp" +
                                                                    std::to_string(::getpid()) + "-[0-9]+")))
      << temp;
  for (; i < calls.size() && calls[i].name == "write"; ++i) {
    EXPECT_EQ(fs::weakly_canonical(calls[i].path), temp);
    EXPECT_EQ(calls[i].mode, mode) << "write " << i;
  }
  ASSERT_EQ(calls.size(), i + 3) << "after " << i << " writes";
  EXPECT_EQ(calls[i].name, "fsync");
  EXPECT_EQ(fs::weakly_canonical(calls[i].path), temp);
  EXPECT_EQ(calls[i + 1].name, "rename");
  EXPECT_EQ(fs::weakly_canonical(calls[i + 1].path), temp);
  EXPECT_EQ(fs::weakly_canonical(calls[i + 1].to), fs::weakly_canonical(target));
  EXPECT_EQ(calls[i + 2].name, "fsync");
  EXPECT_EQ(fs::path(calls[i + 2].path), folder);
}

TEST_P(EveryWriter, SyncsTheFileRenamesItThenSyncsTheFolder) {
  TestFolder dir;
  const fs::path target = dir.path() / "song";
  const mode_t mask = ::umask(022);
  {
    SCOPED_TRACE("a new file");
    filecalls::Recording log;
    ASSERT_TRUE(GetParam().save(target));
    expectDurableSave(log.stop(), target, 0644);
  }
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  {
    SCOPED_TRACE("an old file");
    filecalls::Recording log;
    ASSERT_TRUE(GetParam().save(target));
    expectDurableSave(log.stop(), target, 0600);
  }
  // A link into another folder: the file it points to is replaced there, and that folder synced.
  fs::create_directory(dir.path() / "real");
  const fs::path real = dir.path() / "real" / "take";
  ASSERT_TRUE(GetParam().save(real));
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  fs::create_symlink(real, dir.path() / "link");
  {
    SCOPED_TRACE("through a link");
    filecalls::Recording log;
    ASSERT_TRUE(GetParam().save(dir.path() / "link"));
    expectDurableSave(log.stop(), real, 0640);
  }
  ::umask(mask);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link"));
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"link", "real", "song"}));
  EXPECT_EQ(entries(dir.path() / "real"), std::vector<std::string>{"take"});
}

TEST_P(EveryWriter, KeepsAnOldFilesPermissionsAndGivesANewOneThoseOfTheUmask) {
  struct Case {
    int old_mode;  // -1: no old file
    mode_t umask;
    unsigned expected;
  };
  const Case cases[] = {
      {-1, 022, 0644},   {-1, 077, 0600},   {-1, 0, 0666},   {0600, 0, 0600},
      {0640, 077, 0640}, {0604, 022, 0604}, {0755, 0, 0755}, {02664, 002, 02664},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "old " << std::oct << c.old_mode << " umask " << c.umask);
    TestFolder dir;
    const fs::path target = dir.path() / "song";
    if (c.old_mode >= 0) {
      std::ofstream(target) << "old";
      ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.old_mode)), 0);
    }
    const mode_t mask = ::umask(c.umask);
    filecalls::Recording log;
    const bool saved = GetParam().save(target);
    const std::vector<filecalls::Call> calls = log.stop();
    ::umask(mask);
    ASSERT_TRUE(saved);
    EXPECT_EQ(modeOf(target), c.expected);
    // Never more open than that, not even while written.
    for (const filecalls::Call& call : calls) {
      if (call.name == "write") {
        EXPECT_EQ(call.mode, c.expected);
      }
    }
  }
}

// A folder that may be written and entered but not read (listed) cannot be opened to be synced;
// the file is saved all the same, and nothing else is left there. Root reads any folder, so as
// root the save runs in a child as the unprivileged user nobody.
TEST_P(EveryWriter, SavesIntoAFolderThatCannotBeListed) {
  const std::string expected = content();
  TestFolder dir;
  const fs::path folder = dir.path() / "drop";
  fs::create_directory(folder);
  std::ofstream(folder / "old") << "an old file";
  ASSERT_EQ(::chmod((folder / "old").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0333), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(2);
    _exit(GetParam().save(folder / "new") && GetParam().save(folder / "old") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(folder / "new"), expected);
  EXPECT_EQ(slurp(folder / "old"), expected);
  EXPECT_EQ(entries(folder), (std::vector<std::string>{"new", "old"}));
}

// A write by a user without the right to keep set-id bits clears them; the saved file has them
// all the same. Root keeps them anyway, so as root the save runs in a child as nobody.
TEST_P(EveryWriter, KeepsSetIdBitsForAnUnprivilegedWriter) {
  TestFolder dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  for (const mode_t mode : {mode_t{04755}, mode_t{02775}, mode_t{06750}}) {
    SCOPED_TRACE(::testing::Message() << "old " << std::oct << mode);
    const fs::path target = dir.path() / "song";
    fs::remove(target);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(2);
      std::ofstream(target) << "old";
      if (::chmod(target.c_str(), mode) != 0) _exit(3);
      _exit(GetParam().save(target) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(target), content());
    EXPECT_EQ(modeOf(target), static_cast<unsigned>(mode));
  }
}

// A failed save (the target a folder, a FIFO, a dangling link, or a folder that cannot be
// written) touches nothing and leaves no temporary file.
TEST_P(EveryWriter, ARefusedSaveLeavesEverythingAsItWas) {
  TestFolder dir;
  fs::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  const std::vector<std::string> before = entries(dir.path());
  for (const char* name : {"folder", "fifo", "dangling", "missing/song"}) {
    EXPECT_FALSE(GetParam().save(dir.path() / name)) << name;
    EXPECT_EQ(entries(dir.path()), before) << name;
  }
  EXPECT_TRUE(fs::is_fifo(dir.path() / "fifo"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
}

INSTANTIATE_TEST_SUITE_P(Writers, EveryWriter, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
