#pragma once
// Shell open, file-name helpers and the program's own directory.
#include <cstdint>
#include <string>

#include "base/dual_string.h"

// Copies at most maxChars - 1 characters of source into destination (the
// rest of the first maxChars is zero-filled), then cuts the copy at its last
// "." (searched in the whole text, folders included). With maxChars <= 0
// nothing is copied and destination is left alone.
void stripExtension(char16_t* destination, const char16_t* source, std::int32_t maxChars);

// Opens a file or address with the desktop's handler; true when it started.
// Parameters are not supported by the handler: non-empty ones give false.
bool shellOpen(const char16_t* file, const char16_t* parameters);

// a followed by b, nothing inserted.
std::u16string joinPath(const std::u16string& a, const std::u16string& b);

// The running program file's path cut after its last "/" (which stays); the
// whole path when it has none; empty when the path cannot be obtained.
std::u16string programDirectory();

// joinPath(programDirectory(), the wide text of name).
std::u16string pathInProgramDirectory(const DualString& name);
