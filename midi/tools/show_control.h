#pragma once
// Show-control messages: the real-time universal system exclusive messages with sub-ID 0x02
// (F0 7F device 02 format command data F7) that carry cue commands to stage equipment.
// Cue numbers travel as ASCII digits with '.' between their parts and 0x00 between numbers.

#include <cstdint>

#include "midi/midi_msg.h"

namespace tonvera {

// One cue, cue list or cue path number of up to three parts, as in 12.3.4.
struct MIDICueNumber {
  int32_t part1 = 0;
  int32_t part2 = 0;
  int32_t part3 = 0;
  int32_t num_parts = 1;

  MIDICueNumber() = default;
  explicit MIDICueNumber(int32_t p1) : part1(p1), num_parts(1) {}
  MIDICueNumber(int32_t p1, int32_t p2) : part1(p1), part2(p2), num_parts(2) {}
  MIDICueNumber(int32_t p1, int32_t p2, int32_t p3)
      : part1(p1), part2(p2), part3(p3), num_parts(3) {}

  bool operator==(const MIDICueNumber&) const = default;
};

// Command numbers.
enum MIDIShowControlCommand {
  MSC_GO = 0x01,
  MSC_STOP = 0x02,
  MSC_RESUME = 0x03,
  MSC_TIMED_GO = 0x04,
  MSC_LOAD = 0x05,
  MSC_SET = 0x06,
  MSC_FIRE = 0x07,
  MSC_ALL_OFF = 0x08,
  MSC_RESTORE = 0x09,
  MSC_RESET = 0x0A,
  MSC_GO_OFF = 0x0B,
  MSC_GO_JAM_CLOCK = 0x10,
  MSC_STANDBY_PLUS = 0x11,
  MSC_STANDBY_MINUS = 0x12,
  MSC_SEQUENCE_PLUS = 0x13,
  MSC_SEQUENCE_MINUS = 0x14,
  MSC_START_CLOCK = 0x15,
  MSC_STOP_CLOCK = 0x16,
  MSC_ZERO_CLOCK = 0x17,
  MSC_SET_CLOCK = 0x18,
  MSC_MTC_CHASE_ON = 0x19,
  MSC_MTC_CHASE_OFF = 0x1A,
  MSC_OPEN_CUE_LIST = 0x1B,
  MSC_CLOSE_CUE_LIST = 0x1C,
  MSC_OPEN_CUE_PATH = 0x1D,
  MSC_CLOSE_CUE_PATH = 0x1E,
};

// The decoded form of one show-control message. The has_ flags say which optional parts
// are present; the setters below fill a part and set its flag.
class MIDIShowControlMsg {
 public:
  MIDIShowControlMsg() = default;

  // Every field to its initial value except device_id and command_format.
  void Clear();
  // Decodes a whole message (0xF0 .. 0xF7); false when it is no show-control message, is
  // cut short or holds a command outside the set. No byte past its length is read.
  bool Parse(const MIDISystemExclusive& e);
  // Encodes into b, replacing its contents; false when a part is missing, a byte that must
  // be a data byte is 0x80 or above, or b is too small (it needs one byte left over).
  bool Build(MIDISystemExclusive& b) const;

  void SetDeviceId(uint8_t id) { device_id = id; }
  void SetCommandFormat(uint8_t f) { command_format = f; }
  void SetCommand(int32_t c) { command = c; }
  void SetTime(uint8_t hr, uint8_t mn, uint8_t sc, uint8_t fr, uint8_t ff);
  void SetQNumber(const MIDICueNumber& q) { q_number = q; has_q_number = true; }
  void SetQList(const MIDICueNumber& q) { q_list = q; has_q_list = true; }
  void SetQPath(const MIDICueNumber& q) { q_path = q; has_q_path = true; }
  // SET: control number and value (14 bits each); FIRE: the macro number in value1.
  void SetValues(int32_t v1, int32_t v2 = 0) { value1 = v1; value2 = v2; }

  uint8_t device_id = 0;
  uint8_t command_format = 0;
  int32_t command = MSC_GO;
  bool has_time = false;
  bool has_q_number = false;
  bool has_q_list = false;
  bool has_q_path = false;
  uint8_t time[5] = {0, 0, 0, 0, 0};  // hours, minutes, seconds, frames, fractional frames
  MIDICueNumber q_number;
  MIDICueNumber q_list;
  MIDICueNumber q_path;
  int32_t value1 = 0;  // control number of SET, macro number of FIRE
  int32_t value2 = 0;  // control value of SET
};

// Handler interface: one operation per command and per combination of optional numbers.
// Each returns false and does nothing unless a derived class serves it.
class MIDISCHandle {
 public:
  using Q = MIDICueNumber;

  virtual ~MIDISCHandle() = default;

  // Calls the handler that fits the command and the parts present; false for a command
  // outside the set.
  virtual bool Dispatch(const MIDIShowControlMsg& m);

  virtual bool OnGo() { return false; }
  virtual bool OnGo(const Q&) { return false; }
  virtual bool OnGo(const Q&, const Q&) { return false; }
  virtual bool OnGo(const Q&, const Q&, const Q&) { return false; }
  virtual bool OnStop() { return false; }
  virtual bool OnStop(const Q&) { return false; }
  virtual bool OnStop(const Q&, const Q&) { return false; }
  virtual bool OnStop(const Q&, const Q&, const Q&) { return false; }
  virtual bool OnResume() { return false; }
  virtual bool OnResume(const Q&) { return false; }
  virtual bool OnResume(const Q&, const Q&) { return false; }
  virtual bool OnResume(const Q&, const Q&, const Q&) { return false; }
  virtual bool OnTimedGo(int, int, int, int, int) { return false; }
  virtual bool OnTimedGo(int, int, int, int, int, const Q&) { return false; }
  virtual bool OnTimedGo(int, int, int, int, int, const Q&, const Q&) { return false; }
  virtual bool OnTimedGo(int, int, int, int, int, const Q&, const Q&, const Q&) { return false; }
  virtual bool OnLoad(const Q&) { return false; }
  virtual bool OnLoad(const Q&, const Q&) { return false; }
  virtual bool OnLoad(const Q&, const Q&, const Q&) { return false; }
  virtual bool OnSet(int /*control*/, int /*value*/) { return false; }
  virtual bool OnSet(int /*control*/, int /*value*/, int, int, int, int, int) { return false; }
  virtual bool OnFire(uint8_t /*macro*/) { return false; }
  virtual bool OnAllOff() { return false; }
  virtual bool OnRestore() { return false; }
  virtual bool OnReset() { return false; }
  virtual bool OnGoOff() { return false; }
  virtual bool OnGoOff(const Q&) { return false; }
  virtual bool OnGoOff(const Q&, const Q&) { return false; }
  virtual bool OnGoOff(const Q&, const Q&, const Q&) { return false; }
  virtual bool OnGoJamClock() { return false; }
  virtual bool OnGoJamClock(const Q&) { return false; }
  virtual bool OnGoJamClock(const Q&, const Q&) { return false; }
  virtual bool OnGoJamClock(const Q&, const Q&, const Q&) { return false; }
  virtual bool OnStandbyPlus() { return false; }
  virtual bool OnStandbyPlus(const Q&) { return false; }
  virtual bool OnStandbyMinus() { return false; }
  virtual bool OnStandbyMinus(const Q&) { return false; }
  virtual bool OnSequencePlus() { return false; }
  virtual bool OnSequencePlus(const Q&) { return false; }
  virtual bool OnSequenceMinus() { return false; }
  virtual bool OnSequenceMinus(const Q&) { return false; }
  virtual bool OnStartClock() { return false; }
  virtual bool OnStartClock(const Q&) { return false; }
  virtual bool OnStopClock() { return false; }
  virtual bool OnStopClock(const Q&) { return false; }
  virtual bool OnZeroClock() { return false; }
  virtual bool OnZeroClock(const Q&) { return false; }
  virtual bool OnSetClock(int, int, int, int, int) { return false; }
  virtual bool OnSetClock(int, int, int, int, int, const Q&) { return false; }
  virtual bool OnMtcChaseOn() { return false; }
  virtual bool OnMtcChaseOn(const Q&) { return false; }
  virtual bool OnMtcChaseOff() { return false; }
  virtual bool OnMtcChaseOff(const Q&) { return false; }
  virtual bool OnOpenCueList(const Q&) { return false; }
  virtual bool OnCloseCueList(const Q&) { return false; }
  virtual bool OnOpenCuePath(const Q&) { return false; }
  virtual bool OnCloseCuePath(const Q&) { return false; }
};

}  // namespace tonvera
