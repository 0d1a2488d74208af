// Feeds arbitrary bytes to the byte-stream parser. The first byte sets the system exclusive
// capacity, so both tiny and roomy buffers are exercised.
#include <cstddef>
#include <cstdint>

#include "midi/tools/midi_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  tonvera::MIDIParser parser(data[0]);
  tonvera::MIDIMsg msg;
  for (size_t i = 1; i < size; ++i) {
    if (parser.Parse(data[i], msg) && msg.status == 0xF0) {
      const tonvera::MIDISystemExclusive* e = parser.GetSysEx();
      if (e->length > e->capacity || e->length < 0) __builtin_trap();
      if (e->length > 0 && e->buf[0] != 0xF0) __builtin_trap();
    }
    const int state = parser.GetState();
    if (state < 0 || state > 5) __builtin_trap();
  }
  return 0;
}
