#pragma once
// The order in which a keyboard run's two threads reached their steps, read
// from its log.
//
// The program opens its input before its output, and the script input plays
// from the moment it is opened, on a thread of its own, while the dialog
// script's steps run on the program's thread. The scripts' sleeps and waits
// leave wide gaps between the steps of the two, but on a busy machine either
// thread may still be held back past a gap. So the scripts carry marks that
// reach the log: the script input sends controller 16 of channel 16, which
// the program passes on untouched, and the dialog script selects the
// instrument already chosen, which sends its program changes again (as the
// start itself does once the output is open). A run whose marks reached the
// log out of the order its scripts intend was held back somewhere and tells
// nothing of the program; it is run again with every sleep and wait longer.
// A run whose marks are in order is judged whole: whatever else differs from
// the expected output is a fault of the program. A fault that loses or moves
// the marks themselves shows at every stretch, and so still fails the test.

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace keyboard_runs {

// A script input line and the message it logs; n from 1 to 9.
inline std::string inputMark(int n) { return "BF 10 0" + std::to_string(n); }

// A dialog script line: the instrument already chosen again, which sends its
// program changes for the voices' channels and changes nothing else.
const char* const kDialogMark = "select 1024 20\n";

inline bool isMark(const std::string& message) {
  return (message.size() >= 2 && message[0] == 'C') || message.rfind("BF 10 ", 0) == 0;
}

// The marks among `messages`, in their order.
inline std::vector<std::string> marksOf(const std::vector<std::string>& messages) {
  std::vector<std::string> marks;
  for (const std::string& m : messages)
    if (isMark(m)) marks.push_back(m);
  return marks;
}

// The parts of `text` between the separators.
inline std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + separator.size();
  }
  return parts;
}

// The script with every "wait MS" and "sleep MS" line `factor` times as long.
inline std::string stretched(const std::string& script, int factor) {
  std::istringstream in(script);
  std::string line, out;
  while (std::getline(in, line)) {
    for (const char* verb : {"wait ", "sleep "}) {
      const std::string prefix = verb;
      if (line.rfind(prefix, 0) == 0) {
        line = prefix + std::to_string(std::stol(line.substr(prefix.size())) * factor);
        break;
      }
    }
    out += line + "\n";
  }
  return out;
}

// True when the marks among `messages` are `expected`; tells the marks that came when not.
inline bool marksInOrder(const std::vector<std::string>& messages, const std::vector<std::string>& expected) {
  const std::vector<std::string> marks = marksOf(messages);
  if (marks == expected) return true;
  std::string got;
  for (const std::string& m : marks) got += " [" + m + "]";
  std::printf("the marks came out of order:%s\n", got.c_str());
  return false;
}

// Stretches of the scripts tried in turn: a machine that holds a thread back
// past gaps eight times as wide is not one the run can be judged on.
constexpr int kStretches[] = {1, 2, 4, 8};

// Runs `once(stretch)` with each stretch in turn until `inOrder(result)`.
// Fails the test when no stretch brought the run in order, and returns the
// last run.
template <class Once, class InOrder>
auto runInOrder(Once once, InOrder inOrder) {
  for (std::size_t i = 0;; ++i) {
    auto result = once(kStretches[i]);
    if (inOrder(result)) return result;
    if (i + 1 == std::size(kStretches)) {
      ADD_FAILURE() << "a thread was held back at every stretch of the scripts";
      return result;
    }
    std::printf("run again with the scripts stretched %d times\n", kStretches[i + 1]);
  }
}

}  // namespace keyboard_runs
