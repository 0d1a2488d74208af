/*
 * Spawns a program in a given folder with standard input from /dev/null and its output and error
 * sent to hidden files in that folder. It then waits for the program to end, reads both files back
 * and deletes them. Around it are helpers for the tests that use it: building an environment
 * without the AMBITONE_ variables, stripping the times from a MIDI log, whole-file reads and
 * writes, and conversion between UTF-16LE bytes and UTF-8.
 */
#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/core/text_codec.h"

extern char** environ;

// The entries in `own` come first; each inherited entry that starts with AMBITONE_ is dropped.
std::vector<std::string> environmentWith(std::vector<std::string> own) {
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("AMBITONE_", 0) != 0) own.push_back(*e);
  return own;
}

std::vector<std::string> logMessages(const std::string& log) {
  std::vector<std::string> messages;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    // The first word after any leading spaces is the time, so "  120 90 3C 64" gives "90 3C 64". A
    // line with no space after its first word, or with only spaces, gives no message.
    const size_t start = line.find_first_not_of(' ');
    const size_t space = line.find(' ', start);
    if (space != std::string::npos) messages.push_back(line.substr(space + 1));
  }
  return messages;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string utf16ToUtf8(const std::string& bytes) {
  // Each unit is made low byte first; an odd last byte is dropped.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] =
        static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return platform::encodeUtf8(units);
}

std::string utf8ToUtf16(const std::string& text) {
  std::u16string units = platform::decodeUtf8(text);
  std::string bytes;
  for (char16_t c : units) {
    // Each unit is written low byte first, so U+FEFF becomes FF FE.
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& folder, const std::vector<std::string>* environment) {
  RunResult result;
  const std::filesystem::path outPath = folder / ".stdout";
  const std::filesystem::path errPath = folder / ".stderr";
  std::vector<std::string> argStrings;
  argStrings.push_back(program);
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into argStrings, which must outlive posix_spawn.
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = environment != nullptr ? *environment : std::vector<std::string>();
  std::vector<char*> envp;
  for (std::string& v : envStrings) envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // With standard input from /dev/null, a program that reads input sees end of file at once
  // instead of the test's own input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(),
                       environment != nullptr ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  // When the spawn fails, exitCode stays -1 and both outputs stay empty.
  if (rc != 0) return result;
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by signal 9 gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return result;
}
