// Standard MIDI File writer: single items to a seekable byte sink, and a whole
// multitrack (format 0 for one track, else format 1).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "midi/midi_file.h"
#include "midi/midi_memory.h"
#include "midi/midi_msg.h"
#include "midi/midi_multitrack.h"

namespace tonvera {

// A seekable sink of bytes.
// The largest number a variable-length quantity of the file format holds (four bytes).
constexpr uint32_t MIDI_MAX_VARIABLE_NUM = 0x0FFFFFFF;

class MIDIFileWriteStream {
 public:
  virtual ~MIDIFileWriteStream() = default;
  // Moves the write position (origin 0 = from the start); negative on failure.
  virtual int Seek(long offset, int origin = SEEK_SET) = 0;
  // Writes one byte; negative on failure.
  virtual int WriteChar(int c) = 0;
  // Writes n bytes; negative on failure. This form writes them one by one.
  virtual int WriteBytes(const uint8_t* data, size_t n);
};

// Bytes to an open file handle, which this class does not close.
class MIDIFileWriteStreamFile : public MIDIFileWriteStream {
 public:
  FILE* file;

  explicit MIDIFileWriteStreamFile(FILE* f) : file(f) {}
  int Seek(long offset, int origin = SEEK_SET) override;
  int WriteChar(int c) override;
  int WriteBytes(const uint8_t* data, size_t n) override;
};

// Bytes to a file opened by a narrow (UTF-8) path for writing; file is null
// when the open failed. The destructor closes the file.
class MIDIFileWriteStreamFileName : public MIDIFileWriteStreamFile {
 public:
  explicit MIDIFileWriteStreamFileName(const char* path);
  ~MIDIFileWriteStreamFileName() override;
  MIDIFileWriteStreamFileName(const MIDIFileWriteStreamFileName&) = delete;
  MIDIFileWriteStreamFileName& operator=(const MIDIFileWriteStreamFileName&) = delete;
};

// Bytes to a file saved as a whole through the platform's file replacement: they go to a temporary
// file beside the target (".NAME.tmpPID-N"), which Commit() flushes to disk and renames over the
// target, flushing the folder after it. Until then the old file stays as it was; a stream that
// is abandoned or ends uncommitted removes its temporary file. Links, permissions, hard links,
// owner and extended attributes fare as file_io.h describes.
class MIDIFileWriteStreamReplacement : public MIDIFileWriteStream {
 public:
  MIDIFileWriteStreamReplacement() = default;
  ~MIDIFileWriteStreamReplacement() override;
  MIDIFileWriteStreamReplacement(const MIDIFileWriteStreamReplacement&) = delete;
  MIDIFileWriteStreamReplacement& operator=(const MIDIFileWriteStreamReplacement&) = delete;
  // Checks the target at a narrow (UTF-8) path and makes the temporary file; false (errno
  // telling why) when the target is refused, no temporary file can be made, or the memory of
  // the replacement is refused (ENOMEM).
  bool Open(const char* path);
  int Seek(long offset, int origin = SEEK_SET) override;
  int WriteChar(int c) override;
  int WriteBytes(const uint8_t* data, size_t n) override;
  // False (errno telling why) when any write or seek failed or the file could not be put in place.
  bool Commit();
  void Abandon();
  // The errno of the first failed write or seek, 0 when none.
  int Error() const;

 private:
  // The platform's file replacement, from MIDIAllocate at the first Open; null until then.
  struct Replacement;
  Replacement* file_ = nullptr;
};

class MIDIFileWrite : protected MIDIFile {
 public:
  bool use_running_status;  // omit repeated channel status bytes
  bool error;               // set by any failed write or seek and by Error; never cleared
  bool within_track;
  int32_t file_length;
  int32_t track_length;  // bytes of the open track chunk after its 8-byte header
  uint32_t track_time;   // time of the last event written in the track
  int32_t track_position;
  uint8_t running_status;  // 0 = none
  MIDIFileWriteStream* stream;  // not owned

  explicit MIDIFileWrite(MIDIFileWriteStream* stream);
  ~MIDIFileWrite() override = default;

  // From now on bytes gather in a buffer of this size and go to the stream a
  // buffer at a time; a track length is then filled in inside the buffer, with
  // no seek, while its header is still there. Without a buffer (at first, or
  // when it cannot be had) every byte goes straight to the stream. False when
  // the buffer's memory was refused (MemoryRefused then tells so) or the flush
  // of an earlier buffer failed.
  bool UseBuffer(size_t bytes);
  // True once a buffer's memory was refused.
  bool MemoryRefused() const { return memory_refused; }
  // Hands the buffered bytes to the stream; false (and error) when that failed.
  bool Flush();

  void WriteCharacter(uint8_t b) {
    if (buffered < buffer_size) {
      buffer[buffered++] = b;
      return;
    }
    WriteCharacterOut(b);
  }
  void Write16Bit(uint32_t v);
  void Write24Bit(uint32_t v);
  void Write32Bit(uint32_t v);
  // Gives the number of bytes written. A number above MIDI_MAX_VARIABLE_NUM,
  // which the file format cannot hold, is an error and writes nothing.
  int32_t WriteVariableNum(uint32_t n);
  // A gap longer than MIDI_MAX_VARIABLE_NUM is bridged by empty text events
  // (FF 01 00), as few as it takes, that change nothing heard.
  void WriteDeltaTime(uint32_t time);

  void WriteFileHeader(int32_t format, int32_t ntrks, int32_t division);
  void WriteTrackHeader(int32_t length);
  void WriteEvent(const MIDITimedDataMsg& event);
  void WriteSystemExclusiveEvent(const MIDITimedDataMsg& event);
  void WriteMetaEvent(uint32_t time, uint8_t type, const uint8_t* data, int32_t length);
  void WriteTextEvent(uint32_t time, uint8_t type, const char* text);
  void WriteShortMetaEvent(const MIDITimedDataMsg& event);
  void WriteTempo(const MIDITimedDataMsg& event);
  void WriteKeySig(uint32_t time, int8_t sharp_flats, uint8_t minor);
  void WriteTimeSig(uint32_t time, uint8_t numerator, uint8_t denominator_power, uint8_t clocks_per_click,
                    uint8_t per_quarter_32nds);
  // A time of 0 stands for the track's current time.
  void WriteEndOfTrack(uint32_t time);

  virtual void RewriteTrackLength();
  virtual void Error(const char* text);

 private:
  struct FreeBuffer {
    void operator()(uint8_t* p) const { MIDIFree(p); }
  };
  std::unique_ptr<uint8_t[], FreeBuffer> buffer;  // from MIDIAllocate
  size_t buffer_size = 0;
  bool memory_refused = false;
  size_t buffered = 0;   // bytes in the buffer
  int64_t flushed = 0;   // bytes handed to the stream before them
  // WriteCharacter without room in a buffer: straight to the stream, or after a flush.
  void WriteCharacterOut(uint8_t b);
  // A file beyond the 32-bit signed counts cannot be written.
  void Count(int32_t n) {
    if (n > INT32_MAX - file_length) {
      Error("File too long");
      return;
    }
    track_length += n;
    file_length += n;
  }
  void PutCounted(uint8_t b) {
    WriteCharacter(b);
    Count(1);
  }
};

class MIDIFileWriteMultiTrack {
 public:
  const MIDIMultiTrack* multitrack;  // not owned
  MIDIFileWrite writer;

  MIDIFileWriteMultiTrack(const MIDIMultiTrack* multitrack, MIDIFileWriteStream* stream);
  virtual ~MIDIFileWriteMultiTrack() = default;

  // Writes the first num_tracks tracks through a buffer of 1 MiB; false when a
  // track is missing or not sorted by time, when any write failed, or when the
  // buffer's memory was refused (writer.MemoryRefused() then tells so; nothing
  // has been written then).
  bool Write(int32_t num_tracks, int32_t division);
  virtual bool PreWrite() { return true; }
  virtual bool PostWrite() { return true; }
};

}  // namespace tonvera
