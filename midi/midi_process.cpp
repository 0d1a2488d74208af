/*
 * Provides message filters that can change a message in place or refuse it: a chain that asks each
 * processor in turn, a per-channel note transposer and a channel remapper. It also implements a
 * note matrix that counts sounding notes per channel and note. The matrix's Process reports
 * whether a message changed those counts; hold pedal changes and other messages report false.
 */
#include "midi/midi_process.h"

#include <cstring>
#include <new>

#include "midi/midi_matrix.h"

namespace tonvera {

// ---- processors ----

MIDIMultiProcessor::MIDIMultiProcessor(int32_t n) : processors(nullptr), num_processors(0) {
  if (n > 0) {
    // If the table cannot be allocated, num_processors stays 0, so Process accepts every message.
    processors = new (std::nothrow) MIDIProcessor*[n];
    if (processors) {
      num_processors = n;
      for (int32_t i = 0; i < n; ++i) processors[i] = nullptr;
    }
  }
}

MIDIMultiProcessor::~MIDIMultiProcessor() { delete[] processors; }

bool MIDIMultiProcessor::Process(MIDITimedDataMsg* msg) {
  for (int32_t i = 0; i < num_processors; ++i) {
    if (processors[i] && !processors[i]->Process(msg)) return false;
  }
  return true;
}

MIDIProcessorTransposer::MIDIProcessorTransposer() { SetAllTransposes(0); }

void MIDIProcessorTransposer::SetAllTransposes(int32_t amount) {
  for (int32_t& t : transpose) t = amount;
}

bool MIDIProcessorTransposer::Process(MIDITimedDataMsg* msg) {
  if (msg->IsNoteOn() || msg->IsNoteOff() || msg->IsPolyPressure()) {
    // The sum is computed in 64 bits to avoid overflow. For example, note 60 transposed by 70
    // gives 130, which is refused and leaves the message unchanged.
    int64_t n = int64_t{msg->byte1} + transpose[msg->status & 0x0F];
    if (n < 0 || n > 127) return false;
    msg->byte1 = static_cast<uint8_t>(n);
  }
  return true;
}

MIDIProcessorRechannelizer::MIDIProcessorRechannelizer() {
  for (int32_t c = 0; c < 16; ++c) rechan_map[c] = c;
}

void MIDIProcessorRechannelizer::SetAllRechan(int32_t channel) {
  for (int32_t& c : rechan_map) c = channel;
}

bool MIDIProcessorRechannelizer::Process(MIDITimedDataMsg* msg) {
  if (!msg->IsChannelMsg()) return true;
  int32_t target = rechan_map[msg->status & 0x0F];
  if (target == -1) return false;
  // Keeps the message type in the high nibble and replaces only the channel.
  msg->status = static_cast<uint8_t>((msg->status & 0xF0) | (target & 0x0F));
  return true;
}

// ---- note matrix ----

bool MIDIMatrix::Process(const MIDIMsg& msg) {
  if (!msg.IsChannelMsg()) return false;
  int32_t c = msg.status & 0x0F;
  int32_t n = msg.byte1 & 0x7F;
  if (msg.IsChannelModeMsg()) {
    ClearChannel(c);
    return true;
  }
  // A note-on with velocity 0 falls through and is counted as a note-off.
  if (msg.IsNoteOn() && msg.byte2 > 0) {
    IncNoteCount(msg, c, n);
    return true;
  }
  if (msg.IsNoteOn() || msg.IsNoteOff()) {
    DecNoteCount(msg, c, n);
    return true;
  }
  if (msg.IsControlChange() && msg.byte1 == 64) {
    // Controller 64 values from 64 to 127 set bit 0x40, which marks the pedal as down.
    hold_pedal[c] = (msg.byte2 & 0x40) != 0;
    return false;
  }
  OtherMessage(msg);
  return false;
}

void MIDIMatrix::Clear() {
  // No note count exceeds the total, so with a total of 0 the table is clear
  // already: clearing costs little for the many tracks that sound nothing.
  if (total_count != 0) std::memset(note_count, 0, sizeof note_count);
  for (int32_t c = 0; c < 16; ++c) {
    channel_count[c] = 0;
    hold_pedal[c] = false;
  }
  total_count = 0;
}

void MIDIMatrix::DecNoteCount(const MIDIMsg&, int32_t channel, int32_t note) {
  // A note-off without a matching note-on is ignored, so the counts never go below zero.
  if (note_count[channel][note] > 0) {
    --note_count[channel][note];
    --channel_count[channel];
    --total_count;
  }
}

void MIDIMatrix::IncNoteCount(const MIDIMsg&, int32_t channel, int32_t note) {
  ++note_count[channel][note];
  ++channel_count[channel];
  ++total_count;
}

void MIDIMatrix::ClearChannel(int32_t channel) {
  for (int32_t n = 0; n < 128; ++n) {
    // The total drops by each note's count, so it stays equal to the sum over all channels.
    total_count -= note_count[channel][n];
    note_count[channel][n] = 0;
  }
  channel_count[channel] = 0;
  hold_pedal[channel] = false;
}

void MIDIMatrix::OtherMessage(const MIDIMsg&) {}

}  // namespace tonvera
