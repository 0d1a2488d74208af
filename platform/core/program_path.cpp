/*
 * Reads the /proc/self/exe link into a buffer that starts at 256 bytes and doubles until the path
 * fits, up to 1 MiB.
 */
#include "platform/core/program_path.h"

#include <unistd.h>

#include <vector>

#include "platform/core/text_codec.h"

namespace platform {

std::u16string programPath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink adds no zero and cuts a long path silently, so a result that fills the buffer is
    // read again into a larger one.
    if (static_cast<std::size_t>(n) < buffer.size()) return decodeUtf8(buffer.data(), static_cast<std::size_t>(n));
    if (buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
