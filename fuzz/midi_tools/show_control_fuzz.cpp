// Parses arbitrary bytes as a show-control message; what parses must build and parse back
// to the same command.
#include <cstddef>
#include <cstdint>

#include "midi/tools/show_control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size buffer, so that a read past the message is caught.
  tonvera::MIDISystemExclusive e(static_cast<int32_t>(size));
  for (size_t i = 0; i < size; ++i) e.PutByte(data[i]);
  tonvera::MIDIShowControlMsg m;
  if (!m.Parse(e)) return 0;
  tonvera::MIDISCHandle handler;
  handler.Dispatch(m);
  tonvera::MIDISystemExclusive out(512);
  if (m.Build(out)) {
    tonvera::MIDIShowControlMsg back;
    if (!back.Parse(out) || back.command != m.command || back.device_id != m.device_id) __builtin_trap();
  }
  return 0;
}
