// Events the sequencer reports to a user interface, and the notifier interface.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tonvera {

class MIDISequencer;

// A 32-bit event code: group in bits 24..31, subgroup in bits 12..23, item in bits 0..11.
class MIDISequencerGUIEvent {
 public:
  enum : int32_t { GroupAll = 0, GroupConductor = 1, GroupTransport = 2, GroupTrack = 3 };
  // Items of GroupConductor.
  enum : int32_t { GroupConductorTempo = 1, GroupConductorTimesig = 2 };
  // Items of GroupTransport (1 and 4 are sent by the transport manager).
  enum : int32_t { GroupTransportMode = 1, GroupTransportMeasure = 2, GroupTransportBeat = 3,
                   GroupTransportEndOfSong = 4 };
  // Items of GroupTrack; the subgroup is the track number.
  enum : int32_t { GroupTrackName = 1, GroupTrackPG = 2, GroupTrackNote = 3, GroupTrackVolume = 4 };

  uint32_t bits;

  MIDISequencerGUIEvent() : bits(0) {}
  explicit MIDISequencerGUIEvent(uint32_t b) : bits(b) {}
  MIDISequencerGUIEvent(int32_t group, int32_t subgroup, int32_t item)
      : bits((static_cast<uint32_t>(group & 0xFF) << 24) | (static_cast<uint32_t>(subgroup & 0xFFF) << 12) |
             static_cast<uint32_t>(item & 0xFFF)) {}

  operator uint32_t() const { return bits; }
  int32_t GetEventGroup() const { return static_cast<int32_t>((bits >> 24) & 0xFF); }
  int32_t GetEventSubGroup() const { return static_cast<int32_t>((bits >> 12) & 0xFFF); }
  int32_t GetEventItem() const { return static_cast<int32_t>(bits & 0xFFF); }
};

class MIDISequencerGUIEventNotifier {
 public:
  virtual ~MIDISequencerGUIEventNotifier() = default;
  virtual void Notify(const MIDISequencer* seq, MIDISequencerGUIEvent e) = 0;
  virtual bool GetEnable() const = 0;
  virtual void SetEnable(bool f) = 0;
};

// Writes every event it is told of as text to a file (for example stdout).
class MIDISequencerGUIEventNotifierText : public MIDISequencerGUIEventNotifier {
 public:
  FILE* file;  // not owned
  bool enable;

  explicit MIDISequencerGUIEventNotifierText(FILE* f) : file(f), enable(true) {}
  void Notify(const MIDISequencer* seq, MIDISequencerGUIEvent e) override;
  bool GetEnable() const override { return enable; }
  void SetEnable(bool f) override { enable = f; }
};

}  // namespace tonvera
