/*
 * Wraps the platform calls for desktop opening and the program path, and adds string helpers.
 * Paths are built by plain concatenation, so programDirectory keeps its trailing slash for
 * joinPath.
 */
#include "base/shell.h"

#include "platform/core/desktop_open.h"
#include "platform/core/program_path.h"

void stripExtension(char16_t* destination, const char16_t* source, std::int32_t maxChars) {
  if (destination == nullptr || maxChars <= 0) return;
  std::int32_t i = 0;
  if (source != nullptr)
    for (; i < maxChars && source[i] != 0; ++i) destination[i] = source[i];
  // The rest is zero-filled and the last slot is then forced to zero, so a source of maxChars
  // characters or more loses its last copied one.
  for (; i < maxChars; ++i) destination[i] = 0;
  destination[maxChars - 1] = 0;
  char16_t* lastDot = nullptr;
  for (char16_t* p = destination; *p != 0; ++p)
    if (*p == u'.') lastDot = p;
  if (lastDot != nullptr) *lastDot = 0;
}

bool shellOpen(const char16_t* file, const char16_t* parameters) {
  return platform::openWithDesktop(file == nullptr ? u"" : file, parameters == nullptr ? u"" : parameters);
}

std::u16string joinPath(const std::u16string& a, const std::u16string& b) { return a + b; }

std::u16string programDirectory() {
  std::u16string path = platform::programPath();
  const auto slash = path.rfind(u'/');
  // Keeping the slash lets joinPath append a file name directly.
  if (slash != std::u16string::npos) path.resize(slash + 1);
  return path;
}

std::u16string pathInProgramDirectory(const DualString& name) { return joinPath(programDirectory(), name.wide()); }
