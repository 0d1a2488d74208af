// The common base of the Standard MIDI File reader, its event callbacks and
// the writer, with the variable-length numbers of the format in memory.
#pragma once

#include <cstdint>

namespace tonvera {

class MIDIFile {
 public:
  virtual ~MIDIFile() = default;

  // Reads a variable-length quantity (seven bits per byte, most significant
  // first, bit 7 set on every byte but the last) at *cursor, never reading at
  // or past end; advances *cursor past its last byte. A number cut off by end
  // gives the bits read so far.
  static uint32_t ReadVariableLengthNumber(const uint8_t** cursor, const uint8_t* end);
  // Writes value as a variable-length quantity (1 to 5 bytes) at out and
  // returns the position after the last byte written.
  static uint8_t* WriteVariableLengthNumber(uint32_t value, uint8_t* out);
  // Clocks per second at a tempo of `tempo` microseconds per quarter note (a
  // tempo of 0 is taken as 500 000); 120 for a division of 0 or less.
  static int32_t ConvertTempoToFreq(int16_t division, uint32_t& tempo);
};

}  // namespace tonvera
