// Message processors: filters that may change a message in place and refuse it.
#pragma once

#include <cstdint>

#include "midi/midi_msg.h"

namespace tonvera {

class MIDIProcessor {
 public:
  virtual ~MIDIProcessor() = default;
  // False refuses the message; the message may be changed in place.
  virtual bool Process(MIDITimedDataMsg* msg) = 0;
};

// Asks a table of processors in order; the first refusal refuses.
class MIDIMultiProcessor : public MIDIProcessor {
 public:
  MIDIProcessor** processors;  // the table is owned, the processors are not
  int32_t num_processors;

  // A table of num_processors entries, all null.
  explicit MIDIMultiProcessor(int32_t num_processors);
  ~MIDIMultiProcessor() override;
  MIDIMultiProcessor(const MIDIMultiProcessor&) = delete;
  MIDIMultiProcessor& operator=(const MIDIMultiProcessor&) = delete;

  bool Process(MIDITimedDataMsg* msg) override;
};

// Moves notes by a per-channel amount; refuses notes that would leave 0..127.
class MIDIProcessorTransposer : public MIDIProcessor {
 public:
  int32_t transpose[16];

  MIDIProcessorTransposer();
  void SetAllTransposes(int32_t amount);
  bool Process(MIDITimedDataMsg* msg) override;
};

// Maps each channel to another; a target of -1 drops that channel's messages.
class MIDIProcessorRechannelizer : public MIDIProcessor {
 public:
  int32_t rechan_map[16];

  MIDIProcessorRechannelizer();
  void SetAllRechan(int32_t channel);
  bool Process(MIDITimedDataMsg* msg) override;
};

}  // namespace tonvera
