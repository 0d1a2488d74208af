/*
 * Reads a Standard MIDI File from a byte stream and hands each event to a handler. MIDIFileRead
 * pulls bytes through ReadCharacter, which counts down bytes_left_in_chunk. Parse reads the header
 * chunk, then one track chunk per declared track, and ReadTrack decodes delta times, running
 * status, and channel, system exclusive and meta events. Channel and meta data reach typed
 * callbacks through the handler's DispatchChanMessage and DispatchMetaEvent. Each error calls
 * Error, which sets abort, and a handler returning false sets it too; every loop checks abort and
 * stops. MIDIFileReadMultiTrack is such a handler: OnStartTrack and OnEndTrack select the track
 * that Store fills.
 */
#include "midi/midi_file_read.h"

#include <cstring>
#include <new>

namespace tonvera {

namespace {
// Compared with the value Read32Bit builds from the next four bytes, first byte most significant.
constexpr uint32_t kMThd = 0x4D546864;  // "MThd"
constexpr uint32_t kMTrk = 0x4D54726B;  // "MTrk"
}  // namespace

// ---- MIDIFileReadStreamFile ----

MIDIFileReadStreamFile::MIDIFileReadStreamFile(const char* path) : stream(path ? std::fopen(path, "rb") : nullptr) {}

MIDIFileReadStreamFile::~MIDIFileReadStreamFile() {
  if (stream) std::fclose(stream);
}

void MIDIFileReadStreamFile::Rewind() {
  if (stream) std::rewind(stream);
}

int MIDIFileReadStreamFile::ReadChar() {
  if (!stream) return -1;
  // One reader per stream: the unlocked form keeps byte-wise reading fast.
  int c = getc_unlocked(stream);
  // End of file and a read error both give -1, which ReadCharacter turns into a single stream
  // error.
  return c == EOF ? -1 : c;
}

// ---- MIDIFileEvents defaults ----

void MIDIFileEvents::OnChannelModeMsg(const MIDITimedMsg&) {}
void MIDIFileEvents::OnNoteOn(const MIDITimedMsg&) {}
void MIDIFileEvents::OnNoteOff(const MIDITimedMsg&) {}
void MIDIFileEvents::OnPolyPressure(const MIDITimedMsg&) {}
void MIDIFileEvents::OnPitchBend(const MIDITimedMsg&) {}
void MIDIFileEvents::OnProgramChange(const MIDITimedMsg&) {}
void MIDIFileEvents::OnChannelPressure(const MIDITimedMsg&) {}
void MIDIFileEvents::OnControlChange(const MIDITimedMsg&) {}
// The meta and system exclusive defaults return true, so an event that a handler does not override
// never stops the read.
bool MIDIFileEvents::OnMetaMisc(uint32_t, int32_t, int32_t, const uint8_t*) { return true; }
bool MIDIFileEvents::OnTimeSig(uint32_t, int32_t, int32_t, int32_t, int32_t) { return true; }
bool MIDIFileEvents::OnTempo(uint32_t, int32_t, int32_t, int32_t) { return true; }
bool MIDIFileEvents::OnKeySig(uint32_t, int32_t, int32_t) { return true; }
bool MIDIFileEvents::OnSequencerSpecific(uint32_t, int32_t, const uint8_t*) { return true; }
bool MIDIFileEvents::OnText(uint32_t, int32_t, int32_t, const char*) { return true; }
bool MIDIFileEvents::OnEndOfTrack(uint32_t) { return true; }
bool MIDIFileEvents::OnSysEx(uint32_t, int32_t, int32_t, const uint8_t*) { return true; }
void MIDIFileEvents::OnError(const char*) {}
void MIDIFileEvents::OnStartTrack(int32_t) {}
void MIDIFileEvents::OnEndTrack(int32_t) {}
void MIDIFileEvents::OnHeader(int32_t, int32_t, int32_t) {}
void MIDIFileEvents::OnUpdateTime(uint32_t) {}
void MIDIFileEvents::SortAllTracks() {}

bool MIDIFileEvents::DispatchMetaEvent(uint32_t time, int32_t type, int32_t length, uint8_t* data) {
  if (type >= 1 && type <= 15) {
    // This write is in bounds because MsgAdd grows the buffer before msg_length reaches its last
    // slot. The zero lets OnText read the text as a C string.
    data[length] = 0;
    return OnText(time, type, length, reinterpret_cast<const char*>(data));
  }
  switch (type) {
    case META_END_OF_TRACK:
      return OnEndOfTrack(time);
    // The fixed-size events read their first bytes straight from the buffer; ReadMessageData makes
    // sure that the first four bytes are always defined.
    case META_TEMPO:
      return OnTempo(time, data[0], data[1], data[2]);
    case META_TIMESIG:
      return OnTimeSig(time, data[0], data[1], data[2], data[3]);
    case META_KEYSIG:
      // The key byte is signed; for example 0xFD becomes -3.
      return OnKeySig(time, static_cast<int8_t>(data[0]), data[1]);
    case META_SEQUENCER_SPECIFIC:
      return OnSequencerSpecific(time, length, data);
    default:
      return OnMetaMisc(time, type, length, data);
  }
}

bool MIDIFileEvents::DispatchChanMessage(const MIDITimedMsg& msg) {
  switch (msg.status & 0xF0) {
    case 0x80:
      OnNoteOff(msg);
      break;
    case 0x90:
      OnNoteOn(msg);
      break;
    case 0xA0:
      OnPolyPressure(msg);
      break;
    case 0xB0:
      if (msg.byte1 > 123)
        OnChannelModeMsg(msg);
      else
        OnControlChange(msg);
      break;
    case 0xC0:
      OnProgramChange(msg);
      break;
    case 0xD0:
      OnChannelPressure(msg);
      break;
    case 0xE0:
      OnPitchBend(msg);
      break;
  }
  // A status outside 0x80..0xEF reaches no callback and still returns true.
  return true;
}

// ---- MIDIFileRead ----

MIDIFileRead::MIDIFileRead(MIDIFileReadStream* s, MIDIFileEvents* h, int32_t buffer_size)
    : cur_time(0), allow_scan_for_MThd(true), bytes_left_in_chunk(0), cur_track(0), abort(false),
      msg_buffer(nullptr), msg_buffer_size(0), msg_length(0), running_status_used(false), format(0), ntrks(0),
      division(0), stream(s), handler(h), out_of_memory(false) {
  // The meta dispatch needs at least four bytes (a time signature) and room for a zero.
  if (buffer_size < 8) buffer_size = 8;
  // The buffer starts zeroed. If the allocation is refused, msg_buffer stays null and its size
  // stays 0, and ReadMessageData reports this at the first system exclusive or meta event.
  msg_buffer = new (std::nothrow) uint8_t[buffer_size]();
  if (msg_buffer) msg_buffer_size = buffer_size;
}

MIDIFileRead::~MIDIFileRead() { delete[] msg_buffer; }

// Callers check abort after their reads instead of checking the values they get back.
void MIDIFileRead::Error(const char* text) {
  if (handler) handler->OnError(text);
  abort = true;
}

// Rewinds the stream so that Parse and ReadHeaderOnly each start at the first byte. Format, ntrks
// and division keep their old values until a header overwrites them.
void MIDIFileRead::Reset() {
  cur_time = 0;
  bytes_left_in_chunk = 0;
  msg_length = 0;
  cur_track = 0;
  abort = false;
  out_of_memory = false;
  running_status_used = false;
  allow_scan_for_MThd = true;
  if (stream) stream->Rewind();
}

int32_t MIDIFileRead::ReadHeaderOnly() {
  Reset();
  return ReadHeader();
}

int MIDIFileRead::ReadCharacter() {
  int c = stream ? stream->ReadChar() : -1;
  if (c < 0) {
    // One message for a failing stream, however many reads follow it.
    if (!abort) Error("Unexpected Stream Error");
    return -1;
  }
  // A chunk length above 2^31 reads as negative; counting down wraps in 32 bits
  // rather than overflowing, and the end of the stream ends the read.
  bytes_left_in_chunk = static_cast<int32_t>(static_cast<uint32_t>(bytes_left_in_chunk) - 1u);
  return c;
}

// Big-endian: the bytes 0x01 0xE0 give 480. After a failed read c is -1, and -1 & 0xFF gives 0xFF,
// so callers must check abort rather than trust the value.
uint32_t MIDIFileRead::Read16Bit() {
  int c1 = ReadCharacter();
  int c2 = ReadCharacter();
  return (static_cast<uint32_t>(c1 & 0xFF) << 8) | static_cast<uint32_t>(c2 & 0xFF);
}

// Most significant byte first; a failed read puts 0xFF into its byte, as in Read16Bit.
uint32_t MIDIFileRead::Read32Bit() {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint32_t>(ReadCharacter() & 0xFF);
  return v;
}

// Example: 0x81 0x48 gives (0x01 << 7) | 0x48 = 200. A first byte below 0x80 is the whole value.
uint32_t MIDIFileRead::ReadVariableNum() {
  int c = ReadCharacter();
  if (c < 0) return 0;
  uint32_t value = static_cast<uint32_t>(c);
  if (c & 0x80) {
    value &= 0x7F;
    do {
      c = ReadCharacter();
      if (c < 0) break;
      value = (value << 7) | static_cast<uint32_t>(c & 0x7F);
    } while (c & 0x80);
  }
  return value;
}

// Reads four bytes. When they are not the id and scanning is allowed, it shifts in one byte at a
// time, so an id after any amount of leading junk is still found.
bool MIDIFileRead::ScanForChunk(uint32_t id, bool allow_scan) {
  uint32_t number = Read32Bit();
  if (abort) return false;  // the stream error has been reported
  if (number == id) return true;
  if (allow_scan) {
    int c;
    do {
      c = ReadCharacter();
      // At the end of the stream, only the stream error is reported, not the chunk error.
      if (abort) return false;
      number = (number << 8) | static_cast<uint32_t>(c & 0xFF);
      if (number == id) return true;
    } while (c != -1);
  }
  Error("Error looking for chunk type");
  return false;
}

int32_t MIDIFileRead::ReadHeader() {
  if (!ScanForChunk(kMThd, allow_scan_for_MThd) || abort) return 0;
  // Reading the length field counted down the old value; the assignment then starts the count for
  // this chunk. A length of 6 reaches 0 after the three fields below, and a length of 8 leaves 2
  // bytes to skip.
  bytes_left_in_chunk = static_cast<int32_t>(Read32Bit());
  int32_t f = static_cast<int32_t>(Read16Bit());
  int32_t n = static_cast<int32_t>(Read16Bit());
  int32_t d = static_cast<int32_t>(Read16Bit());
  if (abort) return 0;
  // A format 0 file that declares two or more tracks is reported to the handler and stored as
  // format 1.
  if (f == 0 && n >= 2) f = 1;
  format = f;
  ntrks = n;
  division = d;
  if (handler) handler->OnHeader(f, n, d);
  // Skip the rest of the header chunk (a length below 6 reads to the end and fails).
  while (bytes_left_in_chunk != 0 && !abort) ReadCharacter();
  if (abort) return 0;
  return n;
}

bool MIDIFileRead::Parse() {
  Reset();
  int32_t n = ReadHeader();
  // A failed header also returns 0 here, so the handler then receives a second error, "No Tracks".
  if (n <= 0) {
    Error("No Tracks");
    return false;
  }
  for (cur_track = 0; cur_track < n; ++cur_track) {
    ReadTrack();
    if (abort) return false;
  }
  return true;
}

bool MIDIFileRead::MsgAdd(int c) {
  // Example: an 8-byte buffer that holds 7 bytes grows to 16 before the eighth byte is stored, so
  // a slot for the terminating zero always remains. The size stops at INT32_MAX.
  if (msg_length >= msg_buffer_size - 1) {
    // The buffer doubles as a long payload arrives (never more than was read),
    // keeping room for a terminating zero.
    int64_t grown = int64_t{msg_buffer_size} * 2;
    if (grown > INT32_MAX) grown = INT32_MAX;
    if (grown <= msg_buffer_size) return false;  // a length no chunk holds
    uint8_t* bigger = new (std::nothrow) uint8_t[static_cast<size_t>(grown)];
    if (!bigger) {
      // Only the flag is set here; ReadMessageData reports the error and aborts.
      out_of_memory = true;
      return false;
    }
    std::memcpy(bigger, msg_buffer, static_cast<size_t>(msg_length));
    delete[] msg_buffer;
    msg_buffer = bigger;
    msg_buffer_size = static_cast<int32_t>(grown);
  }
  msg_buffer[msg_length++] = static_cast<uint8_t>(c);
  return true;
}

bool MIDIFileRead::ReadMessageData(uint32_t length) {
  if (!msg_buffer) {  // its memory was refused when the reader was made
    out_of_memory = true;
    Error("Out of memory");
    return false;
  }
  // Checked before any byte is read, so a wrong length is never read from the bytes of whatever
  // follows the chunk.
  if (length > static_cast<uint32_t>(bytes_left_in_chunk)) {
    Error("Variable length incorrect");
    return false;
  }
  MsgClear();
  for (uint32_t i = 0; i < length && !abort; ++i) {
    int c = ReadCharacter();
    // The failed read has already set abort, so the return below gives false.
    if (c < 0) break;
    if (!MsgAdd(c)) {
      Error("Out of memory");
      return false;
    }
  }
  // A tempo, time or key signature shorter than its fixed size reads 0 for
  // its missing values, never bytes left from an earlier event.
  for (int32_t i = msg_length; i < 4 && i < msg_buffer_size; ++i) msg_buffer[i] = 0;
  return !abort;
}

// When this returns false, because of the status check or the handler, ReadTrack sets abort
// without calling Error, so OnError is not told.
bool MIDIFileRead::DeliverChanMessage(uint8_t status, uint8_t byte1, uint8_t byte2) {
  if (status < 0x80 || status >= 0xF0) return false;
  MIDITimedMsg msg;
  msg.status = status;
  msg.byte1 = byte1;
  msg.byte2 = byte2;
  msg.time = cur_time;
  return handler ? handler->DispatchChanMessage(msg) : true;
}

// Reads one track chunk: for each event, a delta time, then a status byte or a data byte that runs
// on the last channel status, then the event's data. The loop ends when the chunk's count reaches
// 0 or the read aborts. Once OnStartTrack has been called, OnEndTrack follows even after an abort.
void MIDIFileRead::ReadTrack() {
  // No scanning here: anything other than a track id where a track should start is an error.
  if (!ScanForChunk(kMTrk, false)) return;
  bytes_left_in_chunk = static_cast<int32_t>(Read32Bit());
  if (abort) return;
  cur_time = 0;
  if (handler) handler->OnStartTrack(cur_track);
  int running_status = 0;  // never carried over from another track

  while (bytes_left_in_chunk != 0 && !abort) {
    uint32_t delta = ReadVariableNum();
    if (abort) break;
    // A track longer than the 32-bit clock would wrap its times around and
    // store its later events out of order.
    if (delta > 0xFFFFFFFFu - cur_time) {
      // Example: at cur_time 0xFFFFFFF0, a delta of 0x20 exceeds the 0x0F that is left, so the
      // track ends here.
      Error("Variable length incorrect");
      break;
    }
    // The handler receives the delta, not the absolute time.
    if (handler) handler->OnUpdateTime(delta);
    cur_time += delta;

    int c = ReadCharacter();
    if (c < 0) break;
    bool c_is_data = false;
    // Every status byte replaces the running status, including 0xF0, 0xF7 and 0xFF; that is why a
    // data byte that follows one of them fails below.
    if (c >= 0x80) {
      running_status = c;
    } else {
      // A data byte needs a channel status to run on; after a meta or system
      // exclusive event (or at the start of a track) there is none.
      if (running_status < 0x80 || running_status >= 0xF0) {
        Error("Unexpected Running Status");
        Error("Unexpected status byte");
        break;
      }
      running_status_used = true;
      c_is_data = true;
    }

    // Example: 0x93 gives kind 9, a note-on that needs two data bytes; 0xC5 gives kind C, which
    // needs one.
    int kind = running_status >> 4;
    int needed = 0;
    if (kind == 0x8 || kind == 0x9 || kind == 0xA || kind == 0xB || kind == 0xE)
      needed = 2;
    else if (kind == 0xC || kind == 0xD)
      needed = 1;

    if (needed > 0) {
      // Under running status, the byte already read is the first data byte. For example, after
      // 0x90 0x3C 0x64, the bytes 0x40 0x00 form a second note-on, for key 0x40.
      int b1 = c_is_data ? c : ReadCharacter();
      if (abort) break;
      int b2 = needed == 2 ? ReadCharacter() : 0;
      if (abort) break;
      // A status byte inside the data ends the track, so it is never taken as a value.
      if (b1 >= 0x80 || b2 >= 0x80) {
        Error("Unexpected status byte");
        break;
      }
      if (!DeliverChanMessage(static_cast<uint8_t>(running_status), static_cast<uint8_t>(b1),
                              static_cast<uint8_t>(b2)))
        abort = true;
    } else if (running_status == 0xF0 || running_status == 0xF7) {
      // The variable-length size follows the status, and the bytes collected in msg_buffer are
      // handed over with their actual count.
      uint32_t length = ReadVariableNum();
      if (abort || !ReadMessageData(length)) break;
      if (handler && !handler->OnSysEx(cur_time, running_status, msg_length, msg_buffer)) abort = true;
    } else if (running_status == 0xFF) {
      // The meta layout is a type byte, then a variable-length size, then the data.
      int type = ReadCharacter();
      if (abort) break;
      uint32_t length = ReadVariableNum();
      if (abort || !ReadMessageData(length)) break;
      if (handler && !handler->DispatchMetaEvent(cur_time, type, msg_length, msg_buffer)) abort = true;
    } else {
      // The other system statuses are not allowed in a track; Error sets abort, which ends the
      // loop.
      Error("Unexpected status byte");
    }
  }
  if (handler) handler->OnEndTrack(cur_track);
}

// ---- MIDIFileReadMultiTrack ----

MIDIFileReadMultiTrack::MIDIFileReadMultiTrack(MIDIMultiTrack* mt)
    : multitrack(mt), cur_track(-1), format(0), ntrks(0), division(0), out_of_memory(false) {}

// Null between OnEndTrack and the next OnStartTrack (cur_track is -1), and for a file with more
// tracks than the multitrack has. Store then returns false, which stops the read without setting
// out_of_memory.
MIDIEventTrack* MIDIFileReadMultiTrack::CurrentTrack() {
  if (!multitrack || cur_track < 0 || cur_track >= multitrack->num_tracks) return nullptr;
  return multitrack->tracks[cur_track];
}

bool MIDIFileReadMultiTrack::Store(const MIDITimedMsg& msg, const MIDISystemExclusive* payload) {
  MIDIEventTrack* track = CurrentTrack();
  if (!track) return false;
  // A track refuses an event only when its memory, or its room for events, runs out.
  if (!track->PutEventWithPayload(msg, payload)) {
    // Marked as out of memory so the caller can tell this refusal apart from a missing track.
    out_of_memory = true;
    return false;
  }
  return true;
}

bool MIDIFileReadMultiTrack::DispatchChanMessage(const MIDITimedMsg& msg) { return Store(msg, nullptr); }

bool MIDIFileReadMultiTrack::OnEndOfTrack(uint32_t time) {
  MIDITimedMsg m;
  m.status = 0xFF;
  m.byte1 = META_END_OF_TRACK;
  m.time = time;
  return Store(m, nullptr);
}

bool MIDIFileReadMultiTrack::OnTempo(uint32_t time, int32_t a, int32_t b, int32_t c) {
  MIDITimedMsg m;
  m.SetMetaEvent(META_TEMPO, static_cast<uint8_t>(a), static_cast<uint8_t>(b));
  m.byte4 = static_cast<uint8_t>(c);
  m.length = 3;
  m.time = time;
  return Store(m, nullptr);
}

bool MIDIFileReadMultiTrack::OnTimeSig(uint32_t time, int32_t numerator, int32_t power, int32_t clocks,
                                       int32_t per_quarter_32nds) {
  MIDITimedMsg m;
  m.SetTimeSig(static_cast<uint8_t>(numerator), static_cast<uint8_t>(power), static_cast<uint8_t>(clocks),
               static_cast<uint8_t>(per_quarter_32nds));
  m.length = 5;
  m.time = time;
  return Store(m, nullptr);
}

bool MIDIFileReadMultiTrack::OnKeySig(uint32_t time, int32_t sharp_flats, int32_t minor) {
  MIDITimedMsg m;
  m.SetKeySig(static_cast<int8_t>(sharp_flats), static_cast<uint8_t>(minor));
  m.length = 2;
  m.time = time;
  return Store(m, nullptr);
}

// The text is copied by its length into a payload. A payload that came out shorter than asked for
// is not stored; RefusePayload gives the result instead.
bool MIDIFileReadMultiTrack::OnText(uint32_t time, int32_t type, int32_t length, const char* text) {
  MIDITimedMsg m;
  m.status = 0xFF;
  m.byte1 = static_cast<uint8_t>(type);
  m.time = time;
  MIDISystemExclusive payload(length);
  payload.PutBytes(reinterpret_cast<const uint8_t*>(text), length);
  if (payload.length != length) return RefusePayload();
  return Store(m, &payload);
}

bool MIDIFileReadMultiTrack::OnSequencerSpecific(uint32_t time, int32_t length, const uint8_t* data) {
  // The cast only lets the data share OnText's path; the bytes are copied by length and are never
  // read as a C string.
  return OnText(time, META_SEQUENCER_SPECIFIC, length, reinterpret_cast<const char*>(data));
}

bool MIDIFileReadMultiTrack::OnMetaMisc(uint32_t time, int32_t type, int32_t length, const uint8_t* data) {
  MIDITimedMsg m;
  m.status = 0xFF;
  m.byte1 = static_cast<uint8_t>(type);
  // A longer event keeps its length (saturated to the field) and its bytes in
  // a payload, so it can never be taken for a shorter one and is written whole.
  m.length = static_cast<uint8_t>(length > 255 ? 255 : length);
  m.time = time;
  // Example: a 3-byte event fills byte2..byte4 and needs no payload; a 6-byte event keeps all six
  // bytes in a payload.
  if (length <= 5) {
    uint8_t* bytes[5] = {&m.byte2, &m.byte3, &m.byte4, &m.byte5, &m.byte6};
    for (int32_t i = 0; i < length; ++i) *bytes[i] = data[i];
    return Store(m, nullptr);
  }
  MIDISystemExclusive payload(length);
  payload.PutBytes(data, length);
  if (payload.length != length) return RefusePayload();
  return Store(m, &payload);
}

bool MIDIFileReadMultiTrack::OnSysEx(uint32_t time, int32_t status, int32_t length, const uint8_t* data) {
  MIDITimedMsg m;
  m.SetSystemMessage(static_cast<uint8_t>(status));
  // Up to five bytes are also kept in the message itself; the whole data always goes into a
  // payload as well, even when it fits.
  int32_t n = length < 5 ? length : 5;
  uint8_t* bytes[5] = {&m.byte2, &m.byte3, &m.byte4, &m.byte5, &m.byte6};
  for (int32_t i = 0; i < n; ++i) *bytes[i] = data[i];
  m.length = static_cast<uint8_t>(n);
  m.time = time;
  MIDISystemExclusive payload(length);
  payload.PutBytes(data, length);
  if (payload.length != length) return RefusePayload();
  return Store(m, &payload);
}

void MIDIFileReadMultiTrack::OnError(const char*) {}

void MIDIFileReadMultiTrack::OnStartTrack(int32_t track) { cur_track = track; }

void MIDIFileReadMultiTrack::OnEndTrack(int32_t) { cur_track = -1; }

// The division becomes the multitrack's clocks per beat as soon as the header is read, even if a
// later track fails.
void MIDIFileReadMultiTrack::OnHeader(int32_t f, int32_t n, int32_t d) {
  format = f;
  ntrks = n;
  division = d;
  if (multitrack) multitrack->clocks_per_beat = d;
}

void MIDIFileReadMultiTrack::SortAllTracks() {
  if (multitrack) multitrack->SortTracks();
}

}  // namespace tonvera
