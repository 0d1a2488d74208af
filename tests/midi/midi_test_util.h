// Helpers shared by the MIDI library tests: byte streams in memory, a builder
// of Standard MIDI File bytes, and temporary files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "midi/midi_file_read.h"
#include "midi/midi_file_write.h"

namespace miditest {

using Bytes = std::vector<uint8_t>;

// Serves a byte vector to the reader; ReadChar returns -1 once pos passes the end, and Rewind lets
// Parse start over from byte 0.
class MemoryReadStream : public tonvera::MIDIFileReadStream {
 public:
  explicit MemoryReadStream(Bytes b) : bytes(std::move(b)) {}
  void Rewind() override { pos = 0; }
  int ReadChar() override { return pos < bytes.size() ? bytes[pos++] : -1; }
  Bytes bytes;
  size_t pos = 0;
};

class MemoryWriteStream : public tonvera::MIDIFileWriteStream {
 public:
  // Only absolute, non-negative seeks succeed, which lets a writer go back and overwrite a length
  // it has already written.
  int Seek(long offset, int origin) override {
    if (origin != SEEK_SET || offset < 0) return -1;
    pos = static_cast<size_t>(offset);
    return 0;
  }
  int WriteChar(int c) override {
    // fail_after counts bytes written, not the position, so overwrites after a seek also use it
    // up; -1 never fails.
    if (fail_after >= 0 && written >= static_cast<size_t>(fail_after)) return -1;
    // Writing past the end grows the vector, and any gap left by a seek is filled with zeros.
    if (pos >= bytes.size()) bytes.resize(pos + 1);
    bytes[pos++] = static_cast<uint8_t>(c);
    ++written;
    return 0;
  }
  Bytes bytes;
  size_t pos = 0;
  size_t written = 0;
  long fail_after = -1;  // fail every byte after this many
};

inline void Append(Bytes& b, std::initializer_list<int> v) {
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
}
inline void Append(Bytes& b, const Bytes& v) { b.insert(b.end(), v.begin(), v.end()); }
inline void Append32(Bytes& b, uint32_t v) { Append(b, {int(v >> 24), int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)}); }

// The default length 6 is the standard header body; with a larger length the caller must append
// the extra bytes itself.
inline Bytes Header(int format, int ntrks, int division, uint32_t length = 6) {
  Bytes b = {'M', 'T', 'h', 'd'};
  Append32(b, length);
  Append(b, {format >> 8, format & 255, ntrks >> 8, ntrks & 255, division >> 8, division & 255});
  return b;
}
// The chunk length is the byte count of events, which must already include any end-of-track event.
inline Bytes Track(const Bytes& events) {
  Bytes b = {'M', 'T', 'r', 'k'};
  Append32(b, static_cast<uint32_t>(events.size()));
  Append(b, events);
  return b;
}

// A file name in the test's temporary folder, removed at destruction.
struct TempPath {
  std::string path;
  explicit TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    // The process id in the name keeps concurrent test runs from sharing files.
    path = std::string(dir && *dir ? dir : "/tmp") + "/midi_test_" + std::to_string(::getpid()) + "_" + name;
  }
  ~TempPath() { std::remove(path.c_str()); }
};

inline Bytes ReadAll(const std::string& path) {
  Bytes b;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened gives an empty vector.
  if (!f) return b;
  int c;
  while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return b;
}
inline bool WriteAll(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // The fclose result is checked as well, so a failure when flushing buffered data still returns
  // false.
  return std::fclose(f) == 0 && ok;
}

}  // namespace miditest
