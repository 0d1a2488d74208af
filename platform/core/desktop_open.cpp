/*
 * Hands a target to xdg-open as a separate process and decides within about two seconds whether
 * that counts as started. A process that has not exited by then is given to a detached thread that
 * waits for it.
 */
#include "platform/core/desktop_open.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/core/clock.h"
#include "platform/core/text_codec.h"

extern char** environ;

namespace platform {
namespace {

// How long to wait for xdg-open to report a failure before taking it as started.
constexpr int kWaitMs = 2000;
// 2000 / 5 gives at most 400 polls, and since each sleep lasts at least 5 ms the wait lasts at
// least 2 s.
constexpr int kPollMs = 5;

// The pid arrives packed into the pointer argument; waiting until the child exits keeps it from
// staying a zombie.
void* reap(void* arg) {
  const pid_t pid = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(arg));
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

// Detached, so that the thread's resources are freed when it ends without anyone joining it.
void reapInBackground(pid_t pid) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  pthread_create(&thread, &attr, reap, reinterpret_cast<void*>(static_cast<std::intptr_t>(pid)));
  pthread_attr_destroy(&attr);
}

}  // namespace

bool openWithDesktop(const std::u16string& target, const std::u16string& parameters) {
  if (target.empty() || !parameters.empty()) return false;
  std::string arg = encodeUtf8(target);
  // An embedded zero byte would cut the argument short in argv.
  if (arg.find('\0') != std::string::npos) return false;
  // `arg` holds at least one byte here because `target` is not empty; "-x" becomes "./-x".
  if (arg[0] == '-') arg = "./" + arg;

  char program[] = "xdg-open";
  char* argv[] = {program, arg.data(), nullptr};
  pid_t pid = 0;
  // The "p" variant searches PATH for the program.
  if (::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;

  for (int waited = 0; waited < kWaitMs; waited += kPollMs) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // An early exit counts as started only with status 0; termination by a signal gives false.
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // EINTR just polls again.
    if (r < 0 && errno != EINTR) return false;
    sleepMilliseconds(kPollMs);
  }
  // Still running after the wait is taken as a started handler.
  reapInBackground(pid);
  return true;
}

}  // namespace platform
