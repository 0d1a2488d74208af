// The channel messages of a Standard MIDI File with their times in milliseconds.
#include <algorithm>
#include <cmath>

#include "platform/midi/midi_internal.h"

namespace platform::midi::detail {
namespace {

// One timed item read from a track. The tick is absolute, counted from the start of its track, and
// order counts the events pushed so far for that track.
struct Event {
  std::uint64_t tick;
  int track;
  int order;
  bool tempo;
  std::uint32_t value;  // the message, or microseconds per quarter note
};

// A read cursor over [begin, end) of the string, with end clamped to its size. Every read reports
// false and leaves the output unfilled, rather than going past end.
class Bytes {
 public:
  Bytes(const std::string& s, std::size_t begin, std::size_t end) : s_(s), pos_(begin), end_(std::min(end, s.size())) {}
  bool more() const { return pos_ < end_; }
  bool byte(std::uint8_t& b) {
    if (pos_ >= end_) return false;
    b = static_cast<std::uint8_t>(s_[pos_++]);
    return true;
  }
  // Reads a variable-length number of at most four bytes, seven bits each, where a set high bit
  // means another byte follows. For example, 0x81 0x00 gives 128. A fourth byte that still has its
  // high bit set fails.
  bool varLength(std::uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b = 0;
      if (!byte(b)) return false;
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  // Compares against the bytes left rather than computing pos_ + n, so a huge n cannot wrap. When
  // fewer than n bytes remain, it fails without moving.
  bool skip(std::uint32_t n) {
    if (end_ - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  std::size_t pos() const { return pos_; }

 private:
  const std::string& s_;
  std::size_t pos_;
  std::size_t end_;
};

// Reads n bytes at `at`, most significant first. The caller must have checked that at + n lies
// within s.
std::uint32_t bigEndian(const std::string& s, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

// Reads one track; a damaged track keeps the events before the damage.
void readTrack(const std::string& file, std::size_t begin, std::size_t end, int track, std::vector<Event>& events) {
  Bytes in(file, begin, end);
  // Ticks add up over the whole track, and running keeps the last channel status for messages that
  // leave theirs out.
  std::uint64_t tick = 0;
  std::uint8_t running = 0;
  int order = 0;
  while (in.more()) {
    std::uint32_t delta = 0;
    std::uint8_t b = 0;
    // Any truncated read ends the track, keeping everything already pushed into events.
    if (!in.varLength(delta) || !in.byte(b)) return;
    tick += delta;
    if (b == 0xFF) {
      std::uint8_t type = 0;
      std::uint32_t length = 0;
      if (!in.byte(type) || !in.varLength(length)) return;
      // An end-of-track meta event stops reading even when more bytes follow inside the chunk.
      if (type == 0x2F) return;
      // A set-tempo event carries three big-endian bytes of microseconds per quarter note, so 07
      // A1 20 gives 500000. A tempo of any other length is skipped like other meta events.
      if (type == 0x51 && length == 3) {
        std::uint8_t t[3];
        if (!in.byte(t[0]) || !in.byte(t[1]) || !in.byte(t[2])) return;
        events.push_back({tick, track, order++, true, (std::uint32_t(t[0]) << 16) | (std::uint32_t(t[1]) << 8) | t[2]});
      } else if (!in.skip(length)) {
        return;
      }
      continue;
    }
    if (b == 0xF0 || b == 0xF7) {
      std::uint32_t length = 0;
      if (!in.varLength(length) || !in.skip(length)) return;
      // Running status does not survive a system exclusive message, so a data byte straight after
      // one ends the track.
      running = 0;
      continue;
    }
    std::uint8_t status = b;
    std::uint8_t data[2] = {};
    int have = 0;
    // A data byte where a status was expected reuses the running status and is itself the first
    // data byte.
    if (b < 0x80) {
      if (running == 0) return;
      status = running;
      data[0] = b;
      have = 1;
    } else if (b >= 0xF0) {
      return;  // no other system messages belong in a file
    }
    running = status;
    // need is the number of data bytes the status takes, one less than the message length.
    const int need = shortMessageLength(status) - 1;
    while (have < need) {
      // A byte with its high bit set where data is expected ends the track.
      if (!in.byte(data[have]) || data[have] > 0x7F) return;
      ++have;
    }
    // Packs the status into the low byte, then the first and second data bytes. For example, 90 3C
    // 64 gives 0x643C90.
    std::uint32_t m = status | (std::uint32_t(data[0]) << 8);
    if (need == 2) m |= std::uint32_t(data[1]) << 16;
    events.push_back({tick, track, order++, false, m});
  }
}

}  // namespace

// Returns false only for a bad header or division. Damaged or missing tracks still give true, with
// whatever events were read.
bool parseStandardMidiFile(const std::string& bytes, std::vector<TimedMessage>& out) {
  out.clear();
  if (bytes.size() < 14 || bytes.compare(0, 4, "MThd") != 0) return false;
  const std::uint32_t headerLength = bigEndian(bytes, 4, 4);
  // Bounds the header so that 8 + headerLength never passes the end. Bytes beyond the six known
  // ones are skipped.
  if (headerLength < 6 || headerLength > bytes.size() - 8) return false;
  const std::uint32_t division = bigEndian(bytes, 12, 2);
  // Zero ticks per quarter note, or per frame, would make every time infinite.
  if ((division & 0x7FFF) == 0) return false;
  std::vector<Event> events;
  std::size_t at = 8 + headerLength;
  int track = 0;
  // Walks the chunks by their stated lengths and skips types other than MTrk. A length past the
  // end is clamped to the end of the file, which ends the loop.
  while (at + 8 <= bytes.size()) {
    const std::uint32_t length = bigEndian(bytes, at + 4, 4);
    const std::size_t begin = at + 8;
    // Compared against the bytes left, so begin + length cannot overflow.
    const std::size_t end = length > bytes.size() - begin ? bytes.size() : begin + length;
    if (bytes.compare(at, 4, "MTrk") == 0) readTrack(bytes, begin, end, track++, events);
    at = end;
  }
  // A stable sort keeps each track's events in read order. At equal ticks the lower track goes
  // first, so a tempo change in track 0 takes effect before other tracks' notes at that tick.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    return a.track < b.track;
  });
  double msPerTick = 0;
  const bool smpte = (division & 0x8000) != 0;
  if (smpte) {
    // With SMPTE timing, the high byte is minus the frames per second as a signed byte, and the
    // low byte is ticks per frame. For example, 0xE7 gives 25 fps, and with 40 ticks per frame
    // each tick is 1 ms.
    const int fps = -static_cast<std::int8_t>(division >> 8);
    const int perFrame = division & 0xFF;
    if (fps <= 0 || perFrame == 0) return false;
    msPerTick = 1000.0 / (fps * perFrame);
  }
  // Until a tempo event arrives, 500000 microseconds per quarter note (120 beats per minute) is in
  // force.
  std::uint32_t tempo = 500000;
  std::uint64_t lastTick = 0;
  double ms = 0;
  for (const Event& e : events) {
    // Recomputed for each event, so the ticks before a tempo change use the old tempo. With 480
    // ticks per quarter note at 500000, a tick is 500000 / 1000 / 480 ≈ 1.042 ms.
    const double perTick = smpte ? msPerTick : tempo / 1000.0 / division;
    ms += static_cast<double>(e.tick - lastTick) * perTick;
    lastTick = e.tick;
    if (e.tempo) {
      // A zero tempo is ignored and the previous one stays in force.
      if (e.value > 0) tempo = e.value;
      continue;
    }
    // Clamped below the largest 32-bit value before rounding, so a very long file saturates near
    // 4e9 ms instead of wrapping.
    out.push_back({static_cast<std::uint32_t>(std::llround(std::min(ms, 4.0e9))), e.value});
  }
  return true;
}

}  // namespace platform::midi::detail
