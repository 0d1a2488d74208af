#pragma once
// A driver without hardware: prints every tick and every output message as text.

#include <cstdio>

#include "midi/driver/midi_driver.h"

namespace tonvera {

class MIDIDriverDump : public MIDIDriver {
 public:
  // out_file: an open stream, not owned and not closed.
  MIDIDriverDump(int32_t queue_size, FILE* out_file);

  void TimeTick(uint32_t sys_time_ms) override;
  bool HardwareMsgOut(const MIDITimedDataMsg& msg) override;

 protected:
  FILE* out_file;
};

}  // namespace tonvera
