#pragma once
// The receiver of periodic timer ticks.

#include <cstdint>

namespace tonvera {

class MIDITick {
 public:
  virtual ~MIDITick() = default;
  // sys_time_ms: the tick's time in milliseconds (absolute system time for real drivers).
  virtual void TimeTick(uint32_t sys_time_ms) = 0;
};

}  // namespace tonvera
