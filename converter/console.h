#pragma once
// chordmill's console: the "wide" and the "narrow" console streams both write UTF-8 to standard
// output through one byte stream, in order, flushed at every line end.
#include <string>
#include <string_view>

void consoleNarrow(std::string_view text);
void consoleWide(std::u16string_view text);
