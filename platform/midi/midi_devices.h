#pragma once
// MIDI output and input devices.
//
// Output devices, in this order:
//   "Ambitone GM Synth"    a General MIDI software synth (unless AMBITONE_SYNTH=off);
//                          plays to the audio system, or renders in real time to
//                          the WAV file AMBITONE_SYNTH_WAV; soundfont AMBITONE_SOUNDFONT
//                          (default /usr/share/sounds/sf2/TimGM6mb.sf2)
//   the ALSA sequencer's ports (when /dev/snd/seq exists)
//   "Ambitone MIDI Log"    when AMBITONE_MIDI_LOG names a file: appends one line per
//                          message, "<ms> <hex bytes>", <ms> counted from the open
//                          (platform::milliseconds), e.g. "      12 90 3C 64"
// Input devices, in this order:
//   the ALSA sequencer's ports (when /dev/snd/seq exists)
//   "Ambitone MIDI Script" when AMBITONE_MIDI_SCRIPT names a file: once started,
//                          plays it on its own thread in real time: lines of hex
//                          bytes ("90 3C 64", running status allowed) and
//                          "sleep MS" lines ('#' starts a comment), or a Standard
//                          MIDI File (name ending in ".mid", any case)
// The list is built on first use and stays the same for the whole run.
//
// Handles are small numbers (kNoHandle: none). Every function is safe from
// any thread; a closed or unknown handle makes a function return false.
#include <cstdint>
#include <string>

namespace platform::midi {

using OutputHandle = std::uint32_t;
using InputHandle = std::uint32_t;
inline constexpr std::uint32_t kNoHandle = 0;

// Number of bytes on the wire for a status byte: 3 for 0x80..0xBF, 0xE0..0xEF
// and 0xF2; 2 for 0xC0..0xDF, 0xF1 and 0xF3; 1 for 0xF6 and 0xF8..0xFF;
// 0 (not a short message) for data bytes, 0xF0, 0xF4, 0xF5 and 0xF7.
int shortMessageLength(std::uint8_t status);

int outputCount();
// Empty when the index is out of range.
std::u16string outputName(int device);

// Opens an output; device -1 is the default output (device 0). False when the
// device does not exist or cannot be opened, also for want of memory; `handle`
// is then kNoHandle.
// A device may be open through several handles at once.
bool openOutput(int device, OutputHandle& handle);

// Sends one short message packed as status | data1 << 8 | data2 << 16: only
// the bytes its status implies go out, all or nothing. False (and nothing
// sent) for a message that is not a short message, has a data byte above
// 0x7F, or a closed handle. Messages sent on one handle, from any threads,
// go out in the order of the calls.
bool sendShortMessage(OutputHandle handle, std::uint32_t message);

// Asks the device to keep the patches of a bank loaded (128 words, one bit
// per channel). Accepted and ignored by every device here.
bool cachePatches(OutputHandle handle, int bank, const std::uint16_t* patches);

// Silences the device: sustain off (controller 64 = 0) and all notes off
// (controller 123 = 0) on each of the 16 channels, in channel order.
bool resetOutput(OutputHandle handle);

// Closes the handle (a synth rendering to WAV completes its file).
bool closeOutput(OutputHandle handle);

int inputCount();
std::u16string inputName(int device);

// Receives each incoming message packed as for sendShortMessage (running
// status expanded; system exclusive dropped) with the milliseconds since the
// input was started. It runs on one thread of the layer, one call at a time,
// only between startInput and stopInput, and never after stopInput,
// resetInput or closeInput has returned.
using InputCallback = void (*)(std::uint32_t message, std::uint32_t timeMs, void* context);

// Opens an input (stopped). False when the device does not exist, is already
// open, or cannot be opened (also for want of memory), or when the callback is
// null.
bool openInput(int device, InputCallback callback, void* context, InputHandle& handle);
// False when the input cannot start producing messages (e.g. its thread
// cannot be started); it then stays open and stopped.
bool startInput(InputHandle handle);
// Stop and reset wait for a callback in progress, then deliver nothing more
// until the next start.
bool stopInput(InputHandle handle);
bool resetInput(InputHandle handle);
// Stops and closes. Refused (false, nothing done) when called from inside the
// input's own callback, which could never finish otherwise.
bool closeInput(InputHandle handle);

}  // namespace platform::midi
