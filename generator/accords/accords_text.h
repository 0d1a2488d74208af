// The UTF-16 text of accords and Notarion files: bytes to code units, and the
// split into lines at CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The code units of UTF-16LE bytes: size / 2 of them (a trailing odd byte is
// ignored), up to the first zero unit.
std::u16string unitsFromBytes(const void* bytes, std::size_t size);

// The code units as UTF-16LE bytes.
std::string bytesFromUnits(const std::u16string& text);

// Splits text at each CR LF into at most maxLines lines (what lies beyond is
// ignored). A last line without CR LF counts, an empty line counts, but the
// empty remainder after a final CR LF is no line.
std::vector<std::u16string_view> splitLines(std::u16string_view text, std::size_t maxLines);

// Whether the text from the start of line (a line of text's split) to the end of text holds
// anything but white space: whether a reader that stops before that line leaves words unread.
bool wordsFrom(std::u16string_view text, std::u16string_view line);
