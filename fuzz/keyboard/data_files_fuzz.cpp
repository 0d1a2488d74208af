// The readers of the keyboard's data files on arbitrary text, taken both as
// narrow text and as UTF-16 units.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/dual_string.h"
#include "keyboard/data_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::u16string narrow = toWide(bytes);
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) units += static_cast<char16_t>(data[i] | data[i + 1] << 8);

  for (const std::u16string* text : {&narrow, &units}) {
    std::int32_t values[keyboard::kWeightCount];
    keyboard::readNumbers(*text, values, keyboard::kWeightCount);
    keyboard::AccordChain chain;
    keyboard::readChain(*text, chain);
    if (chain.count != chain.numbers.count || chain.voices < 1 || chain.voices > keyboard::kMaxAccordVoices)
      __builtin_trap();
    for (int i = 0; i < chain.count; ++i)
      if (chain.numbers.data[i] == 0) __builtin_trap();
  }
  return 0;
}
