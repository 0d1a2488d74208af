/*
 * Checks MIDI Show Control messages carried in system exclusive buffers. MIDIShowControlMsg::Parse
 * reads a buffer into device id, command format, command, cue numbers, time and values; Build
 * writes those fields back into a buffer; MIDISCHandle::Dispatch calls the handler that fits the
 * parsed command and the fields it has. Recorder overrides the handlers to store a string naming
 * the call and its arguments, so one table can check both the parse result and the dispatched
 * call. Other tests cover Build and Parse round trips, the exact built bytes and checksum,
 * refusals for small buffers or out-of-range fields, and what Clear keeps.
 */
#include "midi/tools/show_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tonvera::MIDICueNumber;
using tonvera::MIDISCHandle;
using tonvera::MIDIShowControlMsg;
using tonvera::MIDISystemExclusive;

namespace {

// The buffer is sized to the byte count and filled through PutByte, so it can hold exactly the
// bytes given.
MIDISystemExclusive Sx(const std::vector<int>& bytes) {
  MIDISystemExclusive e(static_cast<int32_t>(bytes.size()));
  for (int b : bytes) e.PutByte(static_cast<uint8_t>(b));
  return e;
}

// Copies out the stored bytes, F0 and F7 included, up to the buffer's length.
std::vector<int> Bytes(const MIDISystemExclusive& e) {
  return std::vector<int>(e.buf, e.buf + e.length);
}

// Records which handler a dispatch reached, with its arguments.
class Recorder : public MIDISCHandle {
 public:
  std::string call;

  // Joins only as many parts as num_parts says, with dots: two parts 1 and 2 give "1.2".
  static std::string Cue(const Q& q) {
    std::string s = std::to_string(q.part1);
    if (q.num_parts > 1) s += "." + std::to_string(q.part2);
    if (q.num_parts > 2) s += "." + std::to_string(q.part3);
    return s;
  }
  // Five time fields print as a:b:c:d.e, so 1, 2, 3, 4, 0 gives "1:2:3:4.0".
  static std::string Time(int a, int b, int c, int d, int e) {
    return std::to_string(a) + ":" + std::to_string(b) + ":" + std::to_string(c) + ":" +
           std::to_string(d) + "." + std::to_string(e);
  }
  // Every override returns true through this, so a false from Dispatch means that no override was
  // reached.
  bool Set(const std::string& s) {
    call = s;
    return true;
  }

  bool OnGo() override { return Set("Go()"); }
  bool OnGo(const Q& n) override { return Set("Go(" + Cue(n) + ")"); }
  bool OnGo(const Q& n, const Q& l) override { return Set("Go(" + Cue(n) + "," + Cue(l) + ")"); }
  bool OnGo(const Q& n, const Q& l, const Q& p) override {
    return Set("Go(" + Cue(n) + "," + Cue(l) + "," + Cue(p) + ")");
  }
  bool OnStop(const Q& n) override { return Set("Stop(" + Cue(n) + ")"); }
  bool OnTimedGo(int a, int b, int c, int d, int e) override {
    return Set("TimedGo(" + Time(a, b, c, d, e) + ")");
  }
  bool OnTimedGo(int a, int b, int c, int d, int e, const Q& n) override {
    return Set("TimedGo(" + Time(a, b, c, d, e) + "," + Cue(n) + ")");
  }
  bool OnLoad(const Q& n) override { return Set("Load(" + Cue(n) + ")"); }
  bool OnLoad(const Q& n, const Q& l) override { return Set("Load(" + Cue(n) + "," + Cue(l) + ")"); }
  bool OnSet(int c, int v) override { return Set("Set(" + std::to_string(c) + "," + std::to_string(v) + ")"); }
  // The two values come first, followed by the five time fields in the same a:b:c:d.e form.
  bool OnSet(int c, int v, int a, int b, int d, int e, int f) override {
    return Set("Set(" + std::to_string(c) + "," + std::to_string(v) + "," + Time(a, b, d, e, f) + ")");
  }
  bool OnFire(uint8_t m) override { return Set("Fire(" + std::to_string(m) + ")"); }
  bool OnAllOff() override { return Set("AllOff()"); }
  bool OnRestore() override { return Set("Restore()"); }
  bool OnReset() override { return Set("Reset()"); }
  bool OnGoJamClock(const Q& n, const Q& l) override {
    return Set("GoJamClock(" + Cue(n) + "," + Cue(l) + ")");
  }
  bool OnStandbyPlus() override { return Set("StandbyPlus()"); }
  bool OnStandbyPlus(const Q& l) override { return Set("StandbyPlus(" + Cue(l) + ")"); }
  bool OnZeroClock(const Q& l) override { return Set("ZeroClock(" + Cue(l) + ")"); }
  bool OnSetClock(int a, int b, int c, int d, int e) override {
    return Set("SetClock(" + Time(a, b, c, d, e) + ")");
  }
  bool OnSetClock(int a, int b, int c, int d, int e, const Q& l) override {
    return Set("SetClock(" + Time(a, b, c, d, e) + "," + Cue(l) + ")");
  }
  bool OnStartClock(const Q& l) override { return Set("StartClock(" + Cue(l) + ")"); }
  bool OnOpenCueList(const Q& l) override { return Set("OpenCueList(" + Cue(l) + ")"); }
  bool OnCloseCuePath(const Q& p) override { return Set("CloseCuePath(" + Cue(p) + ")"); }
};

struct ParseCase {
  std::vector<int> bytes;
  bool ok;
  // Left empty for cases whose parse should fail; dispatch is skipped for those.
  const char* dispatched;  // handler reached by Dispatch after a successful parse
};

// D separates the parts within one cue number; a 0 byte separates the cue number, list and path,
// so '7' 0 '2' 0 '1' '0' reads as Go(7,2,10).
const int D = '.';
// Layout: F0 7F, device id, 02, command format, command, data, F7. Two-byte values come low 7 bits
// first, so 0x48 0x01 is 72 + 128 = 200 and 0x68 0x07 is 104 + 896 = 1000; Fire's 0x21 is 33. The
// refusals include a second byte 0x7E, a fourth byte 03, the commands 0x0C, 0x00 and 0x1F, an
// OpenCueList with no list, and buffers that end before their F7 or inside a field.
const ParseCase kMessages[] = {
    {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '1', D, '2', 0xF7}, true, "Go(1.2)"},
    {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, 0xF7}, true, "Go()"},
    {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '1', D, '2', D, '3', 0xF7}, true, "Go(1.2.3)"},
    {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '7', 0, '2', 0, '1', '0', 0xF7}, true, "Go(7,2,10)"},
    // A fourth part is skipped up to the next separator.
    {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '1', D, '2', D, '3', D, '9', '9', 0, '4', 0xF7},
     true, "Go(1.2.3,4)"},
    // Bytes other than digits inside a number are skipped.
    {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '1', 'x', '5', 0xF7}, true, "Go(15)"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x02, '3', 0xF7}, true, "Stop(3)"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x04, 1, 2, 3, 4, 0, 0xF7}, true, "TimedGo(1:2:3:4.0)"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x04, 1, 2, 3, 4, 0, '8', 0xF7}, true, "TimedGo(1:2:3:4.0,8)"},
    // LOAD without a number still takes the one-number form.
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x05, 0xF7}, true, "Load(0)"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x05, '4', 0, '5', 0xF7}, true, "Load(4,5)"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x06, 0x48, 0x01, 0x68, 0x07, 0xF7}, true, "Set(200,1000)"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x06, 0x48, 0x01, 0x68, 0x07, 9, 8, 7, 6, 5, 0xF7},
     true, "Set(200,1000,9:8:7:6.5)"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x07, 0x21, 0xF7}, true, "Fire(33)"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x08, 0xF7}, true, "AllOff()"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x09, 0xF7}, true, "Restore()"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x0A, 0xF7}, true, "Reset()"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x10, '1', 0, '2', 0xF7}, true, "GoJamClock(1,2)"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x11, 0xF7}, true, "StandbyPlus()"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x11, 0x00, 0xF7}, true, "StandbyPlus()"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x11, '6', 0xF7}, true, "StandbyPlus(6)"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x15, '2', D, '1', 0xF7}, true, "StartClock(2.1)"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x17, '3', 0xF7}, true, "ZeroClock(3)"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x18, 1, 0, 0, 0, 0, 0xF7}, true, "SetClock(1:0:0:0.0)"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x18, 1, 0, 0, 0, 0, '5', 0xF7}, true, "SetClock(1:0:0:0.0,5)"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x1B, '9', 0xF7}, true, "OpenCueList(9)"},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x1E, '1', D, '1', 0xF7}, true, "CloseCuePath(1.1)"},
    // Refused: not show control, unknown commands, messages cut short.
    {{0xF0, 0x7E, 0x00, 0x02, 0x10, 0x01, 0xF7}, false, ""},
    {{0xF0, 0x7F, 0x00, 0x03, 0x10, 0x01, 0xF7}, false, ""},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x0C, 0xF7}, false, ""},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x00, 0xF7}, false, ""},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x1F, 0xF7}, false, ""},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10}, false, ""},
    {{0xF0, 0x7F}, false, ""},
    {{}, false, ""},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x01, '1'}, false, ""},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x04, 1, 2, 3}, false, ""},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x06, 0x48, 0x01}, false, ""},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x06, 0x48, 0x01, 0x68, 0x07, 9, 8}, false, ""},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x07}, false, ""},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x18, 1, 0}, false, ""},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x1B, 0xF7}, false, ""},
    {{0xF0, 0x7F, 0x00, 0x02, 0x10, 0x1D}, false, ""},
};

TEST(ShowControl, ParseAndDispatch) {
  for (const ParseCase& c : kMessages) {
    SCOPED_TRACE(testing::Message() << "message of " << c.bytes.size() << " bytes, expect "
                                    << (c.ok ? c.dispatched : "failure"));
    MIDISystemExclusive e = Sx(c.bytes);
    MIDIShowControlMsg m;
    // ASSERT ends the whole test on a wrong parse result, so a later Dispatch never runs on a
    // message that failed to parse.
    ASSERT_EQ(m.Parse(e), c.ok);
    if (!c.ok) continue;
    Recorder r;
    EXPECT_TRUE(r.Dispatch(m));
    EXPECT_EQ(r.call, c.dispatched);
  }
}

TEST(ShowControl, ParsedFields) {
  MIDIShowControlMsg m;
  ASSERT_TRUE(m.Parse(Sx({0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '1', D, '2', 0xF7})));
  EXPECT_EQ(m.device_id, 1);
  EXPECT_EQ(m.command_format, 1);
  EXPECT_EQ(m.command, tonvera::MSC_GO);
  EXPECT_TRUE(m.has_q_number);
  EXPECT_EQ(m.q_number, MIDICueNumber(1, 2));
  EXPECT_FALSE(m.has_q_list);
  EXPECT_FALSE(m.has_q_path);
  EXPECT_FALSE(m.has_time);

  // A second parse starts clean but keeps nothing of the first's cue numbers.
  ASSERT_TRUE(m.Parse(Sx({0xF0, 0x7F, 0x05, 0x02, 0x02, 0x11, 0xF7})));
  EXPECT_EQ(m.device_id, 5);
  EXPECT_FALSE(m.has_q_number);
  EXPECT_FALSE(m.has_q_list);
  // The cue number is back to a default MIDICueNumber, not the 1.2 from the first parse.
  EXPECT_EQ(m.q_number, MIDICueNumber());
}

TEST(ShowControl, UnservedAndUnknownCommandsDispatchFalse) {
  MIDISCHandle plain;
  MIDIShowControlMsg m;
  // A bare MIDISCHandle returns false for this command, and Recorder has no resume handler to
  // change that.
  m.command = tonvera::MSC_RESUME;
  EXPECT_FALSE(plain.Dispatch(m));
  // 0x0C is not a known command, so Dispatch reaches no override and Recorder's call string stays
  // empty.
  m.command = 0x0C;
  Recorder r;
  EXPECT_FALSE(r.Dispatch(m));
  EXPECT_EQ(r.call, "");
}

// Build, then parse the result back: every field that was built comes back.
TEST(ShowControl, BuildRoundTrips) {
  std::vector<MIDIShowControlMsg> messages;
  // The returned reference points into messages and can dangle at the next emplace_back, so each
  // one is used only before the next add.
  auto add = [&](int command) -> MIDIShowControlMsg& {
    messages.emplace_back();
    MIDIShowControlMsg& m = messages.back();
    m.SetDeviceId(0x12);
    m.SetCommandFormat(0x41);
    m.SetCommand(command);
    return m;
  };
  add(tonvera::MSC_GO).SetQNumber(MIDICueNumber(1, 2, 3));
  {
    MIDIShowControlMsg& m = add(tonvera::MSC_GO_OFF);
    m.SetQNumber(MIDICueNumber(10));
    m.SetQList(MIDICueNumber(20, 5));
    m.SetQPath(MIDICueNumber(30));
  }
  add(tonvera::MSC_TIMED_GO).SetTime(1, 2, 3, 4, 0);
  add(tonvera::MSC_SET).SetValues(200, 1000);
  {
    MIDIShowControlMsg& m = add(tonvera::MSC_SET);
    // 16383 is the largest value two 7-bit bytes can hold (127 + 127*128).
    m.SetValues(16383, 0);
    m.SetTime(0, 59, 59, 29, 99);
  }
  add(tonvera::MSC_FIRE).SetValues(127);
  add(tonvera::MSC_ALL_OFF);
  add(tonvera::MSC_STANDBY_MINUS).SetQList(MIDICueNumber(4, 4));
  add(tonvera::MSC_MTC_CHASE_OFF);
  {
    MIDIShowControlMsg& m = add(tonvera::MSC_SET_CLOCK);
    m.SetTime(23, 0, 1, 2, 3);
    m.SetQList(MIDICueNumber(7));
  }
  // A six-digit cue number checks that multi-digit parts survive Build and Parse.
  add(tonvera::MSC_CLOSE_CUE_LIST).SetQList(MIDICueNumber(123456));
  add(tonvera::MSC_OPEN_CUE_PATH).SetQPath(MIDICueNumber(0, 0, 1));

  for (const MIDIShowControlMsg& m : messages) {
    SCOPED_TRACE(testing::Message() << "command " << m.command);
    // A fresh 64-byte buffer per message keeps one message's bytes from leaking into another's.
    MIDISystemExclusive buf(64);
    ASSERT_TRUE(m.Build(buf));
    MIDIShowControlMsg back;
    ASSERT_TRUE(back.Parse(buf));
    EXPECT_EQ(back.device_id, m.device_id);
    EXPECT_EQ(back.command_format, m.command_format);
    EXPECT_EQ(back.command, m.command);
    EXPECT_EQ(back.has_time, m.has_time);
    if (m.has_time) {
      for (int i = 0; i < 5; ++i) EXPECT_EQ(back.time[i], m.time[i]);
    }
    EXPECT_EQ(back.has_q_number, m.has_q_number);
    EXPECT_EQ(back.has_q_list, m.has_q_list);
    EXPECT_EQ(back.has_q_path, m.has_q_path);
    if (m.has_q_number) {
      EXPECT_EQ(back.q_number, m.q_number);
    }
    if (m.has_q_list) {
      EXPECT_EQ(back.q_list, m.q_list);
    }
    if (m.has_q_path) {
      EXPECT_EQ(back.q_path, m.q_path);
    }
    // The values are compared even when they were never set, so unset values must come back as the
    // defaults.
    EXPECT_EQ(back.value1, m.value1);
    EXPECT_EQ(back.value2, m.value2);
  }
}

TEST(ShowControl, BuildBytesAndChecksum) {
  MIDIShowControlMsg set;
  set.SetCommand(tonvera::MSC_SET);
  set.SetDeviceId(1);
  set.SetCommandFormat(2);
  set.SetValues(200, 1000);
  MIDISystemExclusive buf(32);
  ASSERT_TRUE(set.Build(buf));
  EXPECT_EQ(Bytes(buf), (std::vector<int>{0xF0, 0x7F, 1, 2, 2, 6, 0x48, 0x01, 0x68, 0x07, 0xF7}));
  // The checksum covers every byte after F0 and before F7.
  EXPECT_EQ(buf.checksum, (0x7F + 1 + 2 + 2 + 6 + 0x48 + 0x01 + 0x68 + 0x07) & 0xFF);

  // The separators between cue numbers are not summed.
  MIDIShowControlMsg go;
  go.SetQNumber(MIDICueNumber(5));
  go.SetQList(MIDICueNumber(6));
  // The same buffer is reused, so Build starts over from the beginning; an unset message builds as
  // device 0, 02, format 0, command 1 (GO).
  ASSERT_TRUE(go.Build(buf));
  EXPECT_EQ(Bytes(buf), (std::vector<int>{0xF0, 0x7F, 0, 2, 0, 1, '5', 0, '6', 0xF7}));
  EXPECT_EQ(buf.checksum, (0x7F + 2 + 1 + '5' + '6') & 0xFF);
}

TEST(ShowControl, BuildRefusals) {
  MIDIShowControlMsg go;
  go.SetQNumber(MIDICueNumber(5));
  // F0 7F id 02 fmt 01 '5' F7 is 8 bytes: a buffer of 8 counts as cut off.
  MIDISystemExclusive eight(8);
  EXPECT_FALSE(go.Build(eight));
  MIDISystemExclusive nine(9);
  EXPECT_TRUE(go.Build(nine));
  MIDISystemExclusive four(4);
  EXPECT_FALSE(go.Build(four));
  // The failed Build leaves the buffer's length at its full capacity of 4.
  EXPECT_EQ(four.length, 4);

  struct Refusal {
    const char* what;
    MIDIShowControlMsg m;
  };
  std::vector<Refusal> refusals;
  // As in the round-trip test, each returned reference is used only within its own statement,
  // before another push_back can move the vector.
  auto add = [&](const char* what, int command) -> MIDIShowControlMsg& {
    refusals.push_back({what, MIDIShowControlMsg()});
    refusals.back().m.SetCommand(command);
    return refusals.back().m;
  };
  add("timed go without time", tonvera::MSC_TIMED_GO);
  add("set clock without time", tonvera::MSC_SET_CLOCK);
  add("open cue list without list", tonvera::MSC_OPEN_CUE_LIST);
  add("close cue path without path", tonvera::MSC_CLOSE_CUE_PATH);
  add("unknown command", 0x0C);
  // 0x81 has the top bit set, so it cannot be sent as a data byte.
  add("command not a data byte", 0x81);
  add("device id not a data byte", tonvera::MSC_GO).SetDeviceId(0xF7);
  add("format not a data byte", tonvera::MSC_GO).SetCommandFormat(0x80);
  add("time byte not a data byte", tonvera::MSC_TIMED_GO).SetTime(0, 0, 0xF7, 0, 0);
  add("set time byte not a data byte", tonvera::MSC_SET).SetTime(0x90, 0, 0, 0, 0);
  // Fire's macro number must fit in one 7-bit byte; 200 does not.
  add("macro not a data byte", tonvera::MSC_FIRE).SetValues(200);
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    MIDISystemExclusive buf(64);
    EXPECT_FALSE(r.m.Build(buf));
  }
}

TEST(ShowControl, ClearKeepsDeviceAndFormat) {
  MIDIShowControlMsg m;
  m.SetDeviceId(9);
  m.SetCommandFormat(3);
  m.SetCommand(tonvera::MSC_SET);
  m.SetValues(1, 2);
  m.SetTime(1, 1, 1, 1, 1);
  m.SetQPath(MIDICueNumber(2));
  // Clear sets the command back to GO and drops the values, time and cue fields, but keeps the
  // device id and command format.
  m.Clear();
  EXPECT_EQ(m.device_id, 9);
  EXPECT_EQ(m.command_format, 3);
  EXPECT_EQ(m.command, tonvera::MSC_GO);
  EXPECT_FALSE(m.has_time);
  EXPECT_FALSE(m.has_q_path);
  EXPECT_EQ(m.value1, 0);
  EXPECT_EQ(m.time[0], 0);
}

}  // namespace
