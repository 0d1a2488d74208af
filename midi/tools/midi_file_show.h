#pragma once
// A reader handler that lists a Standard MIDI File as text while it is parsed: one line
// (or block) per header, track boundary and event, in file order, times as beats:clocks.

#include <cstdint>
#include <cstdio>

#include "midi/midi_file_read.h"

namespace tonvera {

class MIDIFileShow : public MIDIFileEvents {
 public:
  // out: an open stream, neither opened nor closed here. sqspec_as_text: print
  // sequencer-specific data as text instead of hexadecimal.
  explicit MIDIFileShow(FILE* out, bool sqspec_as_text = false);
  ~MIDIFileShow() override = default;

  void OnChannelModeMsg(const MIDITimedMsg& msg) override;
  void OnNoteOn(const MIDITimedMsg& msg) override;
  void OnNoteOff(const MIDITimedMsg& msg) override;
  void OnPolyPressure(const MIDITimedMsg& msg) override;
  void OnPitchBend(const MIDITimedMsg& msg) override;
  void OnProgramChange(const MIDITimedMsg& msg) override;
  void OnChannelPressure(const MIDITimedMsg& msg) override;
  void OnControlChange(const MIDITimedMsg& msg) override;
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

  // The time prefix of an event line.
  virtual void ShowTime(uint32_t time);

 protected:
  void ShowChannelMessage(const MIDITimedMsg& msg);
  void HexDump(int32_t length, const uint8_t* data);

  FILE* out;
  int32_t division = 0;
  bool sqspec_as_text;
};

}  // namespace tonvera
