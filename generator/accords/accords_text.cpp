/*
 * Converts between UTF-16LE bytes and code units and cuts text into CR LF lines. The lines of
 * splitLines are views into the caller's text, which must outlive them, and wordsFrom finds a
 * line's start by pointer offset, so the line must come from that same text.
 */
#include "generator/accords/accords_text.h"

#include "base/dual_string.h"

std::u16string unitsFromBytes(const void* bytes, std::size_t size) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  std::u16string text;
  const std::size_t units = size / 2;
  text.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    // A zero unit ends the text, so units after it are dropped.
    if (u == 0) break;
    text.push_back(u);
  }
  return text;
}

std::string bytesFromUnits(const std::u16string& text) {
  std::string bytes(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return bytes;
}

bool wordsFrom(std::u16string_view text, std::u16string_view line) {
  const std::size_t start = static_cast<std::size_t>(line.data() - text.data());
  for (std::size_t i = start; i < text.size(); ++i) {
    if (!isWideSpace(text[i])) return true;
  }
  return false;
}

std::vector<std::u16string_view> splitLines(std::u16string_view text, std::size_t maxLines) {
  std::vector<std::u16string_view> lines;
  std::size_t pos = 0;
  while (lines.size() < maxLines && pos < text.size()) {
    const std::size_t end = text.find(u"\r\n", pos);
    if (end == std::u16string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    // Past the CR LF; if the text ends right there, the loop stops and adds no empty line.
    pos = end + 2;
  }
  return lines;
}
