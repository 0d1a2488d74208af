#pragma once
#include <string>

namespace platform {

// Full path of the running program file (from /proc/self/exe); empty when it
// cannot be read.
std::u16string programPath();

}  // namespace platform
