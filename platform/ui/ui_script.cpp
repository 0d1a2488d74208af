// Scripted runs of a program: one user action per line, taken by getMessage
// whenever the queue is empty.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/core/file_io.h"
#include "platform/ui/keys.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui::detail {
namespace {

// lines holds the script with CRs stripped, and next indexes the next line to run. waiting and
// waitUntil hold a pending wait in clock ms. dumps numbers the dump labels.
struct Script {
  bool loaded = false;
  std::vector<std::string> lines;
  std::size_t next = 0;
  bool waiting = false;
  std::uint64_t waitUntil = 0;
  int dumps = 0;
};

Script& script() {
  static Script s;
  return s;
}

// The line number is 1-based and counts blank and comment lines. The script always goes on after a
// complaint.
void complain(std::size_t line, const std::string& text) {
  std::fprintf(stderr, "ui script line %zu: %s\n", line, text.c_str());
}

// Accepts only a whole signed decimal word. An empty word fails, trailing characters fail ("12x"),
// and overflow fails through errno.
bool parseNumber(const std::string& word, long long& value) {
  if (word.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(word.c_str(), &end, 10);
  return errno == 0 && end == word.c_str() + word.size();
}

// "ID" or "D:ID".
Control target(const std::string& word) {
  // With a colon, the first live dialog whose creation index matches is chosen, even if it lacks
  // the id. Without a colon, a visible live dialog holding the id wins, then any live one. If id 7
  // is in hidden dialog 0 and in visible dialog 2, "7" targets dialog 2. Any failure returns a
  // default Control.
  long long dialogIndex = -1;
  long long id = 0;
  const auto colon = word.find(':');
  if (colon != std::string::npos) {
    if (!parseNumber(word.substr(0, colon), dialogIndex) || !parseNumber(word.substr(colon + 1), id)) return {};
    for (auto& d : allDialogs()) {
      if (d->alive && d->index == dialogIndex) return Control(Window(d->serial), static_cast<int>(id));
    }
    return {};
  }
  if (!parseNumber(word, id)) return {};
  for (auto& d : allDialogs()) {
    if (d->alive && d->visible && d->find(static_cast<int>(id)) != nullptr) {
      return Control(Window(d->serial), static_cast<int>(id));
    }
  }
  for (auto& d : allDialogs()) {
    if (d->alive && d->find(static_cast<int>(id)) != nullptr) return Control(Window(d->serial), static_cast<int>(id));
  }
  return {};
}

// A key name and the character the key types (0: none).
bool keyByName(const std::string& name, int& vk, char16_t& ch) {
  struct Named {
    const char* name;
    int vk;
    char16_t ch;
  };
  static const Named names[] = {
      {"Ctrl", key::kControl, 0},     {"Shift", key::kShift, 0},       {"Alt", key::kAlt, 0},
      {"Insert", key::kInsert, 0},    {"Delete", key::kDelete, 0},     {"Esc", key::kEscape, 0},
      {"Tab", key::kTab, 0},          {"Enter", key::kEnter, 0},       {"Space", key::kSpace, u' '},
      {"Backspace", key::kBackspace, 0}, {"Left", key::kLeft, 0},      {"Right", key::kRight, 0},
      {"Up", key::kUp, 0},            {"Down", key::kDown, 0},         {"Home", key::kHome, 0},
      {"End", key::kEnd, 0},          {"PageUp", key::kPageUp, 0},     {"PageDown", key::kPageDown, 0},
  };
  // Cleared first, so named keys and function keys report no character.
  ch = 0;
  for (const Named& n : names) {
    if (name == n.name) {
      vk = n.vk;
      ch = n.ch;
      return true;
    }
  }
  // A single digit is its own virtual key and types itself.
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= '0' && c <= '9') {
      vk = c;
      ch = static_cast<char16_t>(c);
      return true;
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      // The virtual key is the upper-case code and the typed character the lower-case one, so "a"
      // and "A" both give vk 'A' and ch 'a'.
      vk = c & ~0x20;
      ch = static_cast<char16_t>(c | 0x20);
      return true;
    }
  }
  long long n = 0;
  // Only "Num0" to "Num9" match, because the size check allows a single digit.
  if (name.size() == 4 && name.compare(0, 3, "Num") == 0 && parseNumber(name.substr(3), n) && n >= 0 && n <= 9) {
    vk = key::numpad(static_cast<int>(n));
    ch = static_cast<char16_t>(u'0' + n);
    return true;
  }
  // "F1" to "F12" map to function keys that type nothing; "F0" and "F13" fail.
  if (name.size() >= 2 && name[0] == 'F' && parseNumber(name.substr(1), n) && n >= 1 && n <= 12) {
    vk = key::function(static_cast<int>(n));
    return true;
  }
  return false;
}

// The rest of the line after `words` blank-separated words.
std::string restAfter(const std::string& line, int words) {
  // Skips `words` words with their leading blanks, then exactly one blank; any further blanks are
  // kept. For "type 5  hi" with 2 words, i stops at 6 and the result is " hi".
  std::size_t i = 0;
  for (int w = 0; w < words; ++w) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  if (i < line.size()) ++i;  // the one separating blank
  return line.substr(std::min(i, line.size()));
}

// Dispatches on the first word. Unknown verbs and failed actions are reported through complain.
void run(const std::string& line, std::size_t number, std::uint64_t now) {
  Script& s = script();
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "click") {
    std::string id;
    in >> id;
    if (!headless::click(target(id))) complain(number, "cannot click " + id);
  } else if (verb == "key") {
    std::string direction, name;
    in >> direction >> name;
    int vk = 0;
    char16_t ch = 0;
    // Both words are validated before anything is sent. "key down a" sends keyDown with 'A' and
    // 'a'; key up passes only the virtual key.
    if (!keyByName(name, vk, ch) || (direction != "down" && direction != "up")) {
      complain(number, "unknown key action");
    } else if (direction == "down") {
      headless::keyDown(vk, ch);
    } else {
      headless::keyUp(vk);
    }
  } else if (verb == "select") {
    std::string id;
    long long index = 0;
    std::string indexWord;
    in >> id >> indexWord;
    if (!parseNumber(indexWord, index) || !headless::select(target(id), static_cast<int>(index))) {
      complain(number, "cannot select " + id + " " + indexWord);
    }
  } else if (verb == "type") {
    std::string id;
    in >> id;
    // The typed text is everything after the verb and the id, so it may contain blanks.
    if (!headless::type(target(id), utf16(restAfter(line, 2)))) complain(number, "cannot type into " + id);
  } else if (verb == "slide") {
    std::string id, posWord;
    long long pos = 0;
    in >> id >> posWord;
    if (!parseNumber(posWord, pos) || !headless::slide(target(id), static_cast<int>(pos))) {
      complain(number, "cannot slide " + id);
    }
  } else if (verb == "wait") {
    std::string msWord;
    long long ms = 0;
    in >> msWord;
    if (!parseNumber(msWord, ms) || ms < 0) {
      complain(number, "bad wait");
    } else {
      // The end is measured from the current clock: with now 1000, "wait 250" sets 1250, and
      // scriptStep then returns Waiting.
      s.waiting = true;
      s.waitUntil = now + static_cast<std::uint64_t>(ms);
    }
  } else if (verb == "answer-file") {
    // With nothing after the verb, a cancel is queued; otherwise the rest of the line is the path,
    // blanks included.
    const std::string path = restAfter(line, 1);
    if (path.empty()) {
      headless::answerFileCancel();
    } else {
      headless::answerFile(utf16(path));
    }
  } else if (verb == "dump") {
    // Labels count from 1 per loaded script ("dump 1", "dump 2"), since load resets the counter.
    headless::writeDump(("dump " + std::to_string(++s.dumps)).c_str());
  } else {
    complain(number, "unknown action " + verb);
  }
}

void load(const std::string& text) {
  Script& s = script();
  // Replacing the whole state means a reload restarts at the first line and drops any pending
  // wait. Stripping the trailing CR accepts CRLF text.
  s = Script();
  s.loaded = true;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    s.lines.push_back(line);
  }
}

}  // namespace

bool scriptLoaded() { return script().loaded; }

ScriptStep scriptStep(std::uint64_t now, std::uint64_t& waitUntil) {
  Script& s = script();
  // Until something is loaded, the script counts as ended.
  if (!s.loaded) return ScriptStep::Ended;
  if (s.waiting) {
    if (now < s.waitUntil) {
      waitUntil = s.waitUntil;
      return ScriptStep::Waiting;
    }
    // The wait is over, so the next line may run in this same call.
    s.waiting = false;
  }
  while (s.next < s.lines.size()) {
    // Computed before next advances, so the number is the 1-based line in the text.
    const std::size_t number = s.next + 1;
    const std::string line = s.lines[s.next++];
    std::size_t first = line.find_first_not_of(" \t");
    // Blank lines and lines whose first non-blank character is # are skipped without returning, so
    // at most one action runs per call.
    if (first == std::string::npos || line[first] == '#') continue;
    run(line.substr(first), number, now);
    if (s.waiting) {
      waitUntil = s.waitUntil;
      return ScriptStep::Waiting;
    }
    return ScriptStep::Ran;
  }
  // Once the lines run out, every later call also returns Ended.
  return ScriptStep::Ended;
}

void loadScriptFromEnvironment() {
  const std::string path = environment("AMBITONE_UI_SCRIPT");
  // Without the variable, nothing is loaded and scriptLoaded stays false.
  if (path.empty()) return;
  std::FILE* f = platform::openFile(utf16(path), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "ui script %s cannot be read\n", path.c_str());
    // An unreadable file still loads an empty script, so scriptLoaded is true and the script ends
    // at once.
    load("");
    return;
  }
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  load(text);
}

void setScriptText(const std::string& text) { load(text); }

// Returns to the default state, so scriptLoaded becomes false.
void clearScript() { script() = Script(); }

}  // namespace platform::ui::detail

namespace platform::ui::headless {
void setScript(const std::string& text) { detail::setScriptText(text); }
}  // namespace platform::ui::headless
