#pragma once
// Runs a program with arguments in a folder and collects its standard output, standard error
// and exit code.
#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
  std::string out;
  std::string err;
  int exitCode = -1;  // the exit code, 128 + the signal that ended it, or -1 when it did not start
};

// environment: the program's whole environment ("NAME=value"), or null for this process's.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& folder, const std::vector<std::string>* environment = nullptr);

// `own`, then this process's environment without its AMBITONE_ variables: a run sees the
// backends and devices its test chooses and nothing else of them.
std::vector<std::string> environmentWith(std::vector<std::string> own);
// The messages of a MIDI log device's text, one a line, without their times ("90 3C 64").
std::vector<std::string> logMessages(const std::string& log);

// The whole file as bytes; empty when missing.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
// UTF-16LE bytes to UTF-8 text (the byte-order mark kept as U+FEFF).
std::string utf16ToUtf8(const std::string& bytes);
std::string utf8ToUtf16(const std::string& text);

// The program under test, the first argument of the test binary (set by the chordmill tests'
// program_main.cpp).
extern std::string gProgram;
