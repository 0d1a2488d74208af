// The Notarion import on any bytes: no crash, no read outside the buffer, no
// message, accords within the model's limits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/message.h"
#include "generator/accords/notarion_import.h"

namespace {

std::int32_t noMessage(platform::WindowHandle, const char16_t*, const char16_t*, std::uint32_t) {
  std::abort();
}

Accord sequence[7000];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MessageCallback = noMessage;
  int extra = 0;
  if (size >= 4) {
    std::memcpy(&extra, data, 4);  // any interval, huge ones included
    data += 4;
    size -= 4;
  }
  int count = 7000;
  SequenceSettings settings;
  if (readNotarionBuffer(data, size, extra, settings, sequence, count)) {
    if (count < 1 || count > 7000) std::abort();
    for (int i = 0; i < count; ++i)
      if (sequence[i].noteCount != 0 && sequence[i].noteCount != 5 && sequence[i].noteCount != 10) std::abort();
  }
  return 0;
}
