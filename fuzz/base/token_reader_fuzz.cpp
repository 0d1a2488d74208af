// Reads tokens off a DualString made from the input (UTF-16LE, or narrow text
// when the first byte is odd) until nothing more is consumed, checking that
// every read takes a prefix and a failed read takes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/dual_string.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool endsWith(const std::u16string& whole, const std::u16string& tail) {
  return whole.size() >= tail.size() && whole.compare(whole.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  ++data;
  --size;
  DualString text;
  if (mode & 1) {
    text.assign(std::string(reinterpret_cast<const char*>(data), size));
    check(text.narrow() == std::string(reinterpret_cast<const char*>(data), size));
  } else {
    std::u16string wide;
    for (std::size_t i = 0; i + 1 < size; i += 2) wide.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    text.assign(wide);
  }

  for (unsigned step = 0; step < 4096 && !text.wide().empty(); ++step) {
    const std::u16string before = text.wide();
    bool read = false;
    switch (((mode >> 1) + step) % 4) {
      case 0: {
        std::int32_t v = -1;
        text >> v;
        read = text.wide() != before;
        if (!read) check(v == 0);
        break;
      }
      case 1: {
        double v = -1;
        text >> v;
        read = text.wide() != before;
        if (!read) check(v == 0.0);
        DualString formatted;
        formatted << v;  // every value read formats without fault
        break;
      }
      case 2: {
        std::u16string w;
        text >> w;
        read = !w.empty();
        check(read == (text.wide() != before));
        check(w.size() <= before.size());
        break;
      }
      default: {
        DualString w(u"stale");
        text >> w;
        read = !w.wide().empty();
        check(w.narrow() == toNarrow(w.wide()));
        break;
      }
    }
    check(endsWith(before, text.wide()));
    check(text.narrow() == toNarrow(text.wide()));
    if (!read) check(text.wide() == before);
    if (!read && (step & 3) == 3) break;  // four kinds in a row found nothing
  }
  return 0;
}
