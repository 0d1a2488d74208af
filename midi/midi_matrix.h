// Counts of the notes sounding per channel and note.
#pragma once

#include <cstdint>

#include "midi/midi_msg.h"

namespace tonvera {

class MIDIMatrix {
 public:
  uint8_t note_count[16][128];  // note-ons not yet ended (wraps after 255)
  int32_t channel_count[16];
  bool hold_pedal[16];  // controller 64 value >= 64
  int32_t total_count;

  MIDIMatrix() : total_count(1) { Clear(); }  // a total above 0 makes Clear sweep the table
  virtual ~MIDIMatrix() = default;

  // Counts a channel message: true for notes and channel mode messages.
  virtual bool Process(const MIDIMsg& msg);
  virtual void Clear();
  virtual void DecNoteCount(const MIDIMsg& msg, int32_t channel, int32_t note);
  virtual void IncNoteCount(const MIDIMsg& msg, int32_t channel, int32_t note);
  virtual void ClearChannel(int32_t channel);
  virtual void OtherMessage(const MIDIMsg& msg);
};

}  // namespace tonvera
