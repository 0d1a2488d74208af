// Open and save file dialogs, and the shared library's file-dialog functions.
#include "platform/ui/file_dialog.h"

#include <cstdio>
#include <cstring>

#include "platform/core/file_io.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {
namespace detail {
namespace {

// Tests by opening for reading, so a path that exists but cannot be opened counts as not a file.
bool isFile(const std::u16string& path) {
  std::FILE* f = platform::openFile(path, "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// A relative answer lies in the initial folder; the default extension is
// added to a name without one, as a person typing the name would get.
std::u16string resolve(const std::u16string& answer, const FileDialogOptions& options) {
  // For example, the answer "song" with initial folder "music", current directory "/work" and
  // default extension "daccords" becomes "/work/music/song.daccords".
  std::u16string path = answer;
  if (path.empty() || path[0] != u'/') {
    std::u16string folder = options.initialFolder;
    // A relative initial folder is itself taken inside the current directory.
    if (folder.empty() || folder[0] != u'/') {
      const std::u16string cwd = platform::currentDirectory();
      folder = folder.empty() ? cwd : cwd + u"/" + folder;
    }
    if (!folder.empty() && folder.back() != u'/') folder += u'/';
    path = folder + path;
  }
  // A dot before the last slash belongs to a folder, so "/a.b/song" gets the extension and
  // "/a/song.mid" does not. A trailing dot, as in "song.", counts as an extension.
  const std::size_t slash = path.rfind(u'/');
  const std::size_t dot = path.rfind(u'.');
  if (!options.defaultExtension.empty() && (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))) {
    path += u"." + options.defaultExtension;
  }
  return path;
}

}  // namespace

// This is the headless backend. It takes the next queued answer, and every call is recorded,
// including a cancel, which is recorded with an empty answer.
bool Backend::fileDialog(bool save, const FileDialogOptions& options, std::u16string& path) {
  headless::FileDialogRecord record;
  record.save = save;
  record.title = options.title;
  record.defaultExtension = options.defaultExtension;
  record.initialFolder = options.initialFolder;
  record.initialName = options.initialName;
  std::u16string answer;
  if (popFileAnswer(answer)) {
    std::u16string chosen = resolve(answer, options);
    // The open dialog accepts only an existing file. A missing one leaves the answer empty and
    // acts as a cancel.
    if (save || isFile(chosen)) record.answer = chosen;
  }
  recordFileDialog(record);
  if (record.answer.empty()) return false;
  path = record.answer;
  return true;
}

}  // namespace detail

// Both functions go to whichever backend detail::backend() returns, headless or windowed.
bool chooseOpenFile(const FileDialogOptions& options, std::u16string& path) {
  return detail::backend().fileDialog(false, options, path);
}

bool chooseSaveFile(const FileDialogOptions& options, std::u16string& path) {
  return detail::backend().fileDialog(true, options, path);
}

}  // namespace platform::ui

namespace {

// Counts up to the first zero or up to limit characters, whichever comes first. A null pointer
// gives an empty string.
std::u16string text(const char16_t* s, std::size_t limit = static_cast<std::size_t>(-1)) {
  if (s == nullptr) return {};
  std::size_t n = 0;
  while (n < limit && s[n] != 0) ++n;
  return std::u16string(s, n);
}

// The zero-separated filter list, without its final zero.
std::u16string filterList(const char16_t* f) {
  // Scans for the first pair of zeros and keeps the text up to and including the first zero of
  // that pair. For example, u"A\0*.a\0\0" gives "A\0*.a\0". The list must end with two zeros.
  if (f == nullptr || f[0] == 0) return {};
  std::size_t n = 0;
  while (!(f[n] == 0 && f[n + 1] == 0)) ++n;
  return std::u16string(f, n + 1);
}

// The offered name is read to at most kFileNameChars - 1 characters, so a buffer without a zero is
// not read past its end.
platform::ui::FileDialogOptions options(platform::ui::Window owner, const char16_t* title, const char16_t* fileName,
                                        const char16_t* defaultExtension, const char16_t* filter,
                                        const char16_t* initialFolder) {
  platform::ui::FileDialogOptions o;
  o.owner = owner;
  o.title = text(title);
  o.filter = filterList(filter);
  o.defaultExtension = text(defaultExtension);
  o.initialFolder = text(initialFolder);
  if (o.initialFolder.empty()) o.initialFolder = platform::currentDirectory();
  o.initialName = text(fileName, kFileNameChars - 1);
  return o;
}

// Fails without touching the buffer when the path and its zero need more than kFileNameChars
// characters.
bool storeName(const std::u16string& path, char16_t* fileName) {
  if (path.size() + 1 > static_cast<std::size_t>(kFileNameChars)) return false;
  std::memcpy(fileName, path.data(), path.size() * sizeof(char16_t));
  fileName[path.size()] = 0;
  return true;
}

}  // namespace

bool saveFileDialog(platform::ui::Window owner, const void* data, std::int32_t byteCount, const char16_t* title,
                    char16_t* fileName, const char16_t* defaultExtension, const char16_t* filter,
                    std::int32_t* bytesWritten, const char16_t* initialFolder, bool write, bool overwritePrompt) {
  if (fileName == nullptr) return false;
  platform::ui::FileDialogOptions o = options(owner, title, fileName, defaultExtension, filter, initialFolder);
  o.overwritePrompt = overwritePrompt;
  std::u16string path;
  // An empty path fails just as a cancel does.
  if (!platform::ui::chooseSaveFile(o, path) || path.empty()) return false;
  // The chosen path is stored before writing, so a write that fails still leaves it in fileName.
  if (!storeName(path, fileName)) return false;
  if (write) {
    // These argument checks run only after the dialog, so an invalid count or null data fails
    // after the user has chosen a name.
    if (byteCount < 0 || (byteCount > 0 && data == nullptr)) return false;
    if (!platform::replaceFile(path, data, static_cast<std::size_t>(byteCount))) return false;
    if (bytesWritten != nullptr) *bytesWritten = byteCount;
  }
  return true;
}

bool openFileDialog(platform::ui::Window owner, void* buffer, std::int32_t byteCount, const char16_t* title,
                    char16_t* fileName, const char16_t* defaultExtension, const char16_t* filter,
                    std::int32_t* bytesRead, const char16_t* initialFolder, bool read, bool showDialog) {
  if (fileName == nullptr) return false;
  // Without a dialog, the name already in fileName is used as it stands.
  if (showDialog) {
    const platform::ui::FileDialogOptions o = options(owner, title, fileName, defaultExtension, filter, initialFolder);
    std::u16string path;
    if (!platform::ui::chooseOpenFile(o, path)) return false;
    if (!storeName(path, fileName)) return false;
  }
  // Read up to the full buffer length, so a name that fills the buffer without a zero is still
  // bounded.
  const std::u16string name = text(fileName, kFileNameChars);
  if (name.empty()) return false;
  if (read) {
    if (byteCount < 0 || (byteCount > 0 && buffer == nullptr)) return false;
    std::FILE* f = platform::openFile(name, "rb");
    if (f == nullptr) return false;
    // A byteCount of 0 opens the file but reads nothing and reports 0. A short read is not a
    // failure; only a stream error is.
    const std::size_t got = byteCount > 0 ? std::fread(buffer, 1, static_cast<std::size_t>(byteCount), f) : 0;
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return false;
    if (bytesRead != nullptr) *bytesRead = static_cast<std::int32_t>(got);
  }
  return true;
}
