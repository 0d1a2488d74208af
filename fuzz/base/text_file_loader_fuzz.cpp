// Writes the input to a file and loads it with FileBuffer and TextFileLoader,
// plain and descrambled, checking what each loader promises.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/file_access.h"

namespace {

const std::u16string& scratchFile() {
  static const std::u16string name = [] {
    char pattern[] = "/tmp/ambitone-fuzz-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) abort();
    close(fd);
    return toWide(pattern);
  }();
  return name;
}

void check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string& name = scratchFile();
  if (!writeFileBytes(name.c_str(), data, static_cast<std::int32_t>(size), true)) return 0;

  const FileBuffer buffer{DualString(name)};
  check(buffer.size() == static_cast<std::int32_t>(size));
  if (size > 0) {
    check(std::memcmp(buffer.bytes(), data, size) == 0);
    check(buffer.bytes()[size] == 0 && buffer.bytes()[size + 1] == 0);
  } else {
    check(buffer.bytes() == nullptr);
  }

  const TextFileLoader loader{DualString(name)};
  check(loader.length() == static_cast<std::int32_t>(loader.text().size()));
  check(loader.text().find(u'\0') == std::u16string::npos);
  if (loader.utf16()) {
    check(size >= 4 && size % 2 == 0 && data[0] == 0xFF && data[1] == 0xFE);
    check(loader.text().size() <= (size - 2) / 2);
  } else {
    // Narrow text: the bytes before the first zero byte, unchanged by the round trip.
    const std::size_t n = size == 0 ? 0 : strnlen(reinterpret_cast<const char*>(data), size);
    check(toNarrow(loader.text()) == std::string(reinterpret_cast<const char*>(data), n));
  }

  const std::int32_t seed = size > 0 ? data[0] : 0;
  const std::int32_t bits = size > 1 ? data[1] % 34 : 32;  // 0 and 33 are refused widths
  const TextFileLoader scrambled(DualString(name), true, seed, bits, size > 2 && (data[2] & 1));
  check(scrambled.length() == static_cast<std::int32_t>(scrambled.text().size()));
  return 0;
}
