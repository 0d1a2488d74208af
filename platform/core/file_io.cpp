#include "platform/core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <atomic>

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

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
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

bool FileReplacement::open(const std::u16string& name) {
  abandon();
  if (name.empty()) return false;
  std::string target = encodeUtf8(name);
  if (target.find('\0') != std::string::npos) return false;

  struct stat st {};
  exists_ = false;
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      char* resolved = ::realpath(target.c_str(), nullptr);
      if (resolved == nullptr) return false;  // dangling link: do not create through it
      target = resolved;
      std::free(resolved);
      if (::stat(target.c_str(), &st) != 0) return false;
    }
    if (!S_ISREG(st.st_mode)) return false;
    // The rename would replace a file that may not be written; refuse as opening it would.
    if (::access(target.c_str(), W_OK) != 0) return false;
    exists_ = true;
    mode_ = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return false;
  }

  const std::string folder = folderOf(target);
  // Part of the file name, short enough that the temporary name stays within NAME_MAX.
  const std::string base =
      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1).substr(0, 200);
  // A name of our own next to the target; O_EXCL never reuses an existing file.
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    temp_ = folder + "/." + base + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0 && errno != EEXIST) return false;
  }
  if (fd_ < 0) return false;
  target_ = std::move(target);
  failed_ = false;
  written_ = started_ = 0;
  return true;
}

bool FileReplacement::write(const void* data, std::size_t size) {
  if (fd_ < 0 || failed_ || (data == nullptr && size > 0)) return false;
  if (!writeAll(fd_, data, size)) {
    failed_ = true;
    return false;
  }
  // Start the disk writes of each few MiB at once, so that commit's flush has little left to
  // wait for; this only starts them and never blocks.
  written_ += size;
  if (written_ - started_ >= kWriteBehind) {
    (void)::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                            SYNC_FILE_RANGE_WRITE);
    started_ = written_;
  }
  return true;
}

bool FileReplacement::commit() {
  if (fd_ < 0) return false;
  bool ok = !failed_;
  if (ok && exists_) ok = ::fchmod(fd_, mode_) == 0;
  if (ok) ok = ::fsync(fd_) == 0;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (ok) ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) ::unlink(temp_.c_str());
  return ok;
}

void FileReplacement::abandon() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
}

bool replaceFile(const std::u16string& name, const void* data, std::size_t size) {
  if (data == nullptr && size > 0) return false;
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
