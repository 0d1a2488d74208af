#pragma once
// The abstract real-time driver: an input queue and an output queue, optional message
// processors for input, output and the thru copy, an optional tick receiver served before
// each output pass, and a matrix of the notes sounding on the output.

#include <cstdint>
#include <mutex>

#include "midi/driver/midi_queue.h"
#include "midi/driver/midi_tick.h"
#include "midi/midi_matrix.h"
#include "midi/midi_msg.h"
#include "midi/midi_process.h"

namespace tonvera {

// Threads: a real driver is entered by its timer thread (TimeTick), its input thread
// (HardwareMsgIn) and the application. Every writer of the output queue and the output
// pass run under the driver's lock (GetLock, recursive). An application that changes what
// the tick receiver reads (a sequencer, a manager) holds the lock meanwhile; it must not hold
// it while it closes devices or stops the timer, which wait for the other threads.
// The input queue has one producer (the input thread) and one consumer (the application).
class MIDIDriver : public MIDITick {
 public:
  explicit MIDIDriver(int32_t queue_size);
  ~MIDIDriver() override = default;
  MIDIDriver(const MIDIDriver&) = delete;
  MIDIDriver& operator=(const MIDIDriver&) = delete;

  // Serves the tick receiver, then sends queued messages until the device refuses one
  // (it stays at the head for the next tick).
  void TimeTick(uint32_t sys_time_ms) override;
  // Empties both queues and the output note counts.
  virtual void ResetQueues();
  // For every message a device delivers; false when a queue had no room (the message is
  // then lost for that queue).
  virtual bool HardwareMsgIn(MIDITimedDataMsg& msg);
  // Sends one message to the device; false leaves it queued.
  virtual bool HardwareMsgOut(const MIDITimedDataMsg& msg) = 0;

  void SetInputProcessor(MIDIProcessor* p) { in_proc = p; }
  MIDIProcessor* GetInputProcessor() const { return in_proc; }
  void SetOutputProcessor(MIDIProcessor* p) { out_proc = p; }
  MIDIProcessor* GetOutputProcessor() const { return out_proc; }
  void SetThruProcessor(MIDIProcessor* p) { thru_proc = p; }
  MIDIProcessor* GetThruProcessor() const { return thru_proc; }
  void SetThruEnable(bool f) { thru_enable = f; }
  bool GetThruEnable() const { return thru_enable; }
  void SetTickProcessor(MIDITick* t) { tick_proc = t; }
  MIDITick* GetTickProcessor() const { return tick_proc; }

  // The queue the application reads received messages from (CanGet, Peek, Next).
  MIDIQueue* InputQueue() { return &in_queue; }
  const MIDIQueue* OutputQueue() const { return &out_queue; }
  const MIDIMatrix& GetOutMatrix() const { return out_matrix; }

  bool CanOutputMessage() const { return out_queue.CanPut(); }
  // The one way messages of the library reach the output queue: the output processor may
  // refuse or change it, the note matrix counts it. False when it was refused, or dropped
  // because the queue was full (the matrix then does not count it) or because the copy of its
  // payload was refused memory (OutputRanOutOfMemory then tells so).
  bool OutputMessage(MIDITimedDataMsg& msg);
  // True when the last OutputMessage dropped its message for want of memory.
  bool OutputRanOutOfMemory() const { return output_out_of_memory; }
  // Note-offs for every note the matrix counts on the channel (0..15), then damper pedal
  // off and all notes off.
  void AllNotesOff(int32_t channel);
  void AllNotesOff();

  std::recursive_mutex& GetLock() const { return lock; }

 protected:
  mutable std::recursive_mutex lock;
  MIDIQueue in_queue;
  MIDIQueue out_queue;
  MIDIProcessor* in_proc = nullptr;    // not owned
  MIDIProcessor* out_proc = nullptr;   // not owned
  MIDIProcessor* thru_proc = nullptr;  // not owned
  bool thru_enable = false;
  MIDITick* tick_proc = nullptr;  // not owned
  MIDIMatrix out_matrix;
  bool output_out_of_memory = false;
};

}  // namespace tonvera
