// The script input device: plays a script of hex messages and sleeps, or a
// Standard MIDI File, in real time on its own thread.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>

#include "platform/midi/midi_internal.h"

namespace platform::midi::detail {
namespace {

// Lowercases only ASCII letters of the last four characters: "SONG.MID" matches, "song.midi" does
// not.
bool endsWithMid(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == ".mid";
}

class ScriptInput : public InputDevice {
 public:
  explicit ScriptInput(std::string path) : path_(std::move(path)) {}
  ~ScriptInput() override { end(); }

  // The whole file is read and parsed at open. A file named *.mid that does not parse fails the
  // open. Script parsing never fails: bad lines are reported and skipped.
  bool open() override {
    std::string bytes;
    if (!readWholeFile(path_, bytes)) return false;
    if (endsWithMid(path_)) return parseStandardMidiFile(bytes, messages_);
    messages_ = parseScript(bytes);
    return true;
  }

  bool begin() override {
    // The thread runs play() once through the parsed list, then returns.
    return startThread(thread_, [this] { play(); });
  }

  // ending_ is set under mutex_ so that play()'s wait sees it. A second call, such as the
  // destructor after a close, finds the thread already joined.
  void end() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Each time is an offset from the start of playback, not from the previous message, so time
  // spent in the callback does not accumulate. The lock is released before deliver(), which may
  // block on callbackMutex_, so that end() can still set ending_.
  void play() {
    const auto start = std::chrono::steady_clock::now();
    for (const TimedMessage& m : messages_) {
      std::unique_lock<std::mutex> lock(mutex_);
      // wait_until returns true only when ending_ is set, which stops playback.
      if (wake_.wait_until(lock, start + std::chrono::milliseconds(m.timeMs), [this] { return ending_; })) return;
      lock.unlock();
      deliver(m.message);
    }
  }

  std::string path_;
  std::vector<TimedMessage> messages_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ending_ = false;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Assembles complete short messages from a byte stream: running status,
// real-time bytes in between, system exclusive skipped.
class Assembler {
 public:
  explicit Assembler(std::vector<TimedMessage>& out) : out_(out) {}

  // Real-time bytes go out at once without disturbing a partial message or running status: 90 F8
  // 3C 64 yields F8, then 90 3C 64.
  void byte(std::uint8_t b, std::uint32_t timeMs) {
    if (b >= 0xF8) {
      out_.push_back({timeMs, b});
      return;
    }
    // Inside sysex, data bytes and F7 are consumed. Any other status byte ends the sysex and is
    // then handled as a normal status.
    if (inSysex_) {
      if (b == 0xF7) inSysex_ = false;
      if (b < 0x80 || b == 0xF7) return;
      inSysex_ = false;
    }
    if (b == 0xF0) {
      inSysex_ = true;
      running_ = 0;
      count_ = 0;
      return;
    }
    // A new status discards any partial message. Running status is kept only for channel messages.
    // F6 goes out at once. F4, F5 and a stray F7 (length 0) leave nothing pending, so the data
    // bytes after them are dropped.
    if (b >= 0x80) {
      const int length = shortMessageLength(b);
      running_ = (b < 0xF0 && length > 0) ? b : 0;
      count_ = 0;
      status_ = b;
      need_ = length - 1;
      if (length == 1) out_.push_back({timeMs, b});
      if (length <= 1) status_ = 0;
      return;
    }
    // Running status: after 90 3C 64, the bytes 3E 64 become a second message with status 0x90.
    if (status_ == 0) {
      if (running_ == 0) return;  // a data byte without status
      status_ = running_;
      need_ = shortMessageLength(running_) - 1;
      count_ = 0;
    }
    // need_ is at most 2 whenever a data byte is stored, so data_ cannot overflow.
    data_[count_++] = b;
    if (count_ == need_) {
      std::uint32_t m = status_ | (static_cast<std::uint32_t>(data_[0]) << 8);
      if (need_ == 2) m |= static_cast<std::uint32_t>(data_[1]) << 16;
      out_.push_back({timeMs, m});
      status_ = 0;
      count_ = 0;
    }
  }

 private:
  std::vector<TimedMessage>& out_;
  std::uint8_t running_ = 0;
  std::uint8_t status_ = 0;
  int need_ = 0;
  int count_ = 0;
  std::uint8_t data_[2] = {};
  bool inSysex_ = false;
};

}  // namespace

// Every byte on a line is stamped with the total of all earlier sleeps. The keyword must be the
// first non-blank text and is case-sensitive.
std::vector<TimedMessage> parseScript(const std::string& text) {
  std::vector<TimedMessage> out;
  Assembler assembler(out);
  std::uint32_t time = 0;
  std::size_t pos = 0;
  int lineNumber = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::size_t i = line.find_first_not_of(" \t\r");
    if (i == std::string::npos) continue;
    if (line.compare(i, 5, "sleep") == 0) {
      char* stop = nullptr;
      const long ms = std::strtol(line.c_str() + i + 5, &stop, 10);
      // A negative or missing number is rejected; text after the number is ignored.
      if (ms >= 0 && stop != line.c_str() + i + 5) {
        time += static_cast<std::uint32_t>(ms);
      } else {
        std::fprintf(stderr, "MIDI script line %d: bad sleep\n", lineNumber);
      }
      continue;
    }
    while (i < line.size()) {
      if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == ',') {
        ++i;
        continue;
      }
      // The 0x prefix is optional. Each byte takes one or two digits, so "9" is 0x09 and "903C" is
      // 0x90 then 0x3C.
      if (line.compare(i, 2, "0x") == 0 || line.compare(i, 2, "0X") == 0) i += 2;
      const int hi = i < line.size() ? hexValue(line[i]) : -1;
      if (hi < 0) {
        std::fprintf(stderr, "MIDI script line %d: not a hex byte\n", lineNumber);
        // Bytes before the bad character have already been fed to the assembler; the rest of the
        // line is dropped.
        break;
      }
      int value = hi;
      ++i;
      if (i < line.size() && hexValue(line[i]) >= 0) value = value * 16 + hexValue(line[i++]);
      assembler.byte(static_cast<std::uint8_t>(value), time);
    }
  }
  return out;
}

std::unique_ptr<InputDevice> makeScriptInput(const InputInfo& info) { return std::make_unique<ScriptInput>(info.path); }

}  // namespace platform::midi::detail
