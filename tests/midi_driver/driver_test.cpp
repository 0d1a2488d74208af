/*
 * Tests the MIDI output path: the ring queue, the driver that moves messages from its input
 * through optional input, thru and output processors to a hardware hook, the all-notes-off helper
 * that works from the output matrix's note counts, and the dump driver that prints ticks and
 * output. RecordingDriver overrides only the hardware hook, so a test sees what each tick
 * delivered and can make delivery fail. Queued output reaches the hardware on a TimeTick, so most
 * tests queue first, tick, and then inspect the recorded bytes.
 */
#include <gtest/gtest.h>

#include "tests/support/stdio_capture.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "midi/driver/midi_driver.h"
#include "midi/driver/midi_driver_dump.h"
#include "midi/driver/midi_queue.h"

using tonvera::MIDIDriver;
using tonvera::MIDIDriverDump;
using tonvera::MIDIProcessor;
using tonvera::MIDIQueue;
using tonvera::MIDITick;
using tonvera::MIDITimedDataMsg;

namespace {

// Narrows channel, note and velocity to bytes. A velocity of 0 is how these tests write a
// note-off, and the time defaults to 0.
MIDITimedDataMsg NoteOn(int ch, int note, int vel, uint32_t time = 0) {
  MIDITimedDataMsg m;
  m.SetNoteOn(static_cast<uint8_t>(ch), static_cast<uint8_t>(note), static_cast<uint8_t>(vel));
  m.SetTime(time);
  return m;
}

// Records what would go to the hardware; can refuse from a given message on.
class RecordingDriver : public MIDIDriver {
 public:
  explicit RecordingDriver(int size) : MIDIDriver(size) {}
  // Returning false tells the driver that delivery failed; the tick test below shows that a
  // refused message stays queued and goes out on a later tick.
  bool HardwareMsgOut(const MIDITimedDataMsg& msg) override {
    if (refuse) return false;
    sent.push_back(msg);
    return true;
  }
  std::vector<MIDITimedDataMsg> sent;
  bool refuse = false;
};

// Flattens messages to {status, data1, data2} triples so that the expected output can be written
// as a literal; time and payload are not compared.
std::vector<std::vector<int>> Bytes(const std::vector<MIDITimedDataMsg>& msgs) {
  std::vector<std::vector<int>> out;
  for (const MIDITimedDataMsg& m : msgs) out.push_back({m.status, m.byte1, m.byte2});
  return out;
}

// A queue of 4 slots holds 3 messages, so one slot stays free to tell full from empty. A put into
// a full queue returns false and leaves the waiting messages untouched.
TEST(MIDIQueue, HoldsOneLessThanItsSlotsAndDropsWhenFull) {
  MIDIQueue q(4);
  EXPECT_FALSE(q.CanGet());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(q.Put(NoteOn(0, 60 + i, 100, i)));
  EXPECT_FALSE(q.CanPut());
  // The new message is dropped; what waits stays, in order.
  EXPECT_FALSE(q.Put(NoteOn(0, 99, 0)));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(q.CanGet());
    EXPECT_EQ(q.Peek().byte1, 60 + i);
    EXPECT_EQ(q.Peek().time, static_cast<uint32_t>(i));
    q.Next();
  }
  EXPECT_FALSE(q.CanGet());
  q.Next();  // on an empty queue: nothing
  EXPECT_FALSE(q.CanGet());
  EXPECT_TRUE(q.CanPut());

  // Wrapping round the ring keeps the order.
  for (int round = 0; round < 10; ++round) {
    // Each round makes two puts and two gets, so the read and write positions travel 20 slots in
    // all, several times round the 4-slot ring; order must survive each wrap.
    EXPECT_TRUE(q.Put(NoteOn(0, round, 1)));
    EXPECT_TRUE(q.Put(NoteOn(0, round + 50, 1)));
    EXPECT_EQ(q.Peek().byte1, round);
    q.Next();
    EXPECT_EQ(q.Peek().byte1, round + 50);
    q.Next();
  }
  q.Put(NoteOn(0, 1, 1));
  q.Clear();
  EXPECT_FALSE(q.CanGet());
}

// The local message is cleared after the put, yet the queued message still has the payload's 2
// used bytes of 3. Put therefore copies the bytes, not only a pointer to them.
TEST(MIDIQueue, PutCopiesThePayload) {
  MIDIQueue q(2);
  MIDITimedDataMsg m;
  m.SetSystemMessage(0xF0);
  tonvera::MIDISystemExclusive e(3);
  e.PutByte(1);
  e.PutByte(2);
  m.CopyPayload(&e);
  ASSERT_TRUE(q.Put(m));
  m.Clear();
  ASSERT_NE(q.Peek().GetPayload(), nullptr);
  EXPECT_EQ(q.Peek().GetPayload()->length, 2);
  EXPECT_EQ(q.Peek().GetPayload()->buf[1], 2);
}

// 256 slots hold 255 messages, so the 256th HardwareMsgIn fails. The i % 128 keeps the note inside
// MIDI's 7-bit range.
TEST(MIDIDriver, InputQueueOf256TakesTwoHundredFiftyFive) {
  RecordingDriver d(256);
  for (int i = 0; i < 255; ++i) {
    MIDITimedDataMsg m = NoteOn(0, i % 128, 1);
    EXPECT_TRUE(d.HardwareMsgIn(m)) << i;
  }
  MIDITimedDataMsg m = NoteOn(0, 1, 1);
  EXPECT_FALSE(d.HardwareMsgIn(m));
  // Thru off: nothing went to the output.
  EXPECT_FALSE(d.OutputQueue()->CanGet());
}

// Refuses note-ons of velocity 0, which these tests use as note-offs, and passes everything else.
class Refuse : public MIDIProcessor {
 public:
  bool Process(MIDITimedDataMsg* m) override { return !(m->IsNoteOn() && m->byte2 == 0); }
};

class AddVelocity : public MIDIProcessor {
 public:
  bool Process(MIDITimedDataMsg* m) override {
    if (m->IsNoteOn()) m->byte2 = 99;
    return true;
  }
};

// Moves a note-off one key up, so the off that goes out no longer names the note that was counted.
class MoveNote : public MIDIProcessor {
 public:
  bool Process(MIDITimedDataMsg* m) override {
    if (m->IsNoteOn() && m->byte2 == 0) m->byte1 = static_cast<uint8_t>(m->byte1 + 1);
    return true;
  }
};

TEST(MIDIDriver, ThruCopiesPastOutputProcessorAndMatrix) {
  RecordingDriver d(8);
  Refuse refuse_offs;
  AddVelocity velocity;
  d.SetOutputProcessor(&refuse_offs);

  // Thru off: the input queue only.
  MIDITimedDataMsg m = NoteOn(3, 64, 0);
  EXPECT_TRUE(d.HardwareMsgIn(m));
  EXPECT_TRUE(d.InputQueue()->CanGet());
  EXPECT_FALSE(d.OutputQueue()->CanGet());

  // Thru on: a note-off goes out although the output processor refuses note-offs, and the
  // note-on changed by the thru processor is not counted by the output matrix.
  d.SetThruEnable(true);
  m = NoteOn(3, 64, 0);
  EXPECT_TRUE(d.HardwareMsgIn(m));
  d.SetThruProcessor(&velocity);
  m = NoteOn(3, 65, 10);
  EXPECT_TRUE(d.HardwareMsgIn(m));
  d.TimeTick(1);
  // 0x93 is a note-on on channel index 3. Only the second message has velocity 99, because the
  // thru processor was set after the first message had already been copied to the output.
  EXPECT_EQ(Bytes(d.sent), (std::vector<std::vector<int>>{{0x93, 64, 0}, {0x93, 65, 99}}));
  // Messages copied by thru are not counted as sounding notes, so the output matrix stays at zero.
  EXPECT_EQ(d.GetOutMatrix().total_count, 0);

  // A refusing input processor consumes the message.
  Refuse refuse_in;
  d.SetInputProcessor(&refuse_in);
  m = NoteOn(3, 66, 0);
  EXPECT_TRUE(d.HardwareMsgIn(m));
  d.TimeTick(2);
  EXPECT_EQ(d.sent.size(), 2u);

  // A refusing thru processor keeps the message from the output only.
  d.SetInputProcessor(nullptr);
  d.SetThruProcessor(&refuse_in);
  while (d.InputQueue()->CanGet()) d.InputQueue()->Next();
  m = NoteOn(3, 67, 0);
  EXPECT_TRUE(d.HardwareMsgIn(m));
  d.TimeTick(3);
  EXPECT_EQ(d.sent.size(), 2u);
  // The thru processor kept the message from the output only; it still waits in the input queue.
  // The loop above emptied that queue, so this message is at the front.
  ASSERT_TRUE(d.InputQueue()->CanGet());
  EXPECT_EQ(d.InputQueue()->Peek().byte1, 67);
}

// With 3 slots, each queue holds 2. Thru puts every input message into the output queue as well,
// and HardwareMsgIn reports false when that second put fails.
TEST(MIDIDriver, FullOutputQueueMakesInputReportFalse) {
  RecordingDriver d(3);
  d.SetThruEnable(true);
  MIDITimedDataMsg m = NoteOn(0, 1, 1);
  EXPECT_TRUE(d.HardwareMsgIn(m));
  EXPECT_TRUE(d.HardwareMsgIn(m));
  // The input queue is full now.
  EXPECT_FALSE(d.HardwareMsgIn(m));
  // Freeing one input slot does not help, because the output queue was never ticked and still
  // holds two messages.
  d.InputQueue()->Next();
  // Room in the input again, but the output is full.
  EXPECT_FALSE(d.HardwareMsgIn(m));
}

TEST(MIDIDriver, AllNotesOffSendsOneOffPerCountedNote) {
  RecordingDriver d(64);
  MIDITimedDataMsg m = NoteOn(2, 60, 100);
  d.OutputMessage(m);
  d.OutputMessage(m);
  m = NoteOn(2, 72, 100);
  d.OutputMessage(m);
  d.TimeTick(0);
  d.sent.clear();

  d.AllNotesOff(2);
  d.AllNotesOff(5);
  d.TimeTick(1);
  // Each counted note-on gets its own note-off, so note 60 gets two because it was sent twice.
  // Then come controllers 64 and 123, sustain off and all notes off in MIDI, on that channel.
  // Channel 5 had no notes, so it gets only the two controllers.
  EXPECT_EQ(Bytes(d.sent), (std::vector<std::vector<int>>{{0x92, 60, 0},
                                                          {0x92, 60, 0},
                                                          {0x92, 72, 0},
                                                          {0xB2, 64, 0},
                                                          {0xB2, 123, 0},
                                                          {0xB5, 64, 0},
                                                          {0xB5, 123, 0}}));
  EXPECT_EQ(d.GetOutMatrix().total_count, 0);

  d.sent.clear();
  // No note is counted any more, so without a channel argument each of the 16 channels gets just
  // its two controllers, 32 messages in all.
  d.AllNotesOff();
  d.TimeTick(2);
  ASSERT_EQ(d.sent.size(), 32u);
  for (int ch = 0; ch < 16; ++ch) {
    EXPECT_EQ(d.sent[2 * ch].status, 0xB0 + ch);
    EXPECT_EQ(d.sent[2 * ch + 1].byte1, 123);
  }
  // Values outside 0..15 queue nothing.
  d.AllNotesOff(16);  // not a channel
  d.AllNotesOff(-1);
  EXPECT_FALSE(d.OutputQueue()->CanGet());
}

TEST(MIDIDriver, AllNotesOffEndsWhenTheOutputProcessorRefusesOrMovesNotes) {
  Refuse refuse;
  MoveNote move;
  MIDIProcessor* processors[] = {&refuse, &move};
  for (MIDIProcessor* p : processors) {
    RecordingDriver d(64);
    MIDITimedDataMsg m = NoteOn(0, 60, 100);
    for (int i = 0; i < 3; ++i) d.OutputMessage(m);
    d.TimeTick(0);
    d.sent.clear();
    d.SetOutputProcessor(p);
    // The processor either refuses the off for note 60 or moves it to 61, so what goes out never
    // lowers the count for note 60.
    d.AllNotesOff(0);  // must return
    d.TimeTick(1);
    if (p == &refuse) {
      EXPECT_EQ(d.sent.size(), 2u);  // only the two controllers
    } else {
      EXPECT_EQ(d.sent.size(), 5u);  // three moved offs, two controllers
    }
  }
}

// A queue of 4 holds 3 messages; after the note-on, its off and a second note-on, it is full.
TEST(MIDIDriver, AllNotesOffIntoAFullQueueKeepsWaitingMessages) {
  RecordingDriver d(4);
  MIDITimedDataMsg m = NoteOn(0, 60, 100);
  d.OutputMessage(m);
  m = NoteOn(0, 60, 0);
  d.OutputMessage(m);
  m = NoteOn(0, 61, 100);
  d.OutputMessage(m);
  EXPECT_FALSE(d.CanOutputMessage());
  // A dropped message is not counted.
  m = NoteOn(0, 62, 100);
  EXPECT_FALSE(d.OutputMessage(m));
  EXPECT_EQ(d.GetOutMatrix().note_count[0][62], 0);
  // With the queue full, AllNotesOff adds nothing, and the three waiting messages go out unchanged
  // on the next tick.
  d.AllNotesOff();
  d.TimeTick(0);
  EXPECT_EQ(Bytes(d.sent), (std::vector<std::vector<int>>{{0x90, 60, 100}, {0x90, 60, 0}, {0x90, 61, 100}}));
}

// On each tick, records the time and queues, through the same driver, a note-on stamped with that
// time.
class TickRecorder : public MIDITick {
 public:
  explicit TickRecorder(MIDIDriver* d) : driver(d) {}
  void TimeTick(uint32_t t) override {
    times.push_back(t);
    MIDITimedDataMsg m = NoteOn(1, 70, 80, t);
    driver->OutputMessage(m);
  }
  MIDIDriver* driver;
  std::vector<uint32_t> times;
};

// While the hardware refuses, the tick processor still runs on every tick and its messages pile up
// in the queue. Once delivery is accepted, all three go out in order on the tick at 30.
TEST(MIDIDriver, TickServesReceiverFirstAndRetriesRefusedMessages) {
  RecordingDriver d(16);
  TickRecorder rec(&d);
  d.SetTickProcessor(&rec);
  d.refuse = true;
  d.TimeTick(10);
  d.TimeTick(20);
  EXPECT_TRUE(d.sent.empty());
  d.refuse = false;
  d.TimeTick(30);
  EXPECT_EQ(rec.times, (std::vector<uint32_t>{10, 20, 30}));
  ASSERT_EQ(d.sent.size(), 3u);
  EXPECT_EQ(d.sent[0].time, 10u);
  EXPECT_EQ(d.sent[2].time, 30u);

  // ResetQueues empties the queues and clears the output note counts.
  d.ResetQueues();
  EXPECT_EQ(d.GetOutMatrix().total_count, 0);
  EXPECT_FALSE(d.InputQueue()->CanGet());
}

// Both TICK lines print before any OUTPUT line, because messages queued after tick 5 are printed
// only when the tick at 123456789 delivers them. Channels print 1-based: index 9 shows as Ch 10.
TEST(MIDIDriverDump, PrintsTicksBeforeTheirOutput) {
  Capture cap;
  MIDIDriverDump d(16, cap.file);
  d.TimeTick(5);
  MIDITimedDataMsg m = NoteOn(0, 60, 100);
  d.OutputMessage(m);
  m.SetControlChange(9, 7, 127);
  d.OutputMessage(m);
  m.SetTempo(500000);
  d.OutputMessage(m);
  d.TimeTick(123456789);
  EXPECT_EQ(cap.Text(),
            "TICK  :        5\n"
            "TICK  : 123456789\n"
            "OUTPUT: Ch  1  NOTE ON       Note  60  Vel  100  \n"
            "OUTPUT: Ch 10  CTRL CHANGE   Ctrl   7  Val  127  \n"
            "OUTPUT: SYSTEM MSG   META-EVENT   Type 51  \n");
}

}  // namespace
