#pragma once
// The address space this process has mapped, for tests that set a limit a little above it.
#include <unistd.h>

#include <cstdio>
#include <cstdint>

// In bytes; 0 when it cannot be read.
inline std::uint64_t mappedBytes() {
  long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}
