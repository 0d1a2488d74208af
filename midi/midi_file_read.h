// Standard MIDI File reader: parses a byte stream and reports what it finds
// through a table of callbacks; MIDIFileReadMultiTrack stores every event into
// a multitrack. Errors go as a text to OnError and end the parse.
#pragma once

#include <cstdint>
#include <cstdio>

#include "midi/midi_file.h"
#include "midi/midi_msg.h"
#include "midi/midi_multitrack.h"

namespace tonvera {

// A source of bytes.
class MIDIFileReadStream {
 public:
  virtual ~MIDIFileReadStream() = default;
  // Back to the first byte.
  virtual void Rewind() = 0;
  // The next byte 0..255, or -1 at the end or on an error.
  virtual int ReadChar() = 0;
};

// Bytes of a file opened by a narrow (UTF-8) path.
class MIDIFileReadStreamFile : public MIDIFileReadStream {
 public:
  FILE* stream;  // null when the open failed

  explicit MIDIFileReadStreamFile(const char* path);
  ~MIDIFileReadStreamFile() override;
  MIDIFileReadStreamFile(const MIDIFileReadStreamFile&) = delete;
  MIDIFileReadStreamFile& operator=(const MIDIFileReadStreamFile&) = delete;

  void Rewind() override;
  int ReadChar() override;
};

// The callbacks of the reader. Callbacks that return a flag end the parse with false.
// Data pointers point into the reader's buffer and are valid during the call only.
class MIDIFileEvents : protected MIDIFile {
 public:
  ~MIDIFileEvents() override = default;

  virtual void OnChannelModeMsg(const MIDITimedMsg& msg);
  virtual void OnNoteOn(const MIDITimedMsg& msg);
  virtual void OnNoteOff(const MIDITimedMsg& msg);
  virtual void OnPolyPressure(const MIDITimedMsg& msg);
  virtual void OnPitchBend(const MIDITimedMsg& msg);
  virtual void OnProgramChange(const MIDITimedMsg& msg);
  virtual void OnChannelPressure(const MIDITimedMsg& msg);
  virtual void OnControlChange(const MIDITimedMsg& msg);

  virtual bool OnMetaMisc(uint32_t time, int32_t type, int32_t length, const uint8_t* data);
  virtual bool OnTimeSig(uint32_t time, int32_t numerator, int32_t denominator_power, int32_t clocks_per_click,
                         int32_t per_quarter_32nds);
  virtual bool OnTempo(uint32_t time, int32_t a, int32_t b, int32_t c);
  virtual bool OnKeySig(uint32_t time, int32_t sharp_flats, int32_t minor);
  virtual bool OnSequencerSpecific(uint32_t time, int32_t length, const uint8_t* data);
  virtual bool OnText(uint32_t time, int32_t type, int32_t length, const char* text);
  virtual bool OnEndOfTrack(uint32_t time);
  virtual bool OnSysEx(uint32_t time, int32_t status, int32_t length, const uint8_t* data);

  virtual void OnError(const char* text);
  virtual void OnStartTrack(int32_t track);
  virtual void OnEndTrack(int32_t track);
  virtual void OnHeader(int32_t format, int32_t ntrks, int32_t division);
  virtual void OnUpdateTime(uint32_t delta);

  // Calls the meta callback for the type. data has room for one more byte
  // after length (a zero is stored there for text events).
  virtual bool DispatchMetaEvent(uint32_t time, int32_t type, int32_t length, uint8_t* data);
  // Calls the channel callback for the status; always true.
  virtual bool DispatchChanMessage(const MIDITimedMsg& msg);
  virtual void SortAllTracks();
};

class MIDIFileRead : protected MIDIFile {
 public:
  uint32_t cur_time;  // sum of the delta times read in the current track
  bool allow_scan_for_MThd;
  int32_t bytes_left_in_chunk;
  int32_t cur_track;
  bool abort;
  uint8_t* msg_buffer;
  int32_t msg_buffer_size;
  int32_t msg_length;
  bool running_status_used;
  int32_t format;
  int32_t ntrks;
  int32_t division;
  MIDIFileReadStream* stream;  // not owned
  MIDIFileEvents* handler;     // not owned
  bool out_of_memory;          // the parse ended because the message buffer could not grow

  MIDIFileRead(MIDIFileReadStream* stream, MIDIFileEvents* handler, int32_t buffer_size = 8192);
  ~MIDIFileRead() override;
  MIDIFileRead(const MIDIFileRead&) = delete;
  MIDIFileRead& operator=(const MIDIFileRead&) = delete;

  // True when the whole file was read.
  virtual bool Parse();
  // The number of tracks of the header, or 0.
  virtual int32_t ReadHeader();
  // Reports text to the handler and ends the parse.
  virtual void Error(const char* text);

  void Reset();
  // Reset, then ReadHeader: the header's number of tracks, or 0.
  int32_t ReadHeaderOnly();

 protected:
  int ReadCharacter();
  uint32_t Read16Bit();
  uint32_t Read32Bit();
  uint32_t ReadVariableNum();
  bool ScanForChunk(uint32_t id, bool allow_scan);
  void ReadTrack();
  bool DeliverChanMessage(uint8_t status, uint8_t byte1, uint8_t byte2);
  void MsgClear() { msg_length = 0; }
  // Appends a byte, growing the buffer as needed; false when memory runs out.
  bool MsgAdd(int c);
  // Reads length bytes into the buffer and checks the length.
  bool ReadMessageData(uint32_t length);
};

// Stores every event read into the track of the same number of a multitrack,
// which its user sizes to the header's number of tracks first.
class MIDIFileReadMultiTrack : public MIDIFileEvents {
 public:
  MIDIMultiTrack* multitrack;  // not owned
  int32_t cur_track;           // -1 outside a track chunk
  int32_t format;
  int32_t ntrks;
  int32_t division;
  bool out_of_memory;  // an event could not be stored for want of memory (the parse then ended)

  explicit MIDIFileReadMultiTrack(MIDIMultiTrack* multitrack);

  bool OnMetaMisc(uint32_t time, int32_t type, int32_t length, const uint8_t* data) override;
  bool OnTimeSig(uint32_t time, int32_t numerator, int32_t denominator_power, int32_t clocks_per_click,
                 int32_t per_quarter_32nds) override;
  bool OnTempo(uint32_t time, int32_t a, int32_t b, int32_t c) override;
  bool OnKeySig(uint32_t time, int32_t sharp_flats, int32_t minor) override;
  bool OnSequencerSpecific(uint32_t time, int32_t length, const uint8_t* data) override;
  bool OnText(uint32_t time, int32_t type, int32_t length, const char* text) override;
  bool OnEndOfTrack(uint32_t time) override;
  bool OnSysEx(uint32_t time, int32_t status, int32_t length, const uint8_t* data) override;
  void OnError(const char* text) override;
  void OnStartTrack(int32_t track) override;
  void OnEndTrack(int32_t track) override;
  void OnHeader(int32_t format, int32_t ntrks, int32_t division) override;
  bool DispatchChanMessage(const MIDITimedMsg& msg) override;
  void SortAllTracks() override;

 private:
  MIDIEventTrack* CurrentTrack();
  bool Store(const MIDITimedMsg& msg, const MIDISystemExclusive* payload);
  // An event's payload could not be copied: the parse ends for want of memory.
  bool RefusePayload() {
    out_of_memory = true;
    return false;
  }
};

}  // namespace tonvera
