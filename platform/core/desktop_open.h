#pragma once
#include <string>

namespace platform {

// Opens a file or an address with the desktop's handler: runs "xdg-open"
// (found on PATH) with the target as its one argument, started with
// posix_spawn and an argument vector, never through a shell.
//
// True when the handler started: xdg-open exited with status 0, or is still
// running after a short wait (it is then reaped in the background). False
// when the target is empty, when parameters are given (the handler takes
// none), when xdg-open cannot be started, or when it exits with an error or
// on a signal. A relative target that begins with '-' is passed as "./target"
// so that it is never taken as an option.
bool openWithDesktop(const std::u16string& target, const std::u16string& parameters);

}  // namespace platform
