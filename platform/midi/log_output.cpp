// The log device: one line per message, the milliseconds since the open and the bytes in hex.
#include <cstdio>

#include "platform/core/clock.h"
#include "platform/core/file_io.h"
#include "platform/core/text_codec.h"
#include "platform/midi/midi_internal.h"

namespace platform::midi::detail {
namespace {

class LogOutput : public OutputDevice {
 public:
  explicit LogOutput(std::string path) : path_(std::move(path)) {}
  ~LogOutput() override { close(); }

  bool open() override {
    file_ = platform::openFile(platform::decodeUtf8(path_), "ab");
    start_ = platform::milliseconds();
    return file_ != nullptr;
  }

  bool send(const std::uint8_t* bytes, int length) override {
    if (file_ == nullptr) return false;
    char line[48];
    int n = std::snprintf(line, sizeof line, "%8u", platform::milliseconds() - start_);
    for (int i = 0; i < length; ++i) n += std::snprintf(line + n, sizeof line - n, " %02X", bytes[i]);
    line[n++] = '\n';
    // Flushed at once, so the log is complete even when the program is killed.
    return std::fwrite(line, 1, n, file_) == static_cast<std::size_t>(n) && std::fflush(file_) == 0;
  }

  void close() override {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  std::uint32_t start_ = 0;
};

}  // namespace

std::unique_ptr<OutputDevice> makeLogOutput(const OutputInfo& info) { return std::make_unique<LogOutput>(info.path); }

}  // namespace platform::midi::detail
