#pragma once
// What the conversion fuzz targets share: MIDI byte streams in memory, the options taken from the
// input's last bytes, a comparison of two accords documents, and the report of a failed check.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "converter/accords_document.h"
#include "midi/midi_file_read.h"
#include "midi/midi_file_write.h"
#include "midi/midi_multitrack.h"

namespace convfuzz {

// A failed check ends the process, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* what, long a = 0, long b = 0) {
  std::fprintf(stderr, "conversion check failed: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}

inline void check(bool ok, const char* what, long a = 0, long b = 0) {
  if (!ok) fail(what, a, b);
}

// The conversions tell the console what they did; the fuzzer's own report goes to stderr.
inline void silenceConsole() {
  static std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
}

// The input's last `count` bytes choose the options and are not part of the file itself; an
// input shorter than that gives zero option bytes.
struct Split {
  const uint8_t* data;
  size_t size;
  uint8_t option[4];
};

inline Split splitOptions(const uint8_t* data, size_t size) {
  Split s{data, size, {0, 0, 0, 0}};
  if (size < 4) return s;
  s.size = size - 4;
  std::memcpy(s.option, data + s.size, 4);
  return s;
}

class BytesIn : public tonvera::MIDIFileReadStream {
 public:
  BytesIn(const uint8_t* d, size_t n) : data_(d), size_(n) {}
  void Rewind() override { pos_ = 0; }
  int ReadChar() override { return pos_ < size_ ? data_[pos_++] : -1; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A seekable byte sink in memory: a write past the end grows it, a seek back overwrites.
class BytesOut : public tonvera::MIDIFileWriteStream {
 public:
  int Seek(long offset, int origin) override {
    long to = origin == SEEK_SET   ? offset
              : origin == SEEK_CUR ? static_cast<long>(pos_) + offset
                                   : static_cast<long>(bytes.size()) + offset;
    if (to < 0) return -1;
    pos_ = static_cast<size_t>(to);
    return 0;
  }
  int WriteChar(int c) override {
    if (pos_ >= bytes.size()) bytes.resize(pos_ + 1);
    bytes[pos_++] = static_cast<uint8_t>(c);
    return 0;
  }
  int WriteBytes(const uint8_t* data, size_t n) override {
    if (pos_ + n > bytes.size()) bytes.resize(pos_ + n);
    std::memcpy(bytes.data() + pos_, data, n);
    pos_ += n;
    return 0;
  }
  std::vector<uint8_t> bytes;

 private:
  size_t pos_ = 0;
};

// Reads a Standard MIDI File from memory as chordmill's reading does; true when all was read.
inline bool readMidiBytes(const uint8_t* data, size_t size, tonvera::MIDIMultiTrack& multitrack) {
  BytesIn in(data, size);
  tonvera::MIDIFileReadMultiTrack loader(&multitrack);
  tonvera::MIDIFileRead reader(&in, &loader, 8192);
  multitrack.ClearAndResize(reader.ReadHeaderOnly());
  return reader.Parse();
}

inline int64_t eventCount(const tonvera::MIDIMultiTrack& multitrack) {
  int64_t n = 0;
  for (int32_t i = 0; i < multitrack.num_tracks; ++i)
    if (multitrack.tracks[i]) n += multitrack.tracks[i]->num_events;
  return n;
}

inline std::u16string commentOf(const AccordLine& line) {
  return std::u16string(line.comment, accordCommentLength(line));
}

// Where two documents differ, or null when they are the same document: header, settings, every
// line's numbers, comment and voices. Unless `everyVolume`, `volume` is compared only on lines
// with voices, because the file carries nothing else of it; the voices of a rest are compared
// only as rests.
inline const char* documentDifference(const AccordsDocument& a, const AccordsDocument& b, int32_t* where,
                                      bool everyVolume = false) {
  *where = -1;
  if (a.header_text != b.header_text) return "header text";
  if (a.Commentary != b.Commentary) return "commentary";
  if (a.Transposition != b.Transposition) return "transposition";
  if (a.Chain_Speed != b.Chain_Speed) return "chain speed";
  if (a.Dont_Change_GM_Instrument != b.Dont_Change_GM_Instrument) return "instrument switch";
  if (a.Instrument_Number != b.Instrument_Number) return "instrument number";
  if (a.line_count != b.line_count) return "line count";
  for (int32_t i = 0; i < a.line_count; ++i) {
    *where = i;
    const AccordLine& x = a.lines[i];
    const AccordLine& y = b.lines[i];
    if (x.instrument != y.instrument || x.duration != y.duration || x.tempo_bps != y.tempo_bps) return "line numbers";
    if (x.voice_count != y.voice_count) return "voice count";
    if ((everyVolume || x.voice_count > 0) && x.volume != y.volume) return "volume";
    if (commentOf(x) != commentOf(y)) return "comment";
    for (int32_t k = 0; k < x.voice_count; ++k) {
      const AccordVoice v = a.voiceAt(x, k);
      const AccordVoice w = b.voiceAt(y, k);
      if (v.silent != w.silent) return "rest";
      if (v.silent) continue;
      if (v.note != w.note) return "note";
      if (std::memcmp(&v.pan, &w.pan, sizeof v.pan) != 0 && v.pan != w.pan) return "pan";
    }
  }
  return nullptr;
}

inline void checkSameDocument(const AccordsDocument& a, const AccordsDocument& b, const char* what,
                              bool everyVolume = false) {
  int32_t where = 0;
  if (const char* d = documentDifference(a, b, &where, everyVolume)) {
    std::fprintf(stderr, "%s: documents differ in %s\n", what, d);
    fail(what, where);
  }
}

}  // namespace convfuzz
