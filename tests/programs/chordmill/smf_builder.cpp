/*
 * Builds Standard MIDI File bytes from tracks of events. Each SmfTrack appends delta-timed events
 * to its own byte string. buildSmf then writes the big-endian header and one length-prefixed chunk
 * per track. buildSmf adds no end-of-track event, so callers append one with end().
 */
#include "smf_builder.h"

namespace {

// Writes a variable-length quantity: seven bits per byte, most significant first, with the high
// bit set on every byte but the last. For example, 200 fills buf with {0x48, 0x81} and is written
// as 81 48.
void putVarLen(std::string& out, uint32_t v) {
  char buf[5];
  int n = 0;
  buf[n++] = static_cast<char>(v & 0x7F);
  while (v >>= 7) buf[n++] = static_cast<char>(0x80 | (v & 0x7F));
  while (n) out.push_back(buf[--n]);
}

void put32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
}

void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

}  // namespace

SmfTrack& SmfTrack::at(uint32_t time, std::initializer_list<int> data) {
  // The delta from the previous event; a time earlier than lastTime wraps to a huge unsigned
  // delta.
  putVarLen(bytes, time - lastTime);
  lastTime = time;
  for (int b : data) bytes.push_back(static_cast<char>(b));
  return *this;
}

SmfTrack& SmfTrack::meta(uint32_t time, int type, const std::string& text) {
  putVarLen(bytes, time - lastTime);
  lastTime = time;
  bytes.push_back(static_cast<char>(0xFF));
  bytes.push_back(static_cast<char>(type));
  putVarLen(bytes, static_cast<uint32_t>(text.size()));
  bytes += text;
  return *this;
}

SmfTrack& SmfTrack::end(uint32_t time) { return meta(time, 0x2F, ""); }

std::string buildSmf(const std::vector<SmfTrack>& tracks, int division, int format) {
  std::string out = "MThd";
  put32(out, 6);
  // A format of -1 gives 1 for several tracks and 0 for one or none.
  put16(out, format >= 0 ? format : (tracks.size() > 1 ? 1 : 0));
  put16(out, static_cast<uint32_t>(tracks.size()));
  put16(out, static_cast<uint32_t>(division));
  for (const SmfTrack& t : tracks) {
    out += "MTrk";
    put32(out, static_cast<uint32_t>(t.bytes.size()));
    out += t.bytes;
  }
  return out;
}
