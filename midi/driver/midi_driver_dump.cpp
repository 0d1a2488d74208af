/*
 * Prints each timer tick before running the base driver's pass, and prints each output message as
 * text instead of sending it to hardware.
 */
#include "midi/driver/midi_driver_dump.h"

namespace tonvera {

MIDIDriverDump::MIDIDriverDump(int32_t queue_size, FILE* f) : MIDIDriver(queue_size), out_file(f) {}

void MIDIDriverDump::TimeTick(uint32_t sys_time_ms) {
  std::fprintf(out_file, "TICK  : %8ld\n", static_cast<long>(sys_time_ms));
  MIDIDriver::TimeTick(sys_time_ms);
}

bool MIDIDriverDump::HardwareMsgOut(const MIDITimedDataMsg& msg) {
  char text[MSG_TEXT_BUFFER_SIZE];
  std::fprintf(out_file, "OUTPUT: %s\n", msg.MsgToText(text));
  // Never refuses, so the base pass never leaves a message waiting in the queue for a later tick.
  return true;
}

}  // namespace tonvera
