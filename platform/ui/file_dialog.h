#pragma once
// Open and save file dialogs.
//
// Filters are given as the original platform writes them: pairs of a
// description and a pattern list ("*.daccords" or "*.txt;*.text"), each text
// ended by a zero character, the list ended by a second zero:
//     u"Accords Files\0*.daccords\0Any Files\0*.*\0"
#include <cstdint>
#include <string>

#include "platform/ui/window.h"

namespace platform::ui {

struct FileDialogOptions {
  Window owner;
  std::u16string title;
  std::u16string filter;            // the zero-separated list above (a std::u16string keeps the zeros)
  std::u16string defaultExtension;  // without the dot; appended to a chosen name that has no extension
  std::u16string initialFolder;     // empty: the current directory
  std::u16string initialName;       // offered as the file name
  bool overwritePrompt = false;     // save: ask before replacing an existing file
};

// Shows the dialog; true with the chosen full path, false when cancelled. The
// open dialog accepts only existing files. The headless backend answers from
// the queue of headless::answerFile (cancel when it is empty); a relative
// answer is taken inside the initial folder.
bool chooseOpenFile(const FileDialogOptions& options, std::u16string& path);
bool chooseSaveFile(const FileDialogOptions& options, std::u16string& path);

}  // namespace platform::ui

// The file dialogs of the shared library. `fileName` is a buffer of
// kFileNameChars characters, in (the name offered) and out (the chosen path,
// zero-terminated); a chosen path that does not fit (with its zero) fails and
// leaves the buffer as it was. `filter` is the zero-separated list above,
// ended by two zeros. An empty or null initial folder means the current
// directory. Titles, extensions and folders may be null (none).
inline constexpr int kFileNameChars = 256;

// Asks for a file to save; false when cancelled or when the name is empty.
// With `write`, byteCount bytes of `data` replace the file's content (through
// a temporary file renamed over it, so a failed write keeps the old file),
// and bytesWritten (when given) receives the count; false when that fails.
bool saveFileDialog(platform::ui::Window owner, const void* data, std::int32_t byteCount, const char16_t* title,
                    char16_t* fileName, const char16_t* defaultExtension, const char16_t* filter,
                    std::int32_t* bytesWritten, const char16_t* initialFolder, bool write, bool overwritePrompt);

// With `showDialog`, asks for an existing file (false when cancelled); then
// false when fileName is empty. With `read`, up to byteCount bytes of the file
// are read into `buffer` and bytesRead (when given) receives the count; false
// when the file cannot be opened or read.
bool openFileDialog(platform::ui::Window owner, void* buffer, std::int32_t byteCount, const char16_t* title,
                    char16_t* fileName, const char16_t* defaultExtension, const char16_t* filter,
                    std::int32_t* bytesRead, const char16_t* initialFolder, bool read, bool showDialog);
