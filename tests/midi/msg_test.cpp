/*
 * Checks the MIDI message types. It covers the fixed-width text MsgToText writes, which predicates
 * service messages answer, message lengths by status byte, and the pan, tempo, time signature and
 * bender conversions. It also checks the sysex buffer's capacity and checksum, deep copying of
 * payloads in MIDITimedDataMsg, and the equality and ordering CompareEvents gives. Messages are
 * built with the setters, and fields are then set by hand to reach states the setters never make,
 * such as a read tempo of length 3 or a service value of 7 or -1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "midi/midi_msg.h"

using namespace tonvera;

namespace {

// The message starts default-constructed and f sets it up, so each table row is one expression.
MIDIMsg Make(const std::function<void(MIDIMsg&)>& f) {
  MIDIMsg m;
  f(m);
  return m;
}

std::string Text(const MIDIMsg& m) {
  char buf[MSG_TEXT_BUFFER_SIZE + 16];
  // Filling with 'X' lets the loop below spot any byte written past MSG_TEXT_BUFFER_SIZE; the
  // return then depends on MsgToText ending the text within that size.
  std::memset(buf, 'X', sizeof buf);
  m.MsgToText(buf);
  // Nothing is written past the 64 bytes callers provide.
  for (size_t i = MSG_TEXT_BUFFER_SIZE; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 'X');
  return buf;
}

struct TextCase {
  const char* name;
  MIDIMsg msg;
  const char* text;
};

}  // namespace

TEST(MIDIMsgText, TableOfMessages) {
  // Each expected text is exact, trailing spaces included. Setters leave length at 0, so a built
  // tempo shows only its type; with length 3, as a reader sets it, the three bytes of 500000 =
  // 0x07A120 appear as 07 A1 20.
  const TextCase cases[] = {
      {"note on", Make([](MIDIMsg& m) { m.SetNoteOn(0, 60, 100); }), "Ch  1  NOTE ON       Note  60  Vel  100  "},
      {"note on velocity 0", Make([](MIDIMsg& m) { m.SetNoteOn(9, 60, 0); }),
       "Ch 10  NOTE ON       Note  60  Vel    0    (Note off)  "},
      {"note off", Make([](MIDIMsg& m) { m.SetNoteOff(15, 127, 64); }), "Ch 16  NOTE OFF      Note 127  Vel   64  "},
      {"poly pressure", Make([](MIDIMsg& m) { m.SetPolyPressure(2, 1, 2); }),
       "Ch  3  POLY PRES.    Note   1  Pres   2  "},
      {"control change", Make([](MIDIMsg& m) { m.SetControlChange(0, 7, 100); }),
       "Ch  1  CTRL CHANGE   Ctrl   7  Val  100  "},
      {"program change", Make([](MIDIMsg& m) { m.SetProgramChange(4, 5); }), "Ch  5  PROG CHANGE   PG     5  "},
      {"channel pressure", Make([](MIDIMsg& m) { m.SetChannelPressure(0, 33); }), "Ch  1  CHAN PRES.    Pres  33  "},
      {"bender low", Make([](MIDIMsg& m) { m.SetPitchBend(0, int16_t(-8192)); }), "Ch  1  BENDER        Val -8192  "},
      {"bender high", Make([](MIDIMsg& m) { m.SetPitchBend(1, int16_t(8191)); }), "Ch  2  BENDER        Val  8191  "},
      {"channel mode", Make([](MIDIMsg& m) { m.SetControlChange(0, 123, 0); }),
       "Ch  1  All Notes Off  Type 123  Mode   0 "},
      {"beat marker", Make([](MIDIMsg& m) { m.SetBeatMarker(); }), "SERVICE  BEAT MARKER  "},
      {"user app marker", Make([](MIDIMsg& m) { m.SetUserAppMarker(); }), "SERVICE  USERAPP MARKER  "},
      {"no operation", Make([](MIDIMsg& m) { m.service = 2; }), "SERVICE  NO OPERATION  "},
      {"service 7", Make([](MIDIMsg& m) { m.service = 7; }), "SERVICE  ERROR INVALID SERVICE  "},
      {"service -1", Make([](MIDIMsg& m) { m.service = -1; }), "SERVICE  ERROR INVALID SERVICE  "},
      {"built tempo shows no data", Make([](MIDIMsg& m) { m.SetTempo(500000); }),
       "SYSTEM MSG   META-EVENT   Type 51  "},
      {"read tempo shows 3 bytes", Make([](MIDIMsg& m) { m.SetTempo(500000); m.length = 3; }),
       "SYSTEM MSG   META-EVENT   Type 51  Data 07  A1  20  "},
      {"read time signature, the longest text", Make([](MIDIMsg& m) { m.SetTimeSig(4, 2, 24, 8); m.length = 5; }),
       "SYSTEM MSG   META-EVENT   Type 58  Data 04  04  02  18  08  "},
      {"system exclusive", Make([](MIDIMsg& m) { m.SetSystemMessage(0xF0); }), "SYSTEM MSG   SYSEX-N       "},
      {"system exclusive continuation", Make([](MIDIMsg& m) { m.SetSystemMessage(0xF7); }),
       "SYSTEM MSG   SYSEX-A       "},
      {"clock", Make([](MIDIMsg& m) { m.SetSystemMessage(0xF8); }), "Ch  9  CHANNEL MSG  ERROR 0xF0  "},
      {"status below 0x80", Make([](MIDIMsg& m) { m.status = 0x20; }), "Ch  1  CHANNEL MSG  ERROR 0x20  "},
  };
  // c.name labels the row that fails.
  for (const TextCase& c : cases) EXPECT_EQ(Text(c.msg), c.text) << c.name;
  // The longest row's 60 characters are pinned here, so a wider format shows up as a failure.
  EXPECT_EQ(std::strlen("SYSTEM MSG   META-EVENT   Type 58  Data 04  04  02  18  08  "), 60u);
}

// For service values 1, 2, 3 and 7, every predicate must be false and GetLength must be 0, even
// when status and byte1 look like a note-on (0x90) or a tempo meta event (0xFF, 0x51).
TEST(MIDIMsg, ServiceMessagesAnswerNoMidiPredicate) {
  using Pred = bool (MIDIMsg::*)() const;
  const Pred preds[] = {&MIDIMsg::IsNoteOn,         &MIDIMsg::IsNoteOff,      &MIDIMsg::IsPolyPressure,
                        &MIDIMsg::IsControlChange,  &MIDIMsg::IsProgramChange, &MIDIMsg::IsChannelPressure,
                        &MIDIMsg::IsPitchBend,      &MIDIMsg::IsChannelMsg,   &MIDIMsg::IsChannelModeMsg,
                        &MIDIMsg::IsSystemMessage,  &MIDIMsg::IsSysEx,        &MIDIMsg::IsMetaEvent,
                        &MIDIMsg::IsTextEvent,      &MIDIMsg::IsEndOfTrack,   &MIDIMsg::IsTempo};
  for (int service : {1, 2, 3, 7}) {
    // A service message whose bytes look like a note-on and like a meta event.
    for (uint8_t status : {uint8_t(0x90), uint8_t(0xFF)}) {
      MIDIMsg m;
      m.status = status;
      m.byte1 = 0x51;
      m.byte2 = 64;
      m.service = service;
      for (Pred p : preds) EXPECT_FALSE((m.*p)()) << service;
      EXPECT_EQ(m.GetLength(), 0);
    }
  }
  MIDIMsg beat;
  beat.SetBeatMarker();
  EXPECT_TRUE(beat.IsBeatMarker());
  EXPECT_FALSE(beat.IsUserAppMarker());
}

// The expected lengths ignore the channel nibble (0x9F, 0xD3): 3 for channel messages, 2 for 0xC0
// and 0xD0, 0 below 0x80, -1 for 0xF0, and for 0xFF the stored length field as it is, e.g. 200.
TEST(MIDIMsg, Lengths) {
  const struct {
    uint8_t status;
    uint8_t length_field;
    int length;
  } cases[] = {{0x80, 0, 3}, {0x9F, 0, 3}, {0xB0, 0, 3}, {0xC0, 0, 2}, {0xD3, 0, 2}, {0xE0, 0, 3},
               {0x40, 0, 0}, {0xF0, 0, -1}, {0xF2, 0, 3}, {0xF4, 0, 0}, {0xF6, 0, 1}, {0xF8, 0, 1},
               {0xFF, 4, 4}, {0xFF, 200, 200}};
  for (const auto& c : cases) {
    MIDIMsg m;
    m.status = c.status;
    m.length = c.length_field;
    EXPECT_EQ(m.GetLength(), c.length) << std::hex << int(c.status);
  }
}

TEST(MIDIMsg, PanBothWays) {
  const struct {
    double pan;
    uint8_t value;
  } cases[] = {{-1.0, 0},
               {-0.5, 32},
               {0.0, 64},
               {0.5, 96},
               {1.0, 127},
               // Outside the range and NaN: clamped, never wrapped into a status-like byte.
               {-2.0, 0},
               {5.0, 127},
               {-std::numeric_limits<double>::infinity(), 0},
               {std::numeric_limits<double>::infinity(), 127},
               {std::numeric_limits<double>::quiet_NaN(), 64}};
  for (const auto& c : cases) {
    MIDIMsg m;
    m.SetPan(3, c.pan);
    // SetPan always writes controller 10 on the channel given, here 0xB0 | 3; -0.5 maps to 32 and
    // 0.5 to 96 around the centre at 64.
    EXPECT_EQ(m.status, 0xB3);
    EXPECT_EQ(m.byte1, 10);
    EXPECT_EQ(m.byte2, c.value) << c.pan;
  }
  MIDIMsg m;
  m.SetControlChange(0, 10, 127);
  EXPECT_EQ(m.GetPan(), 1.0);
  m.byte2 = 0;
  EXPECT_EQ(m.GetPan(), -1.0);
  m.byte2 = 64;
  EXPECT_EQ(m.GetPan(), 0.0);
}

TEST(MIDIMsg, TempoTimeSignatureAndBender) {
  MIDIMsg m;
  m.SetTempo(500000);
  EXPECT_EQ(m.GetTempo(), 500000u);
  // 500000 microseconds per beat is 120 beats per minute, and GetTempo32 gives that times 32,
  // 3840.
  EXPECT_EQ(m.GetTempo32(), 120u * 32);
  EXPECT_EQ(m.length, 0);
  // Taken as 1 microsecond, this is 60000000 beats per minute, and 60000000 × 32 = 1920000000.
  m.SetTempo(0);
  EXPECT_EQ(m.GetTempo32(), 1920000000u);  // a tempo of 0 is taken as 1
  m.SetTempo32(120 * 32);
  EXPECT_EQ(m.GetTempo(), 500000u);
  m.SetTempo32(0);  // must not divide by zero
  EXPECT_TRUE(m.IsTempo());

  m.SetTimeSig(3, 2, 24, 8);
  EXPECT_EQ(m.GetTimeSigNumerator(), 3);
  // The denominator is 2 raised to the stored power: power 2 gives 4.
  EXPECT_EQ(m.GetTimeSigDenominator(), 4);
  EXPECT_EQ(m.GetTimeSigDenominatorPower(), 2);
  m.SetTimeSig(4, 8, 24, 8);
  // Power 8 would be 256, which does not fit in a byte; 0 is expected.
  EXPECT_EQ(m.GetTimeSigDenominator(), 0);

  // Both bend setters must round-trip the signed range -8192 to 8191 through GetBenderValue.
  for (int v : {-8192, -1, 0, 1, 8191}) {
    m.SetPitchBend(0, int16_t(v));
    EXPECT_EQ(m.GetBenderValue(), v);
    m.SetBenderValue(int16_t(v));
    EXPECT_EQ(m.GetBenderValue(), v);
  }
  m.SetNoteOn(0, 1, 2);
  // byte5 is set by hand so the check below shows SetProgramChange clearing it.
  m.byte5 = 9;
  m.SetProgramChange(1, 7);
  EXPECT_EQ(m.byte2, 0);
  EXPECT_EQ(m.byte5, 0);  // whole-message setters clear the bytes they do not name
  // The two overloads take the type and the 16-bit value in opposite orders; both keep the type in
  // byte1 and return the value through GetMetaValue.
  m.SetMetaEvent(uint8_t(0x21), uint16_t(0x1234));
  EXPECT_EQ(m.GetMetaValue(), 0x1234);
  m.SetMetaEvent(uint16_t(0x0102), uint8_t(0x22));
  EXPECT_EQ(m.byte1, 0x22);
  EXPECT_EQ(m.GetMetaValue(), 0x0102);
}

TEST(MIDISystemExclusive, CapacityAndChecksum) {
  MIDISystemExclusive e(2);
  e.PutChecksumByte(0x10);
  e.PutChecksumByte(0x20);
  e.PutChecksumByte(0xF0);  // dropped, but still summed
  EXPECT_EQ(e.length, 2);
  // 0x10 + 0x20 + 0xF0 = 0x120, whose low byte 0x20 is the expected checksum.
  EXPECT_EQ(e.checksum, 0x20);
  MIDISystemExclusive copy(e);
  EXPECT_TRUE(copy == e);
  EXPECT_EQ(copy.checksum, e.checksum);
  copy.Clear();
  EXPECT_FALSE(copy == e);
  // Empty buffers of capacities 0 and 10 are equal, so equality looks at contents, not capacity.
  MIDISystemExclusive empty1(0), empty2(10);
  EXPECT_TRUE(empty1 == empty2);
}

// A copied message must own its payload, so clearing the copy leaves the original's bytes intact.
// Assigning a message to itself, or copying its own payload into it, must not lose the bytes.
TEST(MIDIDataMsg, PayloadsAreDeepAndSurviveSelfAssignment) {
  MIDISystemExclusive text(5);
  for (char c : std::string("hello")) text.PutByte(uint8_t(c));
  MIDITimedMsg tm;
  tm.status = 0xFF;
  tm.byte1 = 1;
  tm.time = 42;
  MIDITimedDataMsg a(tm, &text);
  ASSERT_NE(a.GetPayload(), nullptr);

  MIDITimedDataMsg b(a);
  EXPECT_NE(b.GetPayload(), a.GetPayload());
  EXPECT_TRUE(b == a);
  b.Clear();
  EXPECT_EQ(a.GetPayload()->length, 5);
  EXPECT_EQ(std::memcmp(a.GetPayload()->buf, "hello", 5), 0);

  MIDITimedDataMsg& alias = a;
  a = alias;
  ASSERT_NE(a.GetPayload(), nullptr);
  EXPECT_EQ(std::memcmp(a.GetPayload()->buf, "hello", 5), 0);
  EXPECT_EQ(a.time, 42u);
  a.CopyPayload(a.GetPayload());
  ASSERT_NE(a.GetPayload(), nullptr);
  EXPECT_EQ(std::memcmp(a.GetPayload()->buf, "hello", 5), 0);

  MIDITimedDataMsg c(a);
  c.GetPayload()->buf[0] = 'j';
  EXPECT_FALSE(c == a);  // equal messages, different payloads

  a = static_cast<const MIDIMsg&>(c);  // from a plain message: no payload, time 0
  EXPECT_EQ(a.GetPayload(), nullptr);
  EXPECT_EQ(a.time, 0u);
  // SetNoOp drops the payload and sets service 2 but keeps the time.
  c.SetNoOp();
  EXPECT_EQ(c.GetPayload(), nullptr);
  EXPECT_EQ(c.service, 2);
  EXPECT_EQ(c.time, 42u);
}

// Equality compares the time and, for service messages, only the service. CompareEvents gives 2
// when the second event sorts later, 1 when the first does, and 0 for no order; e.g. times 1 and 2
// give 2. At one time on one channel, a note-off, a velocity-0 note-on or a no-operation sorts
// after the note-on.
TEST(MIDIDataMsg, EqualityAndOrdering) {
  MIDITimedDataMsg a, b;
  a.SetNoOp();
  b.SetNoOp();
  a.time = b.time = 10;
  EXPECT_TRUE(a == b);
  b.time = 11;
  EXPECT_FALSE(a == b);
  a.service = b.service = 1;  // two beat markers at one time are equal whatever their bytes
  b.time = 10;
  b.byte1 = 5;
  EXPECT_TRUE(a == b);

  MIDITimedDataMsg on, off, on0, other_on, noop;
  on.SetNoteOn(0, 60, 100);
  off.SetNoteOff(0, 60, 0);
  on0.SetNoteOn(0, 60, 0);
  other_on.SetNoteOn(1, 60, 100);
  noop.SetNoOp();
  EXPECT_EQ(CompareEvents(on, off), 2);
  EXPECT_EQ(CompareEvents(off, on), 1);
  EXPECT_EQ(CompareEvents(on, on0), 2);
  EXPECT_EQ(CompareEvents(on0, on), 1);
  EXPECT_EQ(CompareEvents(other_on, off), 0);  // other channels give no order
  EXPECT_EQ(CompareEvents(noop, on), 1);
  EXPECT_EQ(CompareEvents(on, noop), 2);
  EXPECT_EQ(CompareEvents(noop, noop), 0);
  off.time = 5;
  EXPECT_EQ(CompareEvents(off, on), 1);  // time before everything else
  EXPECT_EQ(CompareEvents(on, off), 2);
  MIDITimedMsg t1, t2;
  t1.time = 1;
  t2.time = 2;
  EXPECT_EQ(CompareEvents(t1, t2), 2);
}
