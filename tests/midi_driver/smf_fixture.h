#pragma once
// Small Standard MIDI Files written into a temporary folder for the player tests.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace smf_fixture {

// One track's events as (absolute clock, raw bytes after the delta time).
struct Event {
  uint32_t clock;
  std::vector<uint8_t> bytes;
};
using Track = std::vector<Event>;

inline void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t tmp[5];
  int n = 0;
  tmp[n++] = v & 0x7F;
  while (v >>= 7) tmp[n++] = static_cast<uint8_t>((v & 0x7F) | 0x80);
  while (n) out.push_back(tmp[--n]);
}

// Appends byte by byte (a range insert trips a false array-bounds warning of g++ 12).
inline void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) out.push_back(b);
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// Events of a track must be in time order; an end-of-track is appended.
inline std::vector<uint8_t> Build(const std::vector<Track>& tracks, uint16_t division) {
  std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  f.push_back(static_cast<uint8_t>(tracks.size() >> 8));
  f.push_back(static_cast<uint8_t>(tracks.size()));
  f.push_back(static_cast<uint8_t>(division >> 8));
  f.push_back(static_cast<uint8_t>(division));
  for (const Track& t : tracks) {
    std::vector<uint8_t> body;
    uint32_t last = 0;
    for (const Event& e : t) {
      PutVarLen(body, e.clock - last);
      last = e.clock;
      Append(body, e.bytes);
    }
    Append(body, {0x00, 0xFF, 0x2F, 0x00});
    Append(f, {'M', 'T', 'r', 'k'});
    Put32(f, static_cast<uint32_t>(body.size()));
    Append(f, body);
  }
  return f;
}

inline Event Text(uint32_t clock, uint8_t type, const std::string& s) {
  Event e{clock, {0xFF, type, static_cast<uint8_t>(s.size())}};
  for (char c : s) e.bytes.push_back(static_cast<uint8_t>(c));
  return e;
}

inline Event Note(uint32_t clock, int ch, int note, int vel) {
  return {clock, {static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(note), static_cast<uint8_t>(vel)}};
}

inline Event Control(uint32_t clock, int ch, int ctrl, int val) {
  return {clock, {static_cast<uint8_t>(0xB0 | ch), static_cast<uint8_t>(ctrl), static_cast<uint8_t>(val)}};
}

inline Event TimeSig(uint32_t clock, int num, int power) {
  return {clock, {0xFF, 0x58, 0x04, static_cast<uint8_t>(num), static_cast<uint8_t>(power), 24, 8}};
}

// A temporary folder removed with its files at the end of the test.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/ambitone-driver-XXXXXX";
    const char* d = mkdtemp(tmpl);
    path = d ? d : "/tmp";
  }
  ~TempDir() {
    for (const std::string& f : files) std::remove(f.c_str());
    std::remove(path.c_str());
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string full = path + "/" + name;
    FILE* f = std::fopen(full.c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    files.push_back(full);
    return full;
  }
  std::string path;

 private:
  std::vector<std::string> files;
};

}  // namespace smf_fixture
