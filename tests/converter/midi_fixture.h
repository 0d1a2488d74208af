/*
 * A test helper that owns one multitrack: the constructor sizes it, sets the clocks per beat and
 * puts a tempo event at time zero on track 0, and every note, program, pan and text helper builds
 * one event and adds it to the chosen track at the given time.
 */
#pragma once
// Small multitracks for the converter tests: one clock is one millisecond (tempo of one beat
// per second, 1000 clocks per beat) unless a test sets its own division.
#include <memory>
#include <string>

#include "midi/midi_msg.h"
#include "midi/midi_multitrack.h"

struct MidiFixture {
  std::unique_ptr<tonvera::MIDIMultiTrack> mt;

  explicit MidiFixture(int tracks = 2, int clocks_per_beat = 1000) : mt(new tonvera::MIDIMultiTrack(tracks, true)) {
    mt->clocks_per_beat = clocks_per_beat;
    tonvera::MIDITimedDataMsg tempo;
    tempo.SetTempo(1000000);
    tempo.SetTime(0);
    mt->tracks[0]->PutEvent(tempo);
  }
  // Helpers default to track 1, which leaves track 0 to the tempo event unless a test says
  // otherwise; channel, key and values are cast to uint8_t with no range check.
  void on(uint32_t time, int channel, int key, int velocity = 100, int track = 1) {
    tonvera::MIDITimedDataMsg m;
    m.SetNoteOn(static_cast<uint8_t>(channel), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity));
    put(m, time, track);
  }
  void off(uint32_t time, int channel, int key, int track = 1) {
    tonvera::MIDITimedDataMsg m;
    m.SetNoteOff(static_cast<uint8_t>(channel), static_cast<uint8_t>(key), 0);
    put(m, time, track);
  }
  void program(uint32_t time, int channel, int program, int track = 1) {
    tonvera::MIDITimedDataMsg m;
    m.SetProgramChange(static_cast<uint8_t>(channel), static_cast<uint8_t>(program));
    put(m, time, track);
  }
  void pan(uint32_t time, int channel, int value, int track = 1) {
    tonvera::MIDITimedDataMsg m;
    // Controller 10 is the MIDI pan controller.
    m.SetControlChange(static_cast<uint8_t>(channel), 10, static_cast<uint8_t>(value));
    put(m, time, track);
  }
  void text(uint32_t time, int type, const std::string& s, int track = 1) {
    mt->tracks[track]->PutTextEvent(time, type, s.data(), static_cast<int32_t>(s.size()));
  }
  void put(tonvera::MIDITimedDataMsg& m, uint32_t time, int track) {
    m.SetTime(time);
    mt->tracks[track]->PutEvent(m);
  }
};
