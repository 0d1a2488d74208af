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

// Replaces the whole content of `name` with `size` bytes, as one FileReplacement below: a
// failed write leaves the old file as it was. False with errno telling why.
bool replaceFile(const std::u16string& name, const void* data, std::size_t size);

// The one way files are saved: the new content is written to a temporary file beside the target
// and renamed over it once complete and on disk.
//
// - open() checks the target and makes the temporary file ".NAME.tmpPID-N" in the target's
//   folder (NAME: the target's file name, cut to its first 200 bytes; PID: the process id; N: a
//   count within the process). An existing target's permission bits (set-id and sticky bits
//   included) are set on it before its first byte; a new file gets 0666 less the umask.
// - write() appends and seek() moves the write position, as on any file.
// - commit() flushes the temporary file to disk (fsync), renames it over the target, then opens
//   the target's folder and flushes it too, so that the new name also survives a power loss.
//
// Until the rename the old file stays as it was. A replacement that fails, is abandoned or ends
// uncommitted removes its temporary file; only a run killed midway leaves its temporary file
// behind (under the name above; it harms nothing and may be deleted).
//
// A replacement puts a new file in place of the old one, so:
// - a symbolic link is followed and the file it points to replaced (in that file's folder); the
//   link stays a link. A dangling link is refused, so that nothing is created through it;
// - other hard links to the old file keep the old content;
// - the new file is owned by the writing user and group, whoever owned the old one;
// - extended attributes and ACLs of the old file are not carried over (the new file gets what
//   the folder gives any new file).
// An existing target that is not a regular file (a folder, FIFO, device, socket) or may not be
// written is refused without being touched. In a folder that may be written but not read the
// file is saved all the same; only the folder cannot be opened to flush it.
//
// Every failure gives false and leaves errno telling why (the first failure's errno stays for
// the later calls). A failed folder flush makes commit() false although the file was replaced
// by then. Nothing here allocates memory.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The target by UTF-16 name, or by narrow (UTF-8) path; abandons a replacement already open.
  bool open(const std::u16string& name);
  bool open(const char* path);
  // False when not open or when this or an earlier write or seek failed.
  bool write(const void* data, std::size_t size);
  // Moves the write position (origin SEEK_SET, SEEK_CUR or SEEK_END); false as write().
  bool seek(long long offset, int origin);
  bool commit();
  void abandon();
  // The errno of the first failure since open(), 0 when none.
  int error() const { return error_; }

 private:
  static constexpr std::size_t kWriteBehind = std::size_t{8} << 20;
  static constexpr std::size_t kPathBytes = 4096;  // PATH_MAX with its zero
  // open() once target_ holds the path.
  bool openTarget();
  bool fail(int error);

  int fd_ = -1;
  bool failed_ = false;
  int error_ = 0;
  bool exists_ = false;
  unsigned mode_ = 0;
  unsigned long long position_ = 0;  // of the next write
  unsigned long long end_ = 0;       // bytes of the temporary file
  unsigned long long started_ = 0;   // bytes whose disk writes were started
  char target_[kPathBytes] = {};
  char temp_[kPathBytes] = {};
};

// The current directory, empty when it cannot be read.
std::u16string currentDirectory();

}  // namespace platform
