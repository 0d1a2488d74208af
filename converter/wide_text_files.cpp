#include "converter/wide_text_files.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "converter/raw_array.h"
#include "platform/core/file_io.h"
#include "platform/core/text_codec.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openNarrow(const std::string& name, const char* mode) {
  return File(platform::openFile(platform::decodeUtf8(name), mode));
}

// Reads the file's code units; an odd trailing byte cannot form a unit and is dropped. False
// when the file does not open or the memory for its bytes is refused.
bool readUnits(const std::string& name, std::u16string& units) {
  File f = openNarrow(name, "rb");
  if (!f) return false;
  RawArray<char> bytes;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
    if (!bytes.append(buf, n)) return false;
  units.resize(bytes.size() / 2);
  for (size_t i = 0; i < units.size(); ++i)
    units[i] =
        static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return true;
}

// The next line from `pos`, up to LF (consumed, not stored); false when nothing is left.
bool nextLine(const std::u16string& units, size_t& pos, std::u16string& line, bool first) {
  if (pos >= units.size()) return false;
  size_t lf = units.find(u'\n', pos);
  size_t stop = lf == std::u16string::npos ? units.size() : lf;
  line.assign(units, pos, stop - pos);
  pos = lf == std::u16string::npos ? units.size() : lf + 1;
  if (first && !line.empty() && line[0] == 0xFEFF) line.erase(0, 1);
  if (!line.empty() && line.back() == u'\r') line.pop_back();
  return true;
}

std::u16string openError(const std::string& name) {
  std::u16string text = u"Error open <";
  for (unsigned char c : name) text.push_back(c);
  return text + u"> file!";
}

}  // namespace

bool writeTextLines(const std::u16string* lines, int32_t count, const std::string& name) {
  size_t units = 1;
  for (int32_t i = 0; i < count; ++i) units += lines[i].size() + 2;
  RawArray<char> bytes;
  // The whole text is made before the file is touched: text that cannot be held leaves the file
  // as it was.
  if (!bytes.reserve(units * 2)) {
    errno = ENOMEM;
    return false;
  }
  const auto put = [&bytes](char16_t c) {
    // Within the room reserved above: cannot fail.
    (void)bytes.push_back(static_cast<char>(c & 0xFF));
    (void)bytes.push_back(static_cast<char>(c >> 8));
  };
  put(0xFEFF);
  for (int32_t i = 0; i < count; ++i) {
    for (char16_t c : lines[i]) put(c);
    put(u'\r');
    put(u'\n');
  }
  // Saved whole: a failed write (a full disk, a size limit) keeps the old file.
  return platform::replaceFile(platform::decodeUtf8(name), bytes.data(), bytes.size());
}

bool readTextLines(std::u16string* lines, int32_t& count, const std::string& name) {
  std::u16string units;
  if (!readUnits(name, units)) return false;
  size_t pos = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!nextLine(units, pos, lines[i], i == 0)) {
      count = i;
      return false;
    }
  }
  return true;
}

std::u16string readTextLine(const std::string& name, int32_t index) {
  std::u16string units;
  if (!readUnits(name, units)) return openError(name);
  size_t pos = 0;
  std::u16string line;
  for (int32_t i = 0; i <= index; ++i) {
    // Past the last line nothing could be read: an empty line.
    if (!nextLine(units, pos, line, i == 0)) return std::u16string();
  }
  return line;
}

std::u16string readTextFile(const std::string& name) {
  std::u16string units;
  if (!readUnits(name, units)) return openError(name);
  size_t zero = units.find(u'\0');
  if (zero != std::u16string::npos) units.resize(zero);
  return units;
}
