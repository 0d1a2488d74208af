#pragma once
// The one MIDI output of accordgen, shared by its three dialogs, and the short
// messages the program sends on it.

#include <cstdint>

#include "platform/midi/midi_devices.h"

// A channel a voice may use: 0..15 except 9 (General MIDI percussion).
inline bool isValidChannel(int channel) { return channel >= 0 && channel <= 15 && channel != 9; }

struct MIDII {
  platform::midi::OutputHandle handle = platform::midi::kNoHandle;

  bool isOpen() const { return handle != platform::midi::kNoHandle; }
  // Reset, a 10 ms pause, close. Nothing when no device is open.
  void closeDeviceOut();
  // Program change on every valid channel, in ascending order; the program is
  // taken into 0..127 (values from files are not limited).
  void setProgram(int program);
  // Controller 10: 64 + 64 * pan rounded half away from zero, within 0..127.
  void setPan(int channel, double pan);
  void noteOn(int channel, int note, int velocity);
  // Status 0x80 with velocity 0.
  void noteOff(int channel, int note);

 private:
  void send(uint32_t status, uint32_t data1, uint32_t data2);
};

extern MIDII midiOut;

// Opens output `device` into midiOut (any open one is forgotten first, as the
// caller has closed it); true when it opened.
bool OpenDeviceOut(int device);

// Pan controller value for a pan of nominally -1..+1; any finite or infinite
// pan gives a value in 0..127.
int panControllerValue(double pan);

// Registers closeMidiAtExit with the runtime's exit handlers.
void registerMidiCloseAtExit();
void closeMidiAtExit();
