#pragma once
// Files opened by UTF-16 name. Names are converted to UTF-8 (see text_codec.h);
// relative names refer to the current directory.
#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

// Opens a regular file with a C runtime mode ("rb", "wb", "w+b", "a+b", "r+b"...).
// Anything that is not a regular file (directory, FIFO, device, socket) is
// refused without blocking and without being truncated. Returns null on failure
// (errno tells why). The stream does not leak into spawned programs.
std::FILE* openFile(const std::u16string& name, const char* mode);

// Replaces the whole content of `name` with `size` bytes: they are written to
// a temporary file in the same folder, flushed to disk, and renamed over the
// old file only when all of that succeeded, so a failed write leaves the old
// file as it was. A symbolic link is followed and its target replaced. An
// existing file keeps its permission bits; a new one gets 0666 less the umask.
// Refuses an existing target that is not a regular file or may not be written.
bool replaceFile(const std::u16string& name, const void* data, std::size_t size);

// The same replacement written in pieces: open() makes the temporary file (with the checks of
// replaceFile), write() appends to it, commit() flushes it to disk and renames it over the
// target. Until commit() succeeds the old file stays as it was; a replacement that is not
// committed (a failed write, or the object ending) removes its temporary file.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool open(const std::u16string& name);
  // False when not open or when this or an earlier write failed.
  bool write(const void* data, std::size_t size);
  bool commit();
  void abandon();

 private:
  static constexpr std::size_t kWriteBehind = std::size_t{8} << 20;
  int fd_ = -1;
  bool failed_ = false;
  std::size_t written_ = 0;
  std::size_t started_ = 0;
  bool exists_ = false;
  unsigned mode_ = 0;
  std::string temp_;
  std::string target_;
};

// The current directory, empty when it cannot be read.
std::u16string currentDirectory();

}  // namespace platform
