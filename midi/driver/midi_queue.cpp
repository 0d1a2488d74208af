/*
 * Implements the lock-free ring for one producer and one consumer. Put fills the slot at next_in,
 * then publishes the advanced index with a release store. The consumer's acquire load of next_in
 * in CanGet or Next makes that slot visible. Next frees the slot by advancing next_out. One slot
 * always stays empty, so equal indices mean empty, never full.
 */
#include "midi/driver/midi_queue.h"

#include <new>

namespace tonvera {

MIDIQueue::MIDIQueue(int32_t num_msgs)
    : buffer(nullptr), bufsize(num_msgs > 0 ? num_msgs : 1), next_in(0), next_out(0) {
  buffer = new (std::nothrow) MIDITimedDataMsg[bufsize];
  // A refused allocation turns the ring into the built-in slot; with bufsize 1, (0 + 1) % 1 is 0,
  // which equals next_out, so CanPut is false and every Put fails.
  if (!buffer) {
    buffer = &no_room;
    bufsize = 1;
  }
}

MIDIQueue::~MIDIQueue() {
  if (buffer != &no_room) delete[] buffer;
}

void MIDIQueue::Clear() {
  next_in.store(0, std::memory_order_release);
  next_out.store(0, std::memory_order_release);
}

bool MIDIQueue::CanPut() const {
  const int32_t in = next_in.load(std::memory_order_relaxed);
  return (in + 1) % bufsize != next_out.load(std::memory_order_acquire);
}

bool MIDIQueue::CanGet() const {
  return next_in.load(std::memory_order_acquire) != next_out.load(std::memory_order_relaxed);
}

bool MIDIQueue::Put(const MIDITimedDataMsg& msg) {
  const int32_t in = next_in.load(std::memory_order_relaxed);
  const int32_t after = (in + 1) % bufsize;
  if (after == next_out.load(std::memory_order_acquire)) return false;
  buffer[in] = msg;
  // A payload whose copy ran out of memory would go out cut short: the message is dropped.
  if (!PayloadCopied(msg.payload, buffer[in].payload)) {
    buffer[in].ClearPayload();
    return false;
  }
  next_in.store(after, std::memory_order_release);
  return true;
}

void MIDIQueue::Next() {
  const int32_t out = next_out.load(std::memory_order_relaxed);
  if (out == next_in.load(std::memory_order_acquire)) return;  // empty
  next_out.store((out + 1) % bufsize, std::memory_order_release);
}

}  // namespace tonvera
