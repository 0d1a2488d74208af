/*
 * Wide text is encoded to UTF-8 and sent through the narrow path, so both streams share one stdout
 * byte stream.
 */
#include "converter/console.h"

#include <cstdio>

#include "platform/core/text_codec.h"

void consoleNarrow(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (text.find('\n') != std::string_view::npos) std::fflush(stdout);
}

void consoleWide(std::u16string_view text) { consoleNarrow(platform::encodeUtf8(text.data(), text.size())); }
