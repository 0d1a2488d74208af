#pragma once
// Turns a stream of MIDI bytes, fed one at a time, into complete messages: running status,
// real-time bytes inside other messages, system exclusive collected with its checksum.

#include <cstdint>

#include "midi/midi_msg.h"

namespace tonvera {

class MIDIParser {
 public:
  enum State {
    ExpectStatus = 0,       // no running status; data bytes are ignored
    ExpectSingleData = 1,   // the next data byte completes a one-data-byte message
    ExpectFirstData = 2,    // the next data byte is the first of two
    ExpectSecondData = 3,   // the next data byte is the second of two
    ExpectTimeCodeData = 4, // the next data byte completes a quarter frame (0xF1)
    InSysEx = 5,            // data bytes belong to a system exclusive message
  };

  explicit MIDIParser(uint16_t max_sysex_size);
  virtual ~MIDIParser();
  MIDIParser(const MIDIParser&) = delete;
  MIDIParser& operator=(const MIDIParser&) = delete;

  // Feeds one byte; true when out now holds a complete message. A report with status
  // 0xF0 means the collected system exclusive is ready in GetSysEx().
  virtual bool Parse(uint8_t b, MIDIMsg& out);

  // The system exclusive being collected or last collected: 0xF0, the data bytes and,
  // when it fitted, 0xF7; its checksum sums the data bytes, also those that did not fit.
  const MIDISystemExclusive* GetSysEx() const { return &sysex; }
  int GetState() const { return state; }

 private:
  bool ParseDataByte(uint8_t b, MIDIMsg& out);
  bool ParseSystemByte(uint8_t b, MIDIMsg& out);

  MIDIMsg msg;
  // Held in place: a buffer that cannot be had leaves it with no room (capacity 0), and the
  // bytes that do not fit are counted in the checksum only.
  MIDISystemExclusive sysex;
  int state;
};

}  // namespace tonvera
