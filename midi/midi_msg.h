// MIDI messages: the value records that carry one MIDI message (or one service
// message: beat marker, no-operation, user-app marker) through the library,
// the payload buffer for system exclusive and meta data, the text form of a
// message and the equality and ordering rules of messages and events.
#pragma once

#include <cstdint>

namespace tonvera {

// Values of MIDIMsg::service.
enum : int32_t {
  SERVICE_NONE = 0,          // an ordinary MIDI message
  SERVICE_BEAT_MARKER = 1,   // inserted by the sequencer at every beat
  SERVICE_NO_OPERATION = 2,  // a deleted or refused event
  SERVICE_USERAPP_MARKER = 3,
};

// Meta event types the library looks at.
enum : uint8_t {
  META_GENERIC_TEXT = 0x01,
  META_TRACK_NAME = 0x03,
  META_INSTRUMENT_NAME = 0x04,
  META_CHANNEL_PREFIX = 0x20,
  META_END_OF_TRACK = 0x2F,
  META_TEMPO = 0x51,
  META_TIMESIG = 0x58,
  META_KEYSIG = 0x59,
  META_SEQUENCER_SPECIFIC = 0x7F,
};

// Buffer size MIDIMsg::MsgToText needs (the longest text is 60 characters).
constexpr int MSG_TEXT_BUFFER_SIZE = 64;

// One message. Fields are public and read and written directly by the library.
struct MIDIMsg {
  int32_t service;
  uint8_t status;
  uint8_t byte1;  // note, controller, program, ...; the meta type when status is 0xFF
  uint8_t byte2;  // velocity, value, ...; the first meta data byte
  uint8_t byte3;
  uint8_t byte4;
  uint8_t byte5;
  uint8_t byte6;
  uint8_t length;  // meta: data bytes kept in byte2..byte6 (or the true length when longer)

  MIDIMsg() { Clear(); }

  void Clear() {
    service = 0;
    status = byte1 = byte2 = byte3 = byte4 = byte5 = byte6 = length = 0;
  }

  // Length in bytes, status byte included (meta: the length field; -1: variable).
  int GetLength() const;

  bool IsNoteOn() const { return service == 0 && (status & 0xF0) == 0x90; }
  bool IsNoteOff() const { return service == 0 && (status & 0xF0) == 0x80; }
  bool IsPolyPressure() const { return service == 0 && (status & 0xF0) == 0xA0; }
  bool IsControlChange() const { return service == 0 && (status & 0xF0) == 0xB0; }
  bool IsProgramChange() const { return service == 0 && (status & 0xF0) == 0xC0; }
  bool IsChannelPressure() const { return service == 0 && (status & 0xF0) == 0xD0; }
  bool IsPitchBend() const { return service == 0 && (status & 0xF0) == 0xE0; }
  bool IsChannelMsg() const { return service == 0 && status >= 0x80 && status < 0xF0; }
  bool IsChannelModeMsg() const { return IsControlChange() && byte1 > 122; }
  bool IsSystemMessage() const { return service == 0 && status >= 0xF0; }
  bool IsSysEx() const { return service == 0 && status == 0xF0; }
  bool IsRealTimeSysEx() const { return service == 0 && status == 0xF0 && byte1 == 0x7F; }
  bool IsSysExEnd() const { return service == 0 && status == 0xF7; }
  bool IsMTC() const { return service == 0 && status == 0xF1; }
  bool IsSongPosition() const { return service == 0 && status == 0xF2; }
  bool IsSongSelect() const { return service == 0 && status == 0xF3; }
  bool IsTuneRequest() const { return service == 0 && status == 0xF6; }
  bool IsMetaEvent() const { return service == 0 && status == 0xFF; }
  bool IsTextEvent() const { return IsMetaEvent() && byte1 >= 1 && byte1 <= 15; }
  bool IsChannelPrefix() const { return IsMetaEvent() && byte1 == META_CHANNEL_PREFIX; }
  bool IsEndOfTrack() const { return IsMetaEvent() && byte1 == META_END_OF_TRACK; }
  bool IsTempo() const { return IsMetaEvent() && byte1 == META_TEMPO; }
  bool IsTimeSig() const { return IsMetaEvent() && byte1 == META_TIMESIG; }
  bool IsKeySig() const { return IsMetaEvent() && byte1 == META_KEYSIG; }
  bool IsBeatMarker() const { return service == SERVICE_BEAT_MARKER; }
  bool IsUserAppMarker() const { return service == SERVICE_USERAPP_MARKER; }

  int16_t GetBenderValue() const;  // -8192..8191
  uint16_t GetMetaValue() const;   // byte2 + 256 * byte3
  uint8_t GetTimeSigNumerator() const { return byte2; }
  uint8_t GetTimeSigDenominator() const { return byte3; }
  uint8_t GetTimeSigDenominatorPower() const { return byte4; }
  int8_t GetKeySigSharpFlats() const { return static_cast<int8_t>(byte2); }
  uint8_t GetKeySigMinor() const { return byte3; }
  uint8_t GetByte2() const { return byte2; }
  uint8_t GetByte3() const { return byte3; }
  uint32_t GetTempo() const;    // microseconds per quarter note
  uint32_t GetTempo32() const;  // beats per minute * 32
  double GetPan() const;        // controller 10 value as -1.0 .. +1.0

  // Setters that build a whole message: service 0, bytes not named 0.
  // The channel is ORed into the status unmasked (callers pass 0..15).
  void SetNoteOn(uint8_t channel, uint8_t note, uint8_t velocity);
  void SetNoteOff(uint8_t channel, uint8_t note, uint8_t velocity);
  void SetPolyPressure(uint8_t channel, uint8_t note, uint8_t pressure);
  void SetControlChange(uint8_t channel, uint8_t controller, uint8_t value);
  void SetLocal(uint8_t channel, uint8_t value);
  void SetProgramChange(uint8_t channel, uint8_t program);
  void SetChannelPressure(uint8_t channel, uint8_t pressure);
  void SetPitchBend(uint8_t channel, int16_t value);
  void SetPitchBend(uint8_t channel, uint8_t low, uint8_t high);
  void SetSystemMessage(uint8_t status);
  void SetMTC(uint8_t field, uint8_t value);
  void SetSongPosition(int16_t position);
  void SetSongSelect(uint8_t song);
  void SetTuneRequest();
  void SetMetaEvent(uint8_t type, uint8_t a, uint8_t b);
  void SetMetaEvent(uint8_t type, uint16_t value);
  void SetMetaEvent(uint16_t value, uint8_t type);
  void SetEndOfTrack();
  void SetTempo(uint32_t microseconds);
  void SetTempo32(uint32_t bpm32);
  void SetTimeSig(uint8_t numerator, uint8_t power, uint8_t clocks_per_click,
                  uint8_t per_quarter_32nds);
  void SetKeySig(int8_t sharp_flats, uint8_t minor);
  void SetBeatMarker();
  void SetUserAppMarker();
  // Controller 10 from a pan of -1 (left) .. +1 (right); out-of-range values are
  // clamped and NaN gives the centre.
  void SetPan(uint8_t channel, double pan);

  // Setters that change only their own bytes.
  void SetMetaType(uint8_t type) { byte1 = type; }
  void SetMetaValue(uint16_t value);
  void SetBenderValue(int16_t value);

  // Writes the one-line text form into out (at least MSG_TEXT_BUFFER_SIZE bytes)
  // and returns out. Channels are printed from 1.
  char* MsgToText(char* out) const;
  static char* MsgToText(const MIDIMsg& msg, char* out) { return msg.MsgToText(out); }

  bool operator==(const MIDIMsg& m) const;
  bool operator!=(const MIDIMsg& m) const { return !(*this == m); }
};

// A message at an absolute time in clocks.
struct MIDITimedMsg : MIDIMsg {
  uint32_t time;

  MIDITimedMsg() : MIDIMsg(), time(0) {}
  MIDITimedMsg(const MIDIMsg& m) : MIDIMsg(m), time(0) {}
  MIDITimedMsg(const MIDITimedMsg& m) = default;
  MIDITimedMsg& operator=(const MIDIMsg& m) {
    MIDIMsg::operator=(m);
    time = 0;
    return *this;
  }
  MIDITimedMsg& operator=(const MIDITimedMsg& m) = default;

  void Clear() {
    MIDIMsg::Clear();
    time = 0;
  }
  uint32_t GetTime() const { return time; }
  void SetTime(uint32_t t) { time = t; }

  bool operator==(const MIDITimedMsg& m) const { return time == m.time && MIDIMsg::operator==(m); }
  bool operator!=(const MIDITimedMsg& m) const { return !(*this == m); }
};

// A message with the clocks since the previous event.
struct MIDIDeltaTimedMsg : MIDIMsg {
  uint32_t delta_time;

  MIDIDeltaTimedMsg() : MIDIMsg(), delta_time(0) {}
  MIDIDeltaTimedMsg(const MIDIMsg& m) : MIDIMsg(m), delta_time(0) {}
  MIDIDeltaTimedMsg(const MIDIDeltaTimedMsg& m) = default;
  MIDIDeltaTimedMsg& operator=(const MIDIMsg& m) {
    MIDIMsg::operator=(m);
    delta_time = 0;
    return *this;
  }
  MIDIDeltaTimedMsg& operator=(const MIDIDeltaTimedMsg& m) = default;

  void Clear() {
    MIDIMsg::Clear();
    delta_time = 0;
  }
  uint32_t GetDeltaTime() const { return delta_time; }
  void SetDeltaTime(uint32_t t) { delta_time = t; }
};

// The data of a system exclusive message (without status and length), of a
// meta text event (without a terminating zero) or of another meta event.
class MIDISystemExclusive {
 public:
  uint8_t* buf;
  int32_t capacity;  // bytes allocated; 0 when the allocation failed
  int32_t length;    // bytes in use
  uint8_t checksum;  // sum of the bytes added with PutChecksumByte
  bool owns_buffer;

  explicit MIDISystemExclusive(int32_t capacity);
  MIDISystemExclusive(const MIDISystemExclusive& e);
  MIDISystemExclusive& operator=(const MIDISystemExclusive& e);
  ~MIDISystemExclusive();

  // Short data (most texts) lives inside the object: one allocation instead of two.
  static constexpr int32_t kInlineBytes = 24;

  void Clear() {
    length = 0;
    checksum = 0;
  }
  void PutByte(uint8_t b) {
    if (length < capacity) buf[length++] = b;
  }
  void PutChecksumByte(uint8_t b) {
    PutByte(b);
    checksum = static_cast<uint8_t>(checksum + b);
  }
  // Appends n bytes (as far as they fit).
  void PutBytes(const uint8_t* data, int32_t n);

  bool operator==(const MIDISystemExclusive& e) const;
  bool operator!=(const MIDISystemExclusive& e) const { return !(*this == e); }

 private:
  friend struct MIDIDataMsg;
  friend struct MIDIEventTrack;
  // Made in a track's payload pool (see MIDIEventTrack) rather than on its own
  // on the heap: its memory goes with the pool.
  bool in_pool = false;
  uint8_t inline_bytes[kInlineBytes];
  // buf := room for cap bytes (inline when it fits); capacity 0 when it cannot be had.
  void Allocate(int32_t cap);
};

// A deep copy of `from` that ran out of memory is missing or shorter.
inline bool PayloadCopied(const MIDISystemExclusive* from, const MIDISystemExclusive* to) {
  return !from || (to && to->length == from->length);
}

// A message with an owned payload (null = none). Copies are deep.
struct MIDIDataMsg : MIDIMsg {
  // Owned by this message and ended with it. In an event stored in a track, a short payload
  // (capacity at most MIDISystemExclusive::kInlineBytes) lives in the track's payload pool and
  // its memory goes with the track: the pointer may be read while the event lives, but never
  // taken over (kept, deleted, or set to null in place). TakePayload is the one way to take a
  // payload out of a message.
  MIDISystemExclusive* payload;

  MIDIDataMsg() : MIDIMsg(), payload(nullptr) {}
  MIDIDataMsg(const MIDIMsg& m) : MIDIMsg(m), payload(nullptr) {}
  MIDIDataMsg(const MIDIMsg& m, const MIDISystemExclusive* e);
  MIDIDataMsg(const MIDIDataMsg& m);
  ~MIDIDataMsg() { Clear(); }

  MIDIDataMsg& operator=(const MIDIMsg& m);
  MIDIDataMsg& operator=(const MIDIDataMsg& m);

  void Clear() {
    ClearPayload();
    MIDIMsg::Clear();
  }
  // Payload released, every byte 0, service "no operation".
  void SetNoOp();

  MIDISystemExclusive* GetPayload() { return payload; }
  const MIDISystemExclusive* GetPayload() const { return payload; }
  void ClearPayload() {
    if (payload) ReleasePayload();
  }
  // Replaces the payload by a deep copy of e (none when e is null).
  void CopyPayload(const MIDISystemExclusive* e);
  // Moves the payload out: *taken becomes the caller's, on the heap (freed with delete), and the
  // message has none; null when it had none. A pooled payload is handed over as a heap copy; when
  // that copy cannot be had, false, *taken is null and the message keeps its payload.
  bool TakePayload(MIDISystemExclusive** taken);

  bool operator==(const MIDIDataMsg& m) const;
  bool operator!=(const MIDIDataMsg& m) const { return !(*this == m); }

 private:
  void ReleasePayload();
  // Ends a payload this message owned, on the heap or in a track's pool.
  static void Dispose(MIDISystemExclusive* e);
};

// The event record of tracks, of the sequencer and of the converter.
struct MIDITimedDataMsg : MIDIDataMsg {
  uint32_t time;

  MIDITimedDataMsg() : MIDIDataMsg(), time(0) {}
  MIDITimedDataMsg(const MIDIMsg& m) : MIDIDataMsg(m), time(0) {}
  MIDITimedDataMsg(const MIDIDataMsg& m) : MIDIDataMsg(m), time(0) {}
  MIDITimedDataMsg(const MIDITimedMsg& m) : MIDIDataMsg(static_cast<const MIDIMsg&>(m)), time(m.time) {}
  MIDITimedDataMsg(const MIDITimedMsg& m, const MIDISystemExclusive* e)
      : MIDIDataMsg(static_cast<const MIDIMsg&>(m), e), time(m.time) {}
  MIDITimedDataMsg(const MIDITimedDataMsg& m) : MIDIDataMsg(m), time(m.time) {}

  MIDITimedDataMsg& operator=(const MIDIMsg& m) {
    MIDIDataMsg::operator=(m);
    time = 0;
    return *this;
  }
  MIDITimedDataMsg& operator=(const MIDITimedMsg& m) {
    MIDIDataMsg::operator=(static_cast<const MIDIMsg&>(m));
    time = m.time;
    return *this;
  }
  MIDITimedDataMsg& operator=(const MIDITimedDataMsg& m) {
    MIDIDataMsg::operator=(static_cast<const MIDIDataMsg&>(m));
    time = m.time;
    return *this;
  }

  void Clear() {
    MIDIDataMsg::Clear();
    time = 0;
  }
  uint32_t GetTime() const { return time; }
  void SetTime(uint32_t t) { time = t; }

  bool operator==(const MIDITimedDataMsg& m) const {
    return time == m.time && MIDIDataMsg::operator==(m);
  }
  bool operator!=(const MIDITimedDataMsg& m) const { return !(*this == m); }
};

// An event given relative to the last event of a track.
struct MIDIDeltaTimedDataMsg : MIDIDataMsg {
  uint32_t delta_time;

  MIDIDeltaTimedDataMsg() : MIDIDataMsg(), delta_time(0) {}
  MIDIDeltaTimedDataMsg(const MIDIMsg& m) : MIDIDataMsg(m), delta_time(0) {}
  MIDIDeltaTimedDataMsg(const MIDIDataMsg& m) : MIDIDataMsg(m), delta_time(0) {}
  MIDIDeltaTimedDataMsg(const MIDIDeltaTimedMsg& m)
      : MIDIDataMsg(static_cast<const MIDIMsg&>(m)), delta_time(m.delta_time) {}
  MIDIDeltaTimedDataMsg(const MIDIDeltaTimedDataMsg& m) : MIDIDataMsg(m), delta_time(m.delta_time) {}

  MIDIDeltaTimedDataMsg& operator=(const MIDIMsg& m) {
    MIDIDataMsg::operator=(m);
    delta_time = 0;
    return *this;
  }
  MIDIDeltaTimedDataMsg& operator=(const MIDIDeltaTimedMsg& m) {
    MIDIDataMsg::operator=(static_cast<const MIDIMsg&>(m));
    delta_time = m.delta_time;
    return *this;
  }
  MIDIDeltaTimedDataMsg& operator=(const MIDIDeltaTimedDataMsg& m) {
    MIDIDataMsg::operator=(static_cast<const MIDIDataMsg&>(m));
    delta_time = m.delta_time;
    return *this;
  }

  void Clear() {
    MIDIDataMsg::Clear();
    delta_time = 0;
  }
  uint32_t GetDeltaTime() const { return delta_time; }
  void SetDeltaTime(uint32_t t) { delta_time = t; }
};

// Ordering of two events: 1 when a sorts after b, 2 when a sorts before b,
// 0 when the rules give no order. At equal times a note-on of the first
// channel sorts before an off of the same note.
int CompareEvents(const MIDITimedDataMsg& a, const MIDITimedDataMsg& b);
int CompareEvents(const MIDITimedMsg& a, const MIDITimedMsg& b);

}  // namespace tonvera
