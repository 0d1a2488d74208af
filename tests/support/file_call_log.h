#pragma once
// A log of the file system calls a save makes, for test binaries only. The binary is linked with
// -Wl,--wrap=fsync,--wrap=fdatasync,--wrap=rename,--wrap=write (as save_tests is): the calls
// of the code linked into it statically then pass through the wrappers, which record them while
// a Recording lives and otherwise only pass them on.
#include <string>
#include <vector>

namespace filecalls {

struct Call {
  std::string name;   // "fsync", "fdatasync", "rename" or "write"
  std::string path;   // the file or folder synced or written (as /proc names it), or renamed from
  std::string to;     // rename's new name
  unsigned mode = 0;  // write: the permission bits of the file written to
};

// Records the calls made from construction to stop() (or destruction). One at a time.
class Recording {
 public:
  Recording();
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  std::vector<Call> stop();
};

}  // namespace filecalls
