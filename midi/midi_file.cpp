/*
 * Converts the Standard MIDI File's variable-length numbers between their byte form and a 32-bit
 * value, and turns a tempo into a clock rate.
 */
#include "midi/midi_file.h"

namespace tonvera {

uint32_t MIDIFile::ReadVariableLengthNumber(const uint8_t** cursor, const uint8_t* end) {
  const uint8_t* p = *cursor;
  uint32_t value = 0;
  while (p < end) {
    uint8_t c = *p++;
    value = (value << 7) | (c & 0x7F);
    if ((c & 0x80) == 0) break;
  }
  *cursor = p;
  return value;
}

uint8_t* MIDIFile::WriteVariableLengthNumber(uint32_t value, uint8_t* out) {
  uint8_t groups[5];
  int n = 0;
  // Groups are collected least significant first, then written in reverse; for example 200 gives
  // groups 0x48, 0x01 and is written as 0x81 0x48.
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) *out++ = static_cast<uint8_t>(groups[--n] | 0x80);
  *out++ = groups[0];
  return out;
}

int32_t MIDIFile::ConvertTempoToFreq(int16_t division, uint32_t& tempo) {
  if (division <= 0) return 120;
  uint32_t t = tempo != 0 ? tempo : 500000;
  // Example: division 96 at the default 500 000 microseconds per quarter gives 96 * 1 000 000 /
  // 500 000 = 192; the 64-bit product cannot overflow.
  return static_cast<int32_t>(static_cast<uint64_t>(division) * 1000000u / t);
}

}  // namespace tonvera
