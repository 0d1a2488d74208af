/*
 * Wrappers that the linker puts in place of fsync, fdatasync, rename and write append a Call to
 * one shared vector while the recording flag is set, then always hand the call on to the real
 * function. A Recording's constructor clears the vector under the mutex before raising the flag,
 * and stop() lowers the flag and moves the vector out.
 */
#include "tests/support/file_call_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

extern "C" {
// Under the linker's --wrap options these names reach the original functions.
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_rename(const char* from, const char* to);
ssize_t __real_write(int fd, const void* data, size_t n);
}

namespace filecalls {
namespace {

std::atomic<bool> recording{false};
std::mutex mutex;
std::vector<Call> calls;

// readlink does not end the path with a null, so n gives its length; an unreadable link gives an
// empty path.
std::string pathOf(int fd) {
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

void add(Call call) {
  // Logging may allocate and change errno, so the caller's errno is put back.
  const int saved = errno;
  std::lock_guard<std::mutex> lock(mutex);
  calls.push_back(std::move(call));
  errno = saved;
}

}  // namespace

Recording::Recording() {
  std::lock_guard<std::mutex> lock(mutex);
  calls.clear();
  recording = true;
}

Recording::~Recording() { recording = false; }

// Whatever the move leaves in the vector is cleared by the next Recording's constructor.
std::vector<Call> Recording::stop() {
  recording = false;
  std::lock_guard<std::mutex> lock(mutex);
  return std::move(calls);
}

}  // namespace filecalls

using filecalls::add;
using filecalls::pathOf;
using filecalls::recording;

extern "C" int __wrap_fsync(int fd) {
  if (recording) add({"fsync", pathOf(fd), {}, 0});
  return __real_fsync(fd);
}

extern "C" int __wrap_fdatasync(int fd) {
  if (recording) add({"fdatasync", pathOf(fd), {}, 0});
  return __real_fdatasync(fd);
}

extern "C" int __wrap_rename(const char* from, const char* to) {
  if (recording) add({"rename", from ? from : "", to ? to : "", 0});
  return __real_rename(from, to);
}

extern "C" ssize_t __wrap_write(int fd, const void* data, size_t n) {
  if (recording) {
    struct stat st {};
    // fstat may set errno, so it is restored before the real write.
    const int saved = errno;
    // Only files: what goes to a terminal or pipe (test output) is not a save.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) add({"write", pathOf(fd), {}, st.st_mode & 07777u});
    errno = saved;
  }
  return __real_write(fd, data, n);
}
