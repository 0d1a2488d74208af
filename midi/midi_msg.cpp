/*
 * Encodes and decodes MIDI message bytes, writes a message as one line of text, and manages system
 * exclusive payloads and the ordering of events. Every whole-message setter goes through SetShort,
 * which clears every field first, so bytes a setter does not name end as 0. Payloads are copied
 * through DeepCopy. When memory runs out, a copy comes out null or empty instead of throwing, and
 * PayloadCopied detects this. A payload marked in_pool is only destroyed in place, never deleted.
 */
#include "midi/midi_msg.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace tonvera {

namespace {

// Message lengths (status byte included) by status >> 4 and, for system
// messages, by status & 0x0F. -1 marks a variable length.
const int8_t kChannelLength[16] = {0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 2, 2, 3, -1};
// Indexed by status & 0x0F for statuses from 0xF0 up; GetLength uses it for each of them except
// 0xFF, which returns the length field instead.
const int8_t kSystemLength[16] = {-1, 2, 3, 2, 0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 3};

const char* const kChannelNames[16] = {
    "CHANNEL MSG  ERROR 0x00", "CHANNEL MSG  ERROR 0x10", "CHANNEL MSG  ERROR 0x20",
    "CHANNEL MSG  ERROR 0x30", "CHANNEL MSG  ERROR 0x40", "CHANNEL MSG  ERROR 0x50",
    "CHANNEL MSG  ERROR 0x60", "CHANNEL MSG  ERROR 0x70", "NOTE OFF    ",
    "NOTE ON     ",            "POLY PRES.  ",            "CTRL CHANGE ",
    "PROG CHANGE ",            "CHAN PRES.  ",            "BENDER      ",
    "CHANNEL MSG  ERROR 0xF0",
};

const char* const kSystemNames[16] = {
    "SYSTEM MSG   SYSEX-N     ", "SYSTEM MSG   MTC         ", "SYSTEM MSG   SONG POS    ",
    "SYSTEM MSG   SONG SELECT ", "SYSTEM MSG   ERROR 0xF4  ", "SYSTEM MSG   ERROR 0xF5  ",
    "SYSTEM MSG   TUNE REQ.   ", "SYSTEM MSG   SYSEX-A     ", "SYSTEM MSG   CLOCK       ",
    "SYSTEM MSG   MEASURE END ", "SYSTEM MSG   START       ", "SYSTEM MSG   CONTINUE    ",
    "SYSTEM MSG   STOP        ", "SYSTEM MSG   ERROR 0xFD  ", "SYSTEM MSG   SENSE       ",
    "SYSTEM MSG   META-EVENT  ",
};

const char* const kServiceNames[5] = {
    "SERVICE  ERROR NOT SERVICE", "SERVICE  BEAT MARKER", "SERVICE  NO OPERATION",
    "SERVICE  USERAPP MARKER",    "SERVICE  ERROR INVALID SERVICE",
};

// Appends formatted text to a buffer of MSG_TEXT_BUFFER_SIZE bytes, never past its end.
struct TextOut {
  char* buf;
  int used = 0;
  explicit TextOut(char* b) : buf(b) { buf[0] = 0; }
  void Add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (used >= MSG_TEXT_BUFFER_SIZE - 1) return;
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf gets only the room that is left and terminates inside it; n is the length the
    // whole text would have had, which can exceed what was written.
    int n = std::vsnprintf(buf + used, MSG_TEXT_BUFFER_SIZE - used, fmt, ap);
    va_end(ap);
    if (n > 0) used += n;
    // After a truncated write, used is clamped to the last byte so every later Add returns at
    // once: with 60 used and 10 characters added, vsnprintf writes 3, n is 10 and used becomes 63.
    if (used > MSG_TEXT_BUFFER_SIZE - 1) used = MSG_TEXT_BUFFER_SIZE - 1;
  }
};

}  // namespace

int MIDIMsg::GetLength() const {
  if (service != 0) return 0;
  if (status == 0xFF) return length;
  if (status >= 0xF0) return kSystemLength[status & 0x0F];
  // Channel statuses go by the high nibble, so 0x9n gives 3 and 0xCn gives 2; bytes below 0x80
  // give 0.
  return kChannelLength[status >> 4];
}

int16_t MIDIMsg::GetBenderValue() const {
  // byte1 holds the low 7 bits and byte2 the high 7; byte2 0x40 with byte1 0 gives 8192 - 8192 =
  // 0, the centre.
  return static_cast<int16_t>(((byte2 << 7) | byte1) - 8192);
}

uint16_t MIDIMsg::GetMetaValue() const { return static_cast<uint16_t>(byte2 + 256 * byte3); }

uint32_t MIDIMsg::GetTempo() const {
  return (static_cast<uint32_t>(byte2) << 16) | (static_cast<uint32_t>(byte3) << 8) | byte4;
}

uint32_t MIDIMsg::GetTempo32() const {
  uint32_t t = GetTempo();
  if (t == 0) t = 1;
  // 1.92e9 is 60,000,000 microseconds per minute times 32, so a tempo of 500000 gives 3840, which
  // is 120 * 32; a tempo of 0 is taken as 1.
  return static_cast<uint32_t>(1.92e9 / t + 0.5);
}

double MIDIMsg::GetPan() const {
  // 127 is read as 128 so that the top value reaches exactly +1.0; 64 gives 0.0 and 0 gives -1.0.
  int v = byte2 == 127 ? 128 : byte2;
  return (v - 64) / 64.0;
}

namespace {
inline void SetShort(MIDIMsg& m, int status, uint8_t b1, uint8_t b2) {
  m.Clear();
  m.status = static_cast<uint8_t>(status);
  m.byte1 = b1;
  m.byte2 = b2;
}
}  // namespace

void MIDIMsg::SetNoteOn(uint8_t channel, uint8_t note, uint8_t velocity) {
  SetShort(*this, 0x90 | channel, note, velocity);
}
void MIDIMsg::SetNoteOff(uint8_t channel, uint8_t note, uint8_t velocity) {
  SetShort(*this, 0x80 | channel, note, velocity);
}
void MIDIMsg::SetPolyPressure(uint8_t channel, uint8_t note, uint8_t pressure) {
  SetShort(*this, 0xA0 | channel, note, pressure);
}
void MIDIMsg::SetControlChange(uint8_t channel, uint8_t controller, uint8_t value) {
  SetShort(*this, 0xB0 | channel, controller, value);
}
void MIDIMsg::SetLocal(uint8_t channel, uint8_t value) { SetShort(*this, 0xB0 | channel, 122, value); }
void MIDIMsg::SetProgramChange(uint8_t channel, uint8_t program) {
  SetShort(*this, 0xC0 | channel, program, 0);
}
void MIDIMsg::SetChannelPressure(uint8_t channel, uint8_t pressure) {
  SetShort(*this, 0xD0 | channel, pressure, 0);
}
void MIDIMsg::SetPitchBend(uint8_t channel, int16_t value) {
  // Value 0 gives u = 8192, which is stored as low byte 0 and high byte 64; -8192 gives 0 and 0.
  int u = value + 8192;
  SetShort(*this, 0xE0 | channel, static_cast<uint8_t>(u & 0x7F), static_cast<uint8_t>((u >> 7) & 0x7F));
}
void MIDIMsg::SetPitchBend(uint8_t channel, uint8_t low, uint8_t high) {
  SetShort(*this, 0xE0 | channel, low, high);
}
void MIDIMsg::SetSystemMessage(uint8_t s) { SetShort(*this, s, 0, 0); }
void MIDIMsg::SetMTC(uint8_t field, uint8_t value) {
  SetShort(*this, 0xF1, static_cast<uint8_t>(value | (field << 4)), 0);
}
void MIDIMsg::SetSongPosition(int16_t position) {
  SetShort(*this, 0xF2, static_cast<uint8_t>(position & 0x7F), static_cast<uint8_t>((position >> 7) & 0x7F));
}
void MIDIMsg::SetSongSelect(uint8_t song) { SetShort(*this, 0xF3, song, 0); }
void MIDIMsg::SetTuneRequest() { SetShort(*this, 0xF6, 0, 0); }
void MIDIMsg::SetMetaEvent(uint8_t type, uint8_t a, uint8_t b) {
  // In a meta message byte1 holds the type and byte2, byte3 hold the first data bytes; SetShort
  // has left length at 0.
  SetShort(*this, 0xFF, type, a);
  byte3 = b;
}
void MIDIMsg::SetMetaEvent(uint8_t type, uint16_t value) {
  SetMetaEvent(type, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8));
}
void MIDIMsg::SetMetaEvent(uint16_t value, uint8_t type) {
  SetMetaEvent(type, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8));
}
void MIDIMsg::SetEndOfTrack() { SetMetaEvent(META_END_OF_TRACK, uint8_t(0), uint8_t(0)); }
void MIDIMsg::SetTempo(uint32_t t) {
  // The 24-bit tempo is stored high byte first in byte2, byte3 and byte4, the order GetTempo reads
  // it back in.
  SetMetaEvent(META_TEMPO, static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 8));
  byte4 = static_cast<uint8_t>(t & 0xFF);
}
void MIDIMsg::SetTempo32(uint32_t bpm32) {
  if (bpm32 == 0) bpm32 = 1;  // keeps the quotient finite
  SetTempo(static_cast<uint32_t>(1.92e9 / bpm32 + 0.5));
}
void MIDIMsg::SetTimeSig(uint8_t numerator, uint8_t power, uint8_t clocks_per_click,
                         uint8_t per_quarter_32nds) {
  // byte3 holds the denominator itself, 1 << power (power 3 gives 8), while byte4 keeps the power.
  SetMetaEvent(META_TIMESIG, numerator, static_cast<uint8_t>((1u << (power & 31)) & 0xFF));
  byte4 = power;
  byte5 = clocks_per_click;
  byte6 = per_quarter_32nds;
}
void MIDIMsg::SetKeySig(int8_t sharp_flats, uint8_t minor) {
  SetMetaEvent(META_KEYSIG, static_cast<uint8_t>(sharp_flats), minor);
}
void MIDIMsg::SetBeatMarker() {
  Clear();
  service = SERVICE_BEAT_MARKER;
}
void MIDIMsg::SetUserAppMarker() {
  Clear();
  service = SERVICE_USERAPP_MARKER;
}

void MIDIMsg::SetPan(uint8_t channel, double pan) {
  if (std::isnan(pan)) pan = 0.0;
  if (pan < -1.0) pan = -1.0;
  if (pan > 1.0) pan = 1.0;
  double x = (pan + 1.0) * 8192.0;
  long c = x >= 0 ? static_cast<long>(x + 0.5) : static_cast<long>(x - 0.5);
  if (c > 16383) c = 16383;
  // The 14-bit value divided by 128 gives the 7-bit controller value: pan 0 gives 8192 / 128 = 64;
  // pan +1 gives 16384, clamped to 16383, then 127; pan -1 gives 0.
  long value = c / 128;
  SetControlChange(channel, 10, static_cast<uint8_t>(value & 0xFF));
}

void MIDIMsg::SetMetaValue(uint16_t value) {
  byte2 = static_cast<uint8_t>(value & 0xFF);
  byte3 = static_cast<uint8_t>(value >> 8);
}

void MIDIMsg::SetBenderValue(int16_t value) {
  uint16_t u = static_cast<uint16_t>(value + 8192);
  byte1 = static_cast<uint8_t>(u & 0x7F);
  byte2 = static_cast<uint8_t>((u >> 7) & 0x7F);
}

char* MIDIMsg::MsgToText(char* out) const {
  TextOut t(out);
  if (service != 0) {
    // Services outside 1..4 print the last entry, the same one that service 4 selects.
    int i = (service >= 1 && service <= 4) ? service : 4;
    t.Add("%s  ", kServiceNames[i]);
    return out;
  }
  if (status == 0xFF) {
    t.Add("%s ", kSystemNames[15]);
    t.Add("Type %02X  ", byte1);
    // For a meta event GetLength returns the length field, so as many data bytes from byte2 on are
    // printed as that field says, up to five.
    int n = GetLength();
    if (n > 0) t.Add("Data %02X  ", byte2);
    if (n > 1) t.Add("%02X  ", byte3);
    if (n > 2) t.Add("%02X  ", byte4);
    if (n > 3) t.Add("%02X  ", byte5);
    if (n > 4) t.Add("%02X  ", byte6);
    return out;
  }
  if (status == 0xF0 || status == 0xF7) {
    t.Add("%s  ", kSystemNames[status & 0x0F]);
    return out;
  }
  if (IsChannelModeMsg()) {
    t.Add("Ch %2d  All Notes Off  Type %3d  Mode %3d ", (status & 0x0F) + 1, byte1, byte2);
    return out;
  }
  t.Add("Ch %2d  ", (status & 0x0F) + 1);
  t.Add("%s  ", kChannelNames[status >> 4]);
  if (status < 0x80 || status >= 0xF0) return out;
  switch (status & 0xF0) {
    case 0xB0:
      t.Add("Ctrl %3d  Val  %3d  ", byte1, byte2);
      break;
    case 0xD0:
      t.Add("Pres %3d  ", byte1);
      break;
    case 0xE0:
      t.Add("Val %5d  ", GetBenderValue());
      break;
    case 0xC0:
      t.Add("PG   %3d  ", byte1);
      break;
    case 0x90:
      // A note-on with velocity 0 is marked because it acts as a note-off, as CompareTimed also
      // treats it.
      if (byte2 == 0)
        t.Add("Note %3d  Vel  %3d    (Note off)  ", byte1, 0);
      else
        t.Add("Note %3d  Vel  %3d  ", byte1, byte2);
      break;
    case 0xA0:
      t.Add("Note %3d  Pres %3d  ", byte1, byte2);
      break;
    case 0x80:
      t.Add("Note %3d  Vel  %3d  ", byte1, byte2);
      break;
  }
  return out;
}

bool MIDIMsg::operator==(const MIDIMsg& m) const {
  if (service != m.service) return false;
  // Service messages compare by service alone and ignore their bytes; time is compared only by the
  // timed types' own operators.
  if (service != 0) return true;
  return status == m.status && byte1 == m.byte1 && byte2 == m.byte2 && byte3 == m.byte3 &&
         byte4 == m.byte4 && byte5 == m.byte5 && byte6 == m.byte6 && length == m.length;
}

// ---- MIDISystemExclusive ----

void MIDISystemExclusive::Allocate(int32_t cap) {
  if (cap < 0) cap = 0;
  // Up to kInlineBytes the object's own array is used with owns_buffer false, so the destructor
  // never deletes it, and a copy points at its own array rather than at the source's.
  if (cap <= kInlineBytes) {
    buf = inline_bytes;
    owns_buffer = false;
    capacity = cap;
    return;
  }
  buf = new (std::nothrow) uint8_t[cap];
  owns_buffer = buf != nullptr;
  // On failure capacity is 0, so PutByte and PutBytes write nothing.
  capacity = buf ? cap : 0;
}

MIDISystemExclusive::MIDISystemExclusive(int32_t cap)
    : buf(nullptr), capacity(0), length(0), checksum(0), owns_buffer(true) {
  Allocate(cap);
}

MIDISystemExclusive::MIDISystemExclusive(const MIDISystemExclusive& e)
    : buf(nullptr), capacity(0), length(0), checksum(e.checksum), owns_buffer(true) {
  Allocate(e.capacity);
  // The length is capped at the new capacity, so a failed allocation gives an empty copy, which
  // PayloadCopied reports.
  length = e.length <= capacity ? e.length : capacity;
  if (length > 0) std::memcpy(buf, e.buf, static_cast<size_t>(length));
}

MIDISystemExclusive& MIDISystemExclusive::operator=(const MIDISystemExclusive& e) {
  if (this == &e) return *this;
  // The old buffer is released first; if the new allocation fails, the object is left empty
  // instead of keeping the old data.
  if (owns_buffer) delete[] buf;
  buf = nullptr;
  length = 0;
  Allocate(e.capacity);
  length = e.length <= capacity ? e.length : capacity;
  if (length > 0) std::memcpy(buf, e.buf, static_cast<size_t>(length));
  checksum = e.checksum;
  return *this;
}

MIDISystemExclusive::~MIDISystemExclusive() {
  if (owns_buffer) delete[] buf;
}

void MIDISystemExclusive::PutBytes(const uint8_t* data, int32_t n) {
  if (n <= 0) return;
  int32_t room = capacity - length;
  // Bytes beyond the capacity are dropped: with capacity 10, length 8 and n 5, only 2 bytes are
  // copied.
  if (n > room) n = room;
  if (n <= 0) return;
  std::memcpy(buf + length, data, static_cast<size_t>(n));
  length += n;
}

bool MIDISystemExclusive::operator==(const MIDISystemExclusive& e) const {
  if (length != e.length) return false;
  // Only the bytes in use are compared; capacity and checksum are not.
  return length == 0 || std::memcmp(buf, e.buf, static_cast<size_t>(length)) == 0;
}

// ---- MIDIDataMsg ----

namespace {
MIDISystemExclusive* DeepCopy(const MIDISystemExclusive* e) {
  // The copy is a new heap object with in_pool false even when e lives in a pool; the result is
  // null for null input or when memory runs out.
  return e ? new (std::nothrow) MIDISystemExclusive(*e) : nullptr;
}
}  // namespace

MIDIDataMsg::MIDIDataMsg(const MIDIMsg& m, const MIDISystemExclusive* e) : MIDIMsg(m), payload(DeepCopy(e)) {}

MIDIDataMsg::MIDIDataMsg(const MIDIDataMsg& m) : MIDIMsg(m), payload(DeepCopy(m.payload)) {}

MIDIDataMsg& MIDIDataMsg::operator=(const MIDIMsg& m) {
  ClearPayload();
  MIDIMsg::operator=(m);
  return *this;
}

MIDIDataMsg& MIDIDataMsg::operator=(const MIDIDataMsg& m) {
  if (!payload && !m.payload) {  // the common case of short messages
    MIDIMsg::operator=(m);
    return *this;
  }
  // The copy is made before the old payload goes, so self-assignment keeps it.
  MIDISystemExclusive* copy = DeepCopy(m.payload);
  MIDIMsg::operator=(m);
  Dispose(payload);
  // If DeepCopy failed, the message ends with no payload.
  payload = copy;
  return *this;
}

void MIDIDataMsg::SetNoOp() {
  ClearPayload();
  MIDIMsg::Clear();
  service = SERVICE_NO_OPERATION;
}

void MIDIDataMsg::Dispose(MIDISystemExclusive* e) {
  if (!e) return;
  // A pooled payload has its destructor run, which frees any heap buffer it owns, but its own
  // memory is not deleted.
  if (e->in_pool) {
    e->~MIDISystemExclusive();  // the pool keeps the memory
    return;
  }
  delete e;
}

void MIDIDataMsg::ReleasePayload() {
  Dispose(payload);
  payload = nullptr;
}

void MIDIDataMsg::CopyPayload(const MIDISystemExclusive* e) {
  MIDISystemExclusive* copy = DeepCopy(e);
  Dispose(payload);
  payload = copy;
}

bool MIDIDataMsg::TakePayload(MIDISystemExclusive** taken) {
  if (!taken) return false;
  *taken = nullptr;
  // A pooled payload cannot be handed out to be deleted, so it is first swapped for a heap copy
  // and the pooled one is ended in place.
  if (payload && payload->in_pool) {
    MIDISystemExclusive* copy = DeepCopy(payload);
    if (!copy) return false;
    Dispose(payload);
    payload = copy;
  }
  *taken = payload;
  payload = nullptr;
  return true;
}

bool MIDIDataMsg::operator==(const MIDIDataMsg& m) const {
  // A payload on one side only makes the messages unequal; two payloads compare by their bytes in
  // use.
  if ((payload == nullptr) != (m.payload == nullptr)) return false;
  if (payload && !(*payload == *m.payload)) return false;
  return MIDIMsg::operator==(m);
}

// ---- ordering ----

namespace {
template <class T>
int CompareTimed(const T& a, const T& b) {
  bool a_noop = a.service == SERVICE_NO_OPERATION;
  bool b_noop = b.service == SERVICE_NO_OPERATION;
  // No-operation events sort after every other event and tie with each other.
  if (a_noop) return b_noop ? 0 : 1;
  if (b_noop) return 2;
  if (a.time > b.time) return 1;
  if (a.time < b.time) return 2;
  // At equal times, events with different byte1 values get no order.
  if (a.byte1 != b.byte1) return 0;
  bool b_off = b.status == 0x80 || (b.status == 0x90 && b.byte2 == 0);
  // Statuses are compared whole, so only the first channel's 0x80 and 0x90 take part; a 0x90
  // event, velocity 0 included, sorts before an off of the same byte1.
  if (a.status == 0x90 && b_off) return 2;
  if (b.status != 0x90) return 0;
  // At time 100 with byte1 60, an a that is a note-on with velocity 0 against a b that is a
  // note-on with velocity 64 gives 1, so the off sorts after the on; an a with status 0x80 also
  // gives 1.
  if (a.status == 0x90) return a.byte2 == 0 ? 1 : 0;
  if (a.status == 0x80) return 1;
  return 0;
}
}  // namespace

int CompareEvents(const MIDITimedDataMsg& a, const MIDITimedDataMsg& b) { return CompareTimed(a, b); }
int CompareEvents(const MIDITimedMsg& a, const MIDITimedMsg& b) { return CompareTimed(a, b); }

}  // namespace tonvera
