/*
 * Reads and writes byte stretches of files opened by UTF-16 name, and reads little-endian numbers
 * from either an open file or a memory block. It also measures a congruential generator's cycle
 * and prints beeps and message boxes to the console in place of real ones.
 */
#include "converter/file_utilities.h"

#include <cstdio>
#include <memory>

#include "base/congruential_generator.h"
#include "base/message.h"
#include "platform/core/file_io.h"
#include "platform/core/text_codec.h"

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

// A non-positive length or a negative offset reads nothing. A short read returns the count of
// bytes read, but any stream error returns 0 even if some bytes arrived.
int32_t readFileAt(const std::u16string& name, void* destination, int32_t length, int32_t offset) {
  if (length <= 0 || offset < 0) return 0;
  File f(platform::openFile(name, "rb"));
  if (!f) return 0;
  if (std::fseek(f.get(), offset, SEEK_SET) != 0) return 0;
  size_t n = std::fread(destination, 1, static_cast<size_t>(length), f.get());
  if (std::ferror(f.get())) return 0;
  return static_cast<int32_t>(n);
}

bool writeFileAt(const std::u16string& name, const void* data, int32_t length, int32_t offset) {
  if (length < 0 || offset < 0) return false;
  // Opening with "r+b" needs the file to exist and leaves its other bytes in place.
  File f(platform::openFile(name, "r+b"));
  if (!f) return false;
  if (std::fseek(f.get(), offset, SEEK_SET) != 0) return false;
  bool ok = std::fwrite(data, 1, static_cast<size_t>(length), f.get()) == static_cast<size_t>(length);
  // A write that cannot be flushed did not reach the file.
  std::FILE* raw = f.release();
  return std::fclose(raw) == 0 && ok;
}

ByteSource::ByteSource(std::FILE* stream)
    : from_file(true), file(stream), data(nullptr), size(0), pos(0), at_end(false) {}

ByteSource::ByteSource(const uint8_t* bytes, int32_t byteCount)
    : from_file(false), file(nullptr), data(bytes), size(byteCount), pos(0), at_end(false) {}

int32_t ByteSource::readByte() {
  if (from_file) {
    int c = std::fgetc(file);
    // For a file, both end of file and a read error read as 0; isAtEnd then relies on feof.
    return c == EOF ? 0 : c;
  }
  if (pos >= size) {
    at_end = true;
    return 0;
  }
  return data[pos++];
}

int32_t ByteSource::read16() {
  int32_t low = readByte();
  return low + (readByte() << 8);
}

int32_t ByteSource::read32() {
  uint32_t low = static_cast<uint32_t>(read16());
  uint32_t high = static_cast<uint32_t>(read16());
  // The halves combine as unsigned values, so bytes 01 00 00 80 give 0x80000001, which casts to a
  // negative int32.
  return static_cast<int32_t>(low + (high << 16));
}

bool ByteSource::isAtEnd() const { return from_file ? std::feof(file) != 0 : at_end; }

int32_t ByteSource::seek(int32_t offset, int32_t origin) {
  if (from_file) return std::fseek(file, offset, origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET);
  int64_t target = origin == 0   ? offset
                   : origin == 1 ? static_cast<int64_t>(pos) + offset
                                 : static_cast<int64_t>(size) - offset;
  if (target < 0 || target > size) return 1;
  pos = static_cast<int32_t>(target);
  return 0;
}

uint32_t stepsUntilRepeat(CongruentialGenerator& generator, uint32_t seed) {
  const uint32_t s = seed & generator.mask;
  generator.state = s;
  generator.step();
  // A mask of 0 leaves a single state, and a state that comes back after one step gives 0.
  if (generator.state == s || generator.mask == 0) return 0;
  uint32_t count = 1;
  // Counting stops at mask, so the loop ends even when the state never returns to s.
  while (count < generator.mask) {
    generator.step();
    if (generator.state == s) break;
    ++count;
  }
  return count;
}

// The console has no tone generator of its own: a beep is the terminal bell.
int32_t beep(int32_t frequency, int32_t duration) {
  (void)frequency;
  (void)duration;
  std::fputc('\a', stderr);
  std::fflush(stderr);
  return 1;
}

int32_t beepShort() { return beep(1000, 20); }

int32_t messageBeep() { return beep(0, 0); }

int32_t ShowMessageBox(const std::u16string& text) {
  std::string line = platform::encodeUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 1;
}

void showEmptyMessage() { showMessage(u""); }

void showEmptyMessageBox() { ShowMessageBox(u""); }
