#pragma once
// UTF-16LE text files line by line: a byte-order mark first, CR LF line ends, every code unit
// passed through unconverted. Names are narrow (UTF-8) texts.
#include <cstdint>
#include <string>

// Saves U+FEFF, then each line and CR LF, as one replacement of the whole file (file_io.h); false
// (errno telling why) when the memory for the text is refused or any step of the save fails, the
// old file then left as it was.
bool writeTextLines(const std::u16string* lines, int32_t count, const std::string& name);
// Reads `count` lines (LF ends a line, one CR before it is dropped, a leading U+FEFF of the
// first line too); false when the file does not open or its memory is refused, or with
// `count` := the lines read when the file holds fewer.
bool readTextLines(std::u16string* lines, int32_t& count, const std::string& name);
// Line `index` (from 0) or "Error open <name> file!".
std::u16string readTextLine(const std::string& name, int32_t index);
// The whole text up to the first U+0000, unchanged, or the error text above.
std::u16string readTextFile(const std::string& name);
