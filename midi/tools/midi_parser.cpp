/*
 * Classifies each byte as data, channel status or system byte and advances a state machine held in
 * state, building the pending message in msg and copying it to out when its last data byte
 * arrives. Channel states and those set by 0xF2 and 0xF3 stay armed after a report, so later data
 * bytes reuse the same status.
 */
#include "midi/tools/midi_parser.h"

namespace tonvera {

MIDIParser::MIDIParser(uint16_t max_sysex_size)
    : sysex(max_sysex_size), state(ExpectStatus) {
  msg.Clear();
}

MIDIParser::~MIDIParser() = default;

bool MIDIParser::Parse(uint8_t b, MIDIMsg& out) {
  if (b < 0x80) return ParseDataByte(b, out);
  if (b < 0xF0) {
    // Channel status: the message length by kind decides one or two data bytes.
    msg.status = b;
    // A scratch message gives the length without msg's old data bytes taking part; a length of 2
    // counts the status and one data byte, anything else waits for two.
    MIDIMsg probe;
    probe.status = b;
    state = probe.GetLength() == 2 ? ExpectSingleData : ExpectFirstData;
    return false;
  }
  return ParseSystemByte(b, out);
}

bool MIDIParser::ParseDataByte(uint8_t b, MIDIMsg& out) {
  switch (state) {
    case ExpectStatus:
      return false;
    case ExpectSingleData:
      msg.byte1 = b;
      out = msg;
      return true;  // running status: further data bytes give further messages
    case ExpectFirstData:
      msg.byte1 = b;
      state = ExpectSecondData;
      return false;
    case ExpectSecondData:
      msg.byte2 = b;
      // Returning to ExpectFirstData instead of ExpectStatus keeps running status: 0x90 3C 40 3E
      // 40 reports two messages.
      state = ExpectFirstData;
      out = msg;
      return true;
    case ExpectTimeCodeData:
      msg.byte1 = b;
      state = ExpectStatus;
      out = msg;
      return true;
    case InSysEx:
      sysex.PutChecksumByte(b);
      return false;
    default:
      state = ExpectStatus;
      return false;
  }
}

bool MIDIParser::ParseSystemByte(uint8_t b, MIDIMsg& out) {
  switch (b) {
    case 0xF0:
      state = InSysEx;
      sysex.Clear();
      sysex.PutByte(0xF0);
      return false;
    case 0xF1:
      msg.status = 0xF1;
      state = ExpectTimeCodeData;
      return false;
    case 0xF2:
      state = ExpectFirstData;
      msg.status = 0xF2;
      return false;
    case 0xF3:
      state = ExpectSingleData;
      msg.status = 0xF3;
      return false;
    case 0xF7:
      if (state != InSysEx) return false;
      state = ExpectStatus;
      sysex.PutByte(0xF7);
      // Only status is written; the collected bytes stay in sysex for GetSysEx(), and out's data
      // bytes keep what they held.
      out.status = 0xF0;
      return true;
    case 0xF6:
    case 0xF8:
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
      // Real-time bytes and tune request: reported at once, the message in progress stays.
      out.status = b;
      // state is left alone, so a clock byte between 0x90 and its data bytes does not break the
      // note.
      return true;
    default:  // 0xF4, 0xF5, 0xFD, 0xFF
      state = ExpectStatus;
      return false;
  }
}

}  // namespace tonvera
