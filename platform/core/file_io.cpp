#include "platform/core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/text_codec.h"

namespace platform {
namespace {

bool parseMode(const char* mode, int& flags, bool& truncate) {
  if (mode == nullptr) return false;
  const bool plus = std::strchr(mode, '+') != nullptr;
  truncate = false;
  switch (mode[0]) {
    case 'r':
      flags = plus ? O_RDWR : O_RDONLY;
      return true;
    case 'w':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT;
      truncate = true;
      return true;
    case 'a':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      return true;
    default:
      return false;
  }
}

// Writes every byte, retrying short writes and interrupted calls.
bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the folder part of `path` (".", "/" or the text before the last slash) into `folder`.
void folderOf(const char* path, char* folder) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::strcpy(folder, ".");
  } else if (slash == path) {
    std::strcpy(folder, "/");
  } else {
    std::memcpy(folder, path, static_cast<std::size_t>(slash - path));
    folder[slash - path] = '\0';
  }
}

// Closes or unlinks on a failure path without losing the errno that tells of the failure.
void closeKeepingErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}
void unlinkKeepingErrno(const char* path) {
  const int saved = errno;
  ::unlink(path);
  errno = saved;
}

}  // namespace

std::FILE* openFile(const std::u16string& name, const char* mode) {
  int flags = 0;
  bool truncate = false;
  if (name.empty() || !parseMode(mode, flags, truncate)) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string path = encodeUtf8(name);
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return nullptr;
  }
  // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared again below.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return nullptr;
  }
  if (::fcntl(fd, F_SETFL, flags & O_APPEND) != 0 || (truncate && ::ftruncate(fd, 0) != 0)) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return f;
}

FileReplacement::~FileReplacement() { abandon(); }

bool FileReplacement::fail(int error) {
  if (!failed_) {
    failed_ = true;
    error_ = error;
  }
  errno = error_;
  return false;
}

bool FileReplacement::open(const std::u16string& name) {
  abandon();
  if (name.empty() || name.find(u'\0') != std::u16string::npos) {
    errno = EINVAL;
    return false;
  }
  if (!encodeUtf8(name.data(), name.size(), target_, sizeof target_)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return openTarget();
}

bool FileReplacement::open(const char* path) {
  abandon();
  if (path == nullptr || *path == '\0') {
    errno = EINVAL;
    return false;
  }
  const std::size_t length = std::strlen(path);
  if (length >= sizeof target_) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(target_, path, length + 1);
  return openTarget();
}

bool FileReplacement::openTarget() {
  struct stat st {};
  exists_ = false;
  if (::lstat(target_, &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      char resolved[kPathBytes];
      // A dangling link fails here: nothing is created through it.
      if (::realpath(target_, resolved) == nullptr) return false;
      std::memcpy(target_, resolved, std::strlen(resolved) + 1);
      if (::stat(target_, &st) != 0) return false;
    }
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return false;
    }
    // The rename would replace a file that may not be written; refuse as opening it would.
    if (::access(target_, W_OK) != 0) return false;
    exists_ = true;
    mode_ = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return false;
  }

  char folder[kPathBytes];
  folderOf(target_, folder);
  const char* slash = std::strrchr(target_, '/');
  const char* leaf = slash == nullptr ? target_ : slash + 1;
  // The file name cut so that the temporary name stays within the 255 bytes of a name.
  const int leafBytes = static_cast<int>(std::min<std::size_t>(std::strlen(leaf), 200));
  // A name of our own next to the target; O_EXCL never reuses an existing file.
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    const int n = std::snprintf(temp_, sizeof temp_, "%s/.%.*s.tmp%ld-%u", folder, leafBytes, leaf,
                                static_cast<long>(::getpid()), serial++);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof temp_) {
      errno = ENAMETOOLONG;
      return false;
    }
    fd_ = ::open(temp_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0 && errno != EEXIST) return false;
  }
  if (fd_ < 0) return false;
  // The old file's permissions hold from the first byte on, so the content is never more open
  // to others than the old file was.
  if (exists_ && ::fchmod(fd_, mode_) != 0) {
    closeKeepingErrno(fd_);
    fd_ = -1;
    unlinkKeepingErrno(temp_);
    return false;
  }
  failed_ = false;
  error_ = 0;
  position_ = end_ = started_ = 0;
  return true;
}

bool FileReplacement::write(const void* data, std::size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (failed_) return fail(error_);
  if (data == nullptr && size > 0) return fail(EINVAL);
  if (!writeAll(fd_, data, size)) return fail(errno);
  position_ += size;
  if (position_ > end_) end_ = position_;
  // Start the disk writes of each few MiB at once, so that commit's flush has little left to
  // wait for; this only starts them and never blocks.
  if (end_ - started_ >= kWriteBehind) {
    (void)::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(end_ - started_),
                            SYNC_FILE_RANGE_WRITE);
    started_ = end_;
  }
  return true;
}

bool FileReplacement::seek(long long offset, int origin) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (failed_) return fail(error_);
  const off_t at = ::lseek(fd_, static_cast<off_t>(offset), origin);
  if (at < 0) return fail(errno);
  position_ = static_cast<unsigned long long>(at);
  return true;
}

bool FileReplacement::commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // A write by a process that may not keep set-id bits clears them: they are set again once the
  // content is complete.
  if (!failed_ && exists_ && (mode_ & 06000) && ::fchmod(fd_, mode_) != 0) fail(errno);
  if (!failed_ && ::fsync(fd_) != 0) fail(errno);
  if (::close(fd_) != 0 && !failed_) fail(errno);
  fd_ = -1;
  // The folder is opened before the rename, so that nothing can fail between the rename and the
  // flush but the flush itself. A folder that may not be read cannot be opened; it is not flushed.
  int folder = -1;
  if (!failed_) {
    char path[kPathBytes];
    folderOf(target_, path);
    folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  }
  if (!failed_ && ::rename(temp_, target_) != 0) fail(errno);
  if (failed_) {
    if (folder >= 0) ::close(folder);
    unlinkKeepingErrno(temp_);
    errno = error_;
    return false;
  }
  if (folder < 0) return true;
  // A file system that cannot flush a folder says EINVAL; the rename is then as safe as it gets.
  if (::fsync(folder) != 0 && errno != EINVAL) fail(errno);
  ::close(folder);
  if (failed_) errno = error_;
  return !failed_;
}

void FileReplacement::abandon() {
  if (fd_ < 0) return;
  closeKeepingErrno(fd_);
  fd_ = -1;
  unlinkKeepingErrno(temp_);
}

bool replaceFile(const std::u16string& name, const void* data, std::size_t size) {
  if (data == nullptr && size > 0) {
    errno = EINVAL;
    return false;
  }
  FileReplacement replacement;
  return replacement.open(name) && replacement.write(data, size) && replacement.commit();
}

std::u16string currentDirectory() {
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return {};
  std::u16string result = decodeUtf8(cwd, std::strlen(cwd));
  std::free(cwd);
  return result;
}

}  // namespace platform
