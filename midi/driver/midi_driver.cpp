#include "midi/driver/midi_driver.h"

namespace tonvera {

MIDIDriver::MIDIDriver(int32_t queue_size) : in_queue(queue_size), out_queue(queue_size) {}

void MIDIDriver::TimeTick(uint32_t sys_time_ms) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (tick_proc) tick_proc->TimeTick(sys_time_ms);
  while (out_queue.CanGet()) {
    if (!HardwareMsgOut(out_queue.Peek())) break;
    out_queue.Next();
  }
}

void MIDIDriver::ResetQueues() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  in_queue.Clear();
  out_queue.Clear();
  out_matrix.Clear();
}

bool MIDIDriver::HardwareMsgIn(MIDITimedDataMsg& msg) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (in_proc && !in_proc->Process(&msg)) return true;
  if (!in_queue.Put(msg)) return false;
  if ((thru_proc && !thru_proc->Process(&msg)) || !thru_enable) return true;
  // The thru copy goes straight to the output, past the output processor and the matrix.
  return out_queue.Put(msg);
}

bool MIDIDriver::OutputMessage(MIDITimedDataMsg& msg) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  output_out_of_memory = false;
  if (out_proc && !out_proc->Process(&msg)) return false;
  if (!out_queue.CanPut()) return false;
  out_matrix.Process(msg);
  // With room in the queue, only the copy of a payload can fail.
  if (out_queue.Put(msg)) return true;
  output_out_of_memory = true;
  return false;
}

void MIDIDriver::AllNotesOff(int32_t channel) {
  if (channel < 0 || channel > 15) return;
  std::lock_guard<std::recursive_mutex> guard(lock);
  const uint8_t ch = static_cast<uint8_t>(channel);
  MIDITimedDataMsg msg;
  if (out_matrix.channel_count[channel] > 0) {
    for (int note = 0; note < 128; ++note) {
      // As many note-offs as note-ons were counted, and no more: an output processor that
      // refuses or changes the note-off leaves the count, and must not keep the walk here.
      int attempts = out_matrix.note_count[channel][note];
      while (attempts-- > 0 && out_matrix.note_count[channel][note] != 0) {
        msg.SetNoteOn(ch, static_cast<uint8_t>(note), 0);
        msg.SetTime(0);
        OutputMessage(msg);
      }
    }
  }
  msg.SetControlChange(ch, 64, 0);  // damper pedal off
  msg.SetTime(0);
  OutputMessage(msg);
  msg.SetControlChange(ch, 123, 0);  // all notes off
  msg.SetTime(0);
  OutputMessage(msg);
}

void MIDIDriver::AllNotesOff() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  for (int32_t ch = 0; ch < 16; ++ch) AllNotesOff(ch);
}

}  // namespace tonvera
