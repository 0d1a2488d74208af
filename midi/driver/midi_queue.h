#pragma once
// A fixed-size ring of timed messages. It holds at most bufsize - 1 messages.
//
// One producer and one consumer may use it from two threads without a lock: a put writes
// the slot before it publishes the new index, and a get reads the slot before it frees it.
// Several producers must be serialized by their owner (MIDIDriver does).

#include <atomic>
#include <cstdint>

#include "midi/midi_msg.h"

namespace tonvera {

class MIDIQueue {
 public:
  // num_msgs slots (at least 1), allocated once.
  explicit MIDIQueue(int32_t num_msgs);
  virtual ~MIDIQueue();
  MIDIQueue(const MIDIQueue&) = delete;
  MIDIQueue& operator=(const MIDIQueue&) = delete;

  // Empties the queue; the slots keep their old contents.
  void Clear();
  bool CanPut() const;
  bool CanGet() const;
  // Stores a deep copy of msg. A full queue, or a payload whose copy is refused memory, drops
  // the new message (false) and keeps everything that waits in it.
  bool Put(const MIDITimedDataMsg& msg);
  // The oldest message, not removed. Only meaningful when CanGet().
  const MIDITimedDataMsg& Peek() const { return buffer[next_out.load(std::memory_order_relaxed)]; }
  // Removes the oldest message (nothing when empty).
  void Next();

  int32_t GetBufferSize() const { return bufsize; }

 private:
  // A ring that could not get its memory is this one slot: it holds nothing, and Put says so.
  MIDITimedDataMsg no_room;
  MIDITimedDataMsg* buffer;
  int32_t bufsize;
  std::atomic<int32_t> next_in;
  std::atomic<int32_t> next_out;
};

}  // namespace tonvera
