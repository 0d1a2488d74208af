/*
 * Writes Standard MIDI Files through three kinds of byte sink: a FILE handle, a file opened by
 * path, and the platform's file replacement that commits a finished file as a whole. MIDIFileWrite
 * turns the header, track chunks and events into bytes, and Count adds each event byte to
 * file_length and track_length. Bytes either go straight to the stream or gather in a buffer that
 * Flush hands over. Each track starts with a placeholder length, and RewriteTrackLength fills it
 * in afterwards. MIDIFileWriteMultiTrack::Write calls these in order: buffer, file header, then
 * each track's header, events, end of track and length, then a final flush.
 */
#include "midi/midi_file_write.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/core/file_io.h"

namespace tonvera {

// ---- streams ----

int MIDIFileWriteStream::WriteBytes(const uint8_t* data, size_t n) {
  // Stops at the first failed byte; the bytes before it have already been written.
  for (size_t i = 0; i < n; ++i) {
    if (WriteChar(data[i]) < 0) return -1;
  }
  return 0;
}

int MIDIFileWriteStreamFile::Seek(long offset, int origin) {
  if (!file) return -1;
  // Any nonzero result from fseek becomes -1, which matches the negative-on-failure rule of the
  // interface.
  return std::fseek(file, offset, origin) == 0 ? 0 : -1;
}

int MIDIFileWriteStreamFile::WriteChar(int c) {
  if (!file) return -1;
  // One writer per file: the unlocked form keeps byte-wise writing fast.
  return putc_unlocked(c, file) == EOF ? -1 : 0;
}

int MIDIFileWriteStreamFile::WriteBytes(const uint8_t* data, size_t n) {
  if (!file) return -1;
  // A short count from fwrite counts as failure, although part of the data may already be in the
  // file.
  return std::fwrite(data, 1, n, file) == n ? 0 : -1;
}

// A null path gives a null file, so every later Seek and write returns -1.
MIDIFileWriteStreamFileName::MIDIFileWriteStreamFileName(const char* path)
    : MIDIFileWriteStreamFile(path ? std::fopen(path, "wb") : nullptr) {}

MIDIFileWriteStreamFileName::~MIDIFileWriteStreamFileName() {
  if (file) std::fclose(file);
}

struct MIDIFileWriteStreamReplacement::Replacement {
  platform::FileReplacement file;
};

MIDIFileWriteStreamReplacement::~MIDIFileWriteStreamReplacement() {
  if (!file_) return;
  // The replacement's destructor removes a temporary file left uncommitted.
  file_->~Replacement();
  // The Replacement was built by placement new in MIDIAllocate memory, so it must be destroyed
  // explicitly before MIDIFree releases the memory; a plain delete would not match.
  MIDIFree(file_);
}

bool MIDIFileWriteStreamReplacement::Open(const char* path) {
  // Later calls to Open reuse the Replacement that is already allocated; memory is asked for only
  // once.
  if (!file_) {
    void* memory = MIDIAllocate(sizeof(Replacement));
    if (!memory) {
      errno = ENOMEM;
      return false;
    }
    file_ = new (memory) Replacement;
  }
  return file_->file.open(path);
}

int MIDIFileWriteStreamReplacement::Seek(long offset, int origin) {
  if (!file_) {
    errno = EBADF;
    return -1;
  }
  return file_->file.seek(offset, origin) ? 0 : -1;
}

int MIDIFileWriteStreamReplacement::WriteChar(int c) {
  const uint8_t b = static_cast<uint8_t>(c);
  // The qualified call stays in this class's WriteBytes even if a subclass overrides it, and it
  // sends only the low byte of c.
  return MIDIFileWriteStreamReplacement::WriteBytes(&b, 1);
}

int MIDIFileWriteStreamReplacement::WriteBytes(const uint8_t* data, size_t n) {
  if (!file_) {
    errno = EBADF;
    return -1;
  }
  return file_->file.write(data, n) ? 0 : -1;
}

bool MIDIFileWriteStreamReplacement::Commit() {
  if (!file_) {
    errno = EBADF;
    return false;
  }
  return file_->file.commit();
}

void MIDIFileWriteStreamReplacement::Abandon() {
  if (file_) file_->file.abandon();
}

int MIDIFileWriteStreamReplacement::Error() const { return file_ ? file_->file.error() : 0; }

// ---- MIDIFileWrite ----

MIDIFileWrite::MIDIFileWrite(MIDIFileWriteStream* s)
    : use_running_status(true), error(false), within_track(false), file_length(0), track_length(0),
      track_time(0), track_position(0), running_status(0), stream(s) {}

// The text is dropped; callers see only the error flag.
void MIDIFileWrite::Error(const char*) { error = true; }

bool MIDIFileWrite::UseBuffer(size_t bytes) {
  // Flushing first puts an old buffer's bytes into the stream before the buffer is replaced, and
  // it leaves buffered at 0.
  if (!Flush()) return false;
  // This ties buffer offset 0 to a file position. After a 14-byte header written unbuffered,
  // flushed is 14, so the buffer's first byte is file byte 14.
  flushed = file_length;  // what was written so far went straight to the stream
  buffer.reset(bytes ? static_cast<uint8_t*>(MIDIAllocate(bytes)) : nullptr);
  buffer_size = buffer ? bytes : 0;
  // When memory is refused, buffer_size is 0 and later bytes go straight to the stream.
  if (bytes > 0 && !buffer) memory_refused = true;
  return bytes == 0 || buffer != nullptr;
}

bool MIDIFileWrite::Flush() {
  if (buffered == 0) return !error;
  if (!stream || stream->WriteBytes(buffer.get(), buffered) < 0) error = true;
  // Bytes are counted as flushed even when the write failed, so buffer offsets stay in line with
  // file positions; error stays set.
  flushed += static_cast<int64_t>(buffered);
  buffered = 0;
  return !error;
}

void MIDIFileWrite::WriteCharacterOut(uint8_t b) {
  // This path is reached only when there is no buffer or the buffer is full. A full buffer is
  // emptied first, and the byte then lands at index 0.
  if (buffer_size == 0) {
    if (!stream || stream->WriteChar(b) < 0) error = true;
    return;
  }
  Flush();
  buffer[buffered++] = b;
}

void MIDIFileWrite::Write16Bit(uint32_t v) {
  WriteCharacter(static_cast<uint8_t>(v >> 8));
  WriteCharacter(static_cast<uint8_t>(v));
}

void MIDIFileWrite::Write24Bit(uint32_t v) {
  WriteCharacter(static_cast<uint8_t>(v >> 16));
  WriteCharacter(static_cast<uint8_t>(v >> 8));
  WriteCharacter(static_cast<uint8_t>(v));
}

void MIDIFileWrite::Write32Bit(uint32_t v) {
  WriteCharacter(static_cast<uint8_t>(v >> 24));
  WriteCharacter(static_cast<uint8_t>(v >> 16));
  WriteCharacter(static_cast<uint8_t>(v >> 8));
  WriteCharacter(static_cast<uint8_t>(v));
}

int32_t MIDIFileWrite::WriteVariableNum(uint32_t n) {
  if (n > MIDI_MAX_VARIABLE_NUM) {
    Error("Variable length number too large");
    return 0;
  }
  // Five bytes are enough for any accepted number. The byte count returned goes to Count, so a
  // refused number adds nothing to the lengths.
  uint8_t buf[5];
  uint8_t* end = WriteVariableLengthNumber(n, buf);
  for (uint8_t* p = buf; p < end; ++p) WriteCharacter(*p);
  return static_cast<int32_t>(end - buf);
}

void MIDIFileWrite::WriteDeltaTime(uint32_t time) {
  // The unsigned subtraction wraps when time is earlier than track_time, so the wrapped value is
  // replaced by 0 below. track_time still takes the earlier time.
  uint32_t delta = time - track_time;
  if (time < track_time) {
    Error("Events out of order");
    delta = 0;
  }
  // Example: a delta of MIDI_MAX_VARIABLE_NUM + 6 writes one maximal delta with FF 01 00, and then
  // a delta of 6.
  while (delta > MIDI_MAX_VARIABLE_NUM) {
    Count(WriteVariableNum(MIDI_MAX_VARIABLE_NUM));
    PutCounted(0xFF);
    PutCounted(META_GENERIC_TEXT);
    PutCounted(0);
    running_status = 0;  // the next channel message carries its status again
    delta -= MIDI_MAX_VARIABLE_NUM;
  }
  Count(WriteVariableNum(delta));
  track_time = time;
}

void MIDIFileWrite::WriteFileHeader(int32_t format, int32_t ntrks, int32_t division) {
  Write32Bit(0x4D546864);  // "MThd"
  Write32Bit(6);
  Write16Bit(static_cast<uint32_t>(format));
  Write16Bit(static_cast<uint32_t>(ntrks));
  Write16Bit(static_cast<uint32_t>(division));
  // The 14 header bytes (id, size 6, three 16-bit fields) are set directly, not counted through
  // Count, so track_length is left alone.
  file_length = 14;
}

void MIDIFileWrite::WriteTrackHeader(int32_t length) {
  // Remembered so that RewriteTrackLength can find the length field 4 bytes after the chunk start.
  // The 8 header bytes go into file_length only, so track_length counts just the chunk body.
  track_position = file_length;
  track_length = 0;
  track_time = 0;
  // Clearing running status makes the first channel event of each track carry its status byte.
  running_status = 0;
  Write32Bit(0x4D54726B);  // "MTrk"
  Write32Bit(static_cast<uint32_t>(length));
  file_length += 8;
  within_track = true;
}

void MIDIFileWrite::WriteEvent(const MIDITimedDataMsg& event) {
  const MIDISystemExclusive* payload = event.GetPayload();
  // Meta events with a payload are written generically. Tempo, key and time signatures are built
  // from their fixed bytes, and other meta events use the short form.
  if (event.service == 0 && event.status == 0xFF) {
    if (payload) {
      WriteMetaEvent(event.time, event.byte1, payload->buf, payload->length);
    } else if (event.byte1 == META_TEMPO) {
      WriteTempo(event);
    } else if (event.byte1 == META_KEYSIG) {
      WriteKeySig(event.time, static_cast<int8_t>(event.byte2), event.byte3);
    } else if (event.byte1 == META_TIMESIG) {
      WriteTimeSig(event.time, event.byte2, event.byte4, event.byte5, event.byte6);
    } else {
      WriteShortMetaEvent(event);
    }
    return;
  }
  // SysEx without a payload falls through to the channel path below.
  if (event.service == 0 && (event.status == 0xF0 || event.status == 0xF7) && payload) {
    WriteSystemExclusiveEvent(event);
    return;
  }
  int n = event.GetLength();
  // An event of no length writes nothing, not even its delta time.
  if (n <= 0) return;
  WriteDeltaTime(event.time);
  // Example: with running status on, a second 0x90 event in a row writes only its delta and two
  // data bytes.
  if (event.status != running_status) {
    PutCounted(event.status);
    running_status = use_running_status ? event.status : 0;
  }
  // Data bytes are 7-bit on the wire whatever the record holds.
  if (n > 1) PutCounted(event.byte1 & 0x7F);
  if (n > 2) PutCounted(event.byte2 & 0x7F);
}

void MIDIFileWrite::WriteSystemExclusiveEvent(const MIDITimedDataMsg& event) {
  const MIDISystemExclusive* payload = event.GetPayload();
  int32_t len = payload ? payload->length : 0;
  // The length is checked before the delta time, so a refused event writes no bytes at all.
  if (static_cast<uint32_t>(len) > MIDI_MAX_VARIABLE_NUM) {
    Error("Payload too long");
    return;
  }
  WriteDeltaTime(event.time);
  PutCounted(event.status);
  Count(WriteVariableNum(static_cast<uint32_t>(len)));
  for (int32_t i = 0; i < len; ++i) PutCounted(payload->buf[i]);
  running_status = 0;
}

void MIDIFileWrite::WriteMetaEvent(uint32_t time, uint8_t type, const uint8_t* data, int32_t length) {
  // A negative length or null data gives an empty meta event instead of a failure.
  if (length < 0 || !data) length = 0;
  if (static_cast<uint32_t>(length) > MIDI_MAX_VARIABLE_NUM) {
    Error("Payload too long");
    return;
  }
  WriteDeltaTime(time);
  PutCounted(0xFF);
  PutCounted(type);
  Count(WriteVariableNum(static_cast<uint32_t>(length)));
  for (int32_t i = 0; i < length; ++i) PutCounted(data[i]);
  running_status = 0;
}

void MIDIFileWrite::WriteTextEvent(uint32_t time, uint8_t type, const char* text) {
  if (!text) text = "";
  WriteMetaEvent(time, type, reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(std::strlen(text)));
}

void MIDIFileWrite::WriteShortMetaEvent(const MIDITimedDataMsg& event) {
  // A length above 5 is dropped without an error, because only byte2 through byte6 can supply
  // data.
  if (event.length > 5) return;
  WriteDeltaTime(event.time);
  PutCounted(0xFF);
  PutCounted(event.byte1);
  PutCounted(event.length);
  const uint8_t bytes[5] = {event.byte2, event.byte3, event.byte4, event.byte5, event.byte6};
  for (int i = 0; i < event.length; ++i) PutCounted(bytes[i]);
  running_status = 0;
}

void MIDIFileWrite::WriteTempo(const MIDITimedDataMsg& event) {
  WriteDeltaTime(event.time);
  PutCounted(0xFF);
  PutCounted(META_TEMPO);
  PutCounted(3);
  PutCounted(event.byte2);
  PutCounted(event.byte3);
  PutCounted(event.byte4);
  running_status = 0;
}

void MIDIFileWrite::WriteKeySig(uint32_t time, int8_t sharp_flats, uint8_t minor) {
  WriteDeltaTime(time);
  PutCounted(0xFF);
  PutCounted(META_KEYSIG);
  PutCounted(2);
  PutCounted(static_cast<uint8_t>(sharp_flats));
  PutCounted(minor);
  running_status = 0;
}

void MIDIFileWrite::WriteTimeSig(uint32_t time, uint8_t numerator, uint8_t power, uint8_t clocks,
                                 uint8_t per_quarter_32nds) {
  WriteDeltaTime(time);
  PutCounted(0xFF);
  PutCounted(META_TIMESIG);
  PutCounted(4);
  PutCounted(numerator);
  PutCounted(power);
  PutCounted(clocks);
  PutCounted(per_quarter_32nds);
  running_status = 0;
}

void MIDIFileWrite::WriteEndOfTrack(uint32_t time) {
  // Only the first call in a track writes; within_track is false afterwards.
  if (!within_track) return;
  if (time == 0) time = track_time;
  WriteDeltaTime(time);
  PutCounted(0xFF);
  PutCounted(META_END_OF_TRACK);
  PutCounted(0);
  running_status = 0;
  within_track = false;
}

void MIDIFileWrite::RewriteTrackLength() {
  if (!stream) {
    error = true;
    return;
  }
  // The file offset of the 32-bit length field inside the chunk header.
  const int64_t at = int64_t{track_position} + 4;
  // Example: flushed 14 and track_position 14 give at 18, so the field sits 4 bytes into the
  // buffer.
  if (buffer_size > 0 && at >= flushed) {
    // The length field is still in the buffer.
    uint8_t* p = buffer.get() + (at - flushed);
    const uint32_t v = static_cast<uint32_t>(track_length);
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
    return;
  }
  // A track longer than the buffer: its length is written in place in the stream.
  const size_t keep = buffer_size;
  if (keep > 0) {
    Flush();
    // With buffer_size set to 0, Write32Bit goes straight to the stream at the sought position.
    // Write32Bit does not call Count, so file_length and flushed stay correct.
    buffer_size = 0;
  }
  if (stream->Seek(track_position + 4, SEEK_SET) < 0) error = true;
  Write32Bit(static_cast<uint32_t>(track_length));
  // Moves back to the chunk's end: its start, plus the 8 header bytes, plus the body.
  if (stream->Seek(track_position + track_length + 8, SEEK_SET) < 0) error = true;
  buffer_size = keep;
}

// ---- MIDIFileWriteMultiTrack ----

MIDIFileWriteMultiTrack::MIDIFileWriteMultiTrack(const MIDIMultiTrack* mt, MIDIFileWriteStream* stream)
    : multitrack(mt), writer(stream) {}

bool MIDIFileWriteMultiTrack::Write(int32_t num_tracks, int32_t division) {
  if (!PreWrite()) return false;
  if (num_tracks < 0) num_tracks = 0;
  if (!multitrack || num_tracks > multitrack->num_tracks) return false;
  // Tracks gather in memory and reach the stream a large block at a time: byte by byte, a file
  // would take a system call per byte, so without the buffer nothing is written.
  if (!writer.UseBuffer(size_t{1} << 20)) return false;
  // One track is written as format 0; two or more are written as format 1.
  writer.WriteFileHeader(num_tracks > 1 ? 1 : 0, num_tracks, division);
  for (int32_t i = 0; i < num_tracks; ++i) {
    const MIDIEventTrack* track = multitrack->tracks[i];
    if (!track || !track->IsSortedByTime()) return false;
    writer.WriteTrackHeader(0);
    uint32_t last = 0;
    for (int32_t e = 0; e < track->num_events; ++e) {
      const MIDITimedDataMsg* ev = track->GetEventAddress(e);
      // Events marked SERVICE_NO_OPERATION are skipped and do not set last.
      if (ev->service == SERVICE_NO_OPERATION) continue;
      last = ev->time;
      // An end-of-track event ends the loop with its own time kept in last. WriteEndOfTrack then
      // writes the single end marker, and events after it are dropped.
      if (ev->IsEndOfTrack()) break;
      writer.WriteEvent(*ev);
      if (writer.error) return false;
    }
    writer.WriteEndOfTrack(last);
    writer.RewriteTrackLength();
    if (writer.error) return false;
  }
  if (!writer.Flush()) return false;
  return PostWrite();
}

}  // namespace tonvera
