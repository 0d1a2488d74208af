/*
 * Drives the single MIDI output: it opens a device, sends short messages packed as status | data1
 * << 8 | data2 << 16, and resets and closes the device at exit.
 */
#include "generator/midi_out.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/core/clock.h"

MIDII midiOut;

bool OpenDeviceOut(int device) {
  // The handle is cleared before the open, so a failed open leaves midiOut closed.
  midiOut.handle = platform::midi::kNoHandle;
  platform::midi::OutputHandle handle = platform::midi::kNoHandle;
  if (!platform::midi::openOutput(device, handle)) return false;
  midiOut.handle = handle;
  return true;
}

void MIDII::closeDeviceOut() {
  if (!isOpen()) return;
  platform::midi::resetOutput(handle);
  platform::sleepMilliseconds(10);
  platform::midi::closeOutput(handle);
  handle = platform::midi::kNoHandle;
}

void MIDII::send(uint32_t status, uint32_t data1, uint32_t data2) {
  // For example, note on, channel 0, note 60, velocity 100 packs to 0x643C90.
  platform::midi::sendShortMessage(handle, status | (data1 << 8) | (data2 << 16));
}

void MIDII::setProgram(int program) {
  if (!isOpen()) return;
  const int p = std::clamp(program, 0, 127);
  // Only the chosen program is marked in the patch cache request.
  uint16_t patches[128] = {};
  patches[p] = 0xFFFF;
  platform::midi::cachePatches(handle, 0, patches);
  for (int channel = 0; channel < 16; ++channel) {
    if (isValidChannel(channel)) send(0xC0u | static_cast<uint32_t>(channel), static_cast<uint32_t>(p), 0);
  }
}

int panControllerValue(double pan) {
  double x = 64.0 * pan;
  // Clamped before rounding, so no conversion can overflow.
  if (std::isnan(x)) x = 0.0;
  x = std::clamp(x, -64.0, 64.0);
  // Half away from zero: pan 0.5 gives 32, so the value is 96; pan -0.01 gives -0.64, which rounds
  // to -1, so the value is 63.
  int rounded = x >= 0 ? static_cast<int>(x + 0.5) : static_cast<int>(x - 0.5);
  return std::clamp(64 + rounded, 0, 127);
}

void MIDII::setPan(int channel, double pan) {
  if (!isValidChannel(channel) || !isOpen()) return;
  send(0xB0u | static_cast<uint32_t>(channel), 10, static_cast<uint32_t>(panControllerValue(pan)));
}

void MIDII::noteOn(int channel, int note, int velocity) {
  // Notes outside 12..120 are dropped without a message.
  if (note < 12 || note > 120 || !isValidChannel(channel) || !isOpen()) return;
  send(0x90u | static_cast<uint32_t>(channel), static_cast<uint32_t>(note), static_cast<uint32_t>(velocity) & 0xFFu);
}

void MIDII::noteOff(int channel, int note) {
  if (note < 12 || note > 120 || !isValidChannel(channel) || !isOpen()) return;
  send(0x80u | static_cast<uint32_t>(channel), static_cast<uint32_t>(note), 0);
}

void closeMidiAtExit() { midiOut.closeDeviceOut(); }

void registerMidiCloseAtExit() { std::atexit(closeMidiAtExit); }
