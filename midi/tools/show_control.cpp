/*
 * Decodes show-control system exclusive messages into MIDIShowControlMsg, encodes them back, and
 * routes a decoded message to the MIDISCHandle overload that matches its command and the optional
 * parts present. Parse moves a bounds-checked Reader cursor through the bytes, command by command.
 * Build first checks that each byte it will emit below 0x80 really is a data byte, then appends
 * through a Writer that sums every byte between 0xF0 and 0xF7 except the 0x00 separators between
 * cue numbers. Dispatch takes the has_ flags as Parse or the setters left them.
 */
#include "midi/tools/show_control.h"

#include <cstdio>

namespace tonvera {

namespace {

// Reads a message with every byte checked: At() gives -1 past the end.
class Reader {
 public:
  // A null buffer reads as empty, so every At() gives -1.
  explicit Reader(const MIDISystemExclusive& e) : data(e.buf), len(e.buf ? e.length : 0) {}

  int At(int i) const { return i >= 0 && i < len ? data[i] : -1; }
  int Cur() const { return At(p); }
  bool AtEnd() const { return p >= len; }
  // ReadCue steps one byte past its terminator even when the data ran out, leaving p at len + 1;
  // Parse checks this once the command is read.
  bool Overrun() const { return p > len; }

  // One decimal number up to a 0x00, 0xF7 or '.' (which stays unread); other bytes are
  // skipped. False when the message ends first.
  // Overlong digit strings wrap modulo 2^32 instead of overflowing.
  bool ReadNumber(int32_t& value) {
    // Bytes that are neither digits nor terminators are skipped, so "1 2" reads as 12; on reaching
    // the end, the digits seen so far are still stored.
    uint32_t v = 0;
    while (p < len) {
      const int b = data[p];
      if (b >= '0' && b <= '9') {
        v = v * 10 + static_cast<uint32_t>(b - '0');
      } else if (b == 0x00 || b == 0xF7 || b == '.') {
        value = static_cast<int32_t>(v);
        return true;
      }
      ++p;
    }
    value = static_cast<int32_t>(v);
    return false;
  }

  bool ReadCue(MIDICueNumber& q) {
    // A cue that starts at 0xF7 is absent, not zero. Example: "12.3" 0x00 "4" 0xF7 gives 12.3 with
    // two parts and stops past the 0x00; the next call gives 4 and stops past the 0xF7.
    if (Cur() == 0xF7) return false;
    int32_t v = 0;
    bool ok = ReadNumber(v);
    // A part is stored and counted only when its number ended at a terminator; one cut off by the
    // end of the data leaves that part and num_parts as they were.
    if (ok) {
      q.part1 = v;
      q.num_parts = 1;
    }
    if (Cur() == '.') {
      ++p;
      ok = ReadNumber(v);
      if (ok) {
        q.part2 = v;
        q.num_parts = 2;
      }
      if (Cur() == '.') {
        ++p;
        ok = ReadNumber(v);
        if (ok) {
          q.part3 = v;
          q.num_parts = 3;
        }
        // Parts beyond the third are skipped up to the next number or the end.
        if (Cur() == '.') {
          while (p < len && data[p] != 0xF7 && data[p] != 0x00) ++p;
        }
      }
    }
    ++p;  // the separator or the 0xF7
    while (Cur() == 0x00) ++p;
    // False means the data ended inside the last number read.
    return ok;
  }

  // Unlike ReadCueNumbers, the flag is set even when the number was cut off; only a cue starting
  // at 0xF7 leaves it clear.
  bool ReadCueInto(MIDICueNumber& q, bool& has) {
    if (Cur() == 0xF7) return false;
    const bool ok = ReadCue(q);
    has = true;
    return ok;
  }

  // An immediate 0xF7 means no numbers, which is valid; each further number is read only while
  // bytes remain. Example: "5" 0x00 "2" 0xF7 sets q_number 5 and q_list 2, then stops because the
  // 0xF7 was the last byte.
  bool ReadCueNumbers(MIDIShowControlMsg& m) {
    if (Cur() == 0xF7) return true;
    if (!ReadCue(m.q_number)) return false;
    m.has_q_number = true;
    if (AtEnd()) return true;
    if (!ReadCue(m.q_list)) return false;
    m.has_q_list = true;
    if (AtEnd()) return true;
    if (!ReadCue(m.q_path)) return false;
    m.has_q_path = true;
    return true;
  }

  bool ReadTime(MIDIShowControlMsg& m) {
    // The five time bytes are copied as they are, with no range check; fewer than five left fails
    // and leaves has_time clear.
    for (int i = 0; i < 5; ++i) {
      const int b = At(p + i);
      if (b < 0) return false;
      m.time[i] = static_cast<uint8_t>(b);
    }
    m.has_time = true;
    p += 5;
    return true;
  }

  const uint8_t* data;
  int len;
  int p = 0;
};

// Appends the bytes of a message under construction; bytes that do not fit are dropped.
class Writer {
 public:
  explicit Writer(MIDISystemExclusive& e) : b(e) {}

  // Summed bytes count toward the checksum; Plain ones are only stored.
  void Summed(int v) { b.PutChecksumByte(static_cast<uint8_t>(v)); }
  void Plain(int v) { b.PutByte(static_cast<uint8_t>(v)); }

  void Time(const uint8_t* t) {
    for (int i = 0; i < 5; ++i) Summed(t[i]);
  }

  void Cue(const MIDICueNumber& q) {
    // Three parts of at most 11 characters each plus two dots fit in 40, so the text is never cut;
    // a num_parts outside 1 to 3 writes nothing.
    char text[40];
    int n = 0;
    switch (q.num_parts) {
      case 1:
        n = std::snprintf(text, sizeof text, "%ld", static_cast<long>(q.part1));
        break;
      case 2:
        n = std::snprintf(text, sizeof text, "%ld.%ld", static_cast<long>(q.part1),
                          static_cast<long>(q.part2));
        break;
      case 3:
        n = std::snprintf(text, sizeof text, "%ld.%ld.%ld", static_cast<long>(q.part1),
                          static_cast<long>(q.part2), static_cast<long>(q.part3));
        break;
      default:
        break;
    }
    for (int i = 0; i < n; ++i) Summed(text[i]);
  }

  // A list number is written only after a cue number, and a path only after a list, because on the
  // wire they are told apart by position alone.
  void CueNumbers(const MIDIShowControlMsg& m) {
    if (!m.has_q_number) return;
    Cue(m.q_number);
    if (m.has_q_list) {
      Plain(0x00);
      Cue(m.q_list);
      if (m.has_q_path) {
        Plain(0x00);
        Cue(m.q_path);
      }
    }
  }

  MIDISystemExclusive& b;
};

bool IsData(int v) { return v >= 0 && v < 0x80; }

}  // namespace

void MIDIShowControlMsg::Clear() {
  const uint8_t id = device_id;
  const uint8_t format = command_format;
  *this = MIDIShowControlMsg();
  device_id = id;
  command_format = format;
}

void MIDIShowControlMsg::SetTime(uint8_t hr, uint8_t mn, uint8_t sc, uint8_t fr, uint8_t ff) {
  time[0] = hr;
  time[1] = mn;
  time[2] = sc;
  time[3] = fr;
  time[4] = ff;
  has_time = true;
}

bool MIDIShowControlMsg::Parse(const MIDISystemExclusive& e) {
  Reader r(e);
  // Checked before Clear(), so a message that is not universal real-time leaves the object
  // unchanged.
  if (r.At(0) != 0xF0 || r.At(1) != 0x7F) return false;
  Clear();
  if (r.At(2) < 0) return false;
  device_id = static_cast<uint8_t>(r.At(2));
  // Sub-ID 0x02 marks show control; any other fails here after the fields were already cleared.
  if (r.At(3) != 0x02) return false;
  if (r.At(4) < 0 || r.At(5) < 0) return false;
  command_format = static_cast<uint8_t>(r.At(4));
  // command keeps the raw byte; one outside the enum reaches the default case and fails.
  command = r.At(5);
  r.p = 6;

  bool result = false;
  switch (command) {
    case MSC_GO:
    case MSC_STOP:
    case MSC_RESUME:
    case MSC_LOAD:
    case MSC_GO_OFF:
    case MSC_GO_JAM_CLOCK:
      result = r.ReadCueNumbers(*this);
      break;
    case MSC_TIMED_GO:
      result = r.ReadTime(*this) && r.ReadCueNumbers(*this);
      break;
    case MSC_SET: {
      const int b0 = r.At(r.p), b1 = r.At(r.p + 1), b2 = r.At(r.p + 2), b3 = r.At(r.p + 3);
      if (b0 < 0 || b1 < 0 || b2 < 0 || b3 < 0) return false;
      // 14-bit values arrive low seven bits first: 0x05 0x01 gives 5 + 128 = 133.
      value1 = b0 + 128 * b1;
      value2 = b2 + 128 * b3;
      r.p += 4;
      result = true;
      // A time follows only when bytes remain before 0xF7, and then all five must be there.
      if (!r.AtEnd() && r.Cur() != 0xF7) result = r.ReadTime(*this);
      break;
    }
    case MSC_FIRE:
      if (r.Cur() < 0) return false;
      value1 = r.Cur();
      r.p += 1;
      result = true;
      break;
    case MSC_ALL_OFF:
    case MSC_RESTORE:
    case MSC_RESET:
      result = true;
      break;
    case MSC_STANDBY_PLUS:
    case MSC_STANDBY_MINUS:
    case MSC_SEQUENCE_PLUS:
    case MSC_SEQUENCE_MINUS:
    case MSC_START_CLOCK:
    case MSC_STOP_CLOCK:
    case MSC_ZERO_CLOCK:
    case MSC_MTC_CHASE_ON:
    case MSC_MTC_CHASE_OFF:
      // These commands carry at most a cue list; 0xF7 or 0x00 right after the command means none.
      if (r.Cur() == 0xF7 || r.Cur() == 0x00) {
        result = true;
      } else {
        result = r.ReadCueInto(q_list, has_q_list);
      }
      break;
    case MSC_SET_CLOCK:
      if (!r.ReadTime(*this)) return false;
      if (r.Cur() != 0xF7 && r.Cur() != 0x00) {
        result = r.ReadCueInto(q_list, has_q_list);
      } else {
        result = true;
      }
      break;
    case MSC_OPEN_CUE_LIST:
    case MSC_CLOSE_CUE_LIST:
      result = r.ReadCueInto(q_list, has_q_list);
      break;
    case MSC_OPEN_CUE_PATH:
    case MSC_CLOSE_CUE_PATH:
      result = r.ReadCueInto(q_path, has_q_path);
      break;
    default:
      return false;
  }
  // Catches cues cut off by the end of the data; bytes left after a complete command are not
  // looked at.
  if (r.Overrun()) return false;
  return result;
}

bool MIDIShowControlMsg::Build(MIDISystemExclusive& b) const {
  b.Clear();
  // Everything after 0xF0 and before 0xF7 must be a data byte.
  if (!IsData(device_id) || !IsData(command_format) || !IsData(command & 0xFF)) return false;
  const bool writes_time = command == MSC_TIMED_GO || command == MSC_SET_CLOCK ||
                           (command == MSC_SET && has_time);
  if (writes_time) {
    for (uint8_t t : time) {
      if (!IsData(t)) return false;
    }
  }
  // FIRE sends value1's low byte, which must itself be below 0x80; higher bits are ignored.
  if (command == MSC_FIRE && !IsData(value1 & 0xFF)) return false;

  Writer w(b);
  w.Plain(0xF0);
  w.Summed(0x7F);
  w.Summed(device_id);
  w.Summed(0x02);
  w.Summed(command_format);
  w.Summed(command & 0xFF);

  bool result = true;
  switch (command) {
    case MSC_GO:
    case MSC_STOP:
    case MSC_RESUME:
    case MSC_LOAD:
    case MSC_GO_OFF:
    case MSC_GO_JAM_CLOCK:
      w.CueNumbers(*this);
      break;
    case MSC_TIMED_GO:
      // TIMED_GO and SET_CLOCK need a time, since Parse reads one unconditionally for them.
      if (!has_time) return false;
      w.Time(time);
      w.CueNumbers(*this);
      break;
    case MSC_SET:
      // Example: value1 300 goes out as 300 & 0x7F = 44 and 300 >> 7 = 2, which Parse reads back
      // as 44 + 128 * 2 = 300; bits above the fourteenth are dropped.
      w.Summed(value1 & 0x7F);
      w.Summed((value1 >> 7) & 0x7F);
      w.Summed(value2 & 0x7F);
      w.Summed((value2 >> 7) & 0x7F);
      if (has_time) w.Time(time);
      break;
    case MSC_FIRE:
      w.Summed(value1 & 0xFF);
      break;
    case MSC_ALL_OFF:
    case MSC_RESTORE:
    case MSC_RESET:
      break;
    case MSC_STANDBY_PLUS:
    case MSC_STANDBY_MINUS:
    case MSC_SEQUENCE_PLUS:
    case MSC_SEQUENCE_MINUS:
    case MSC_START_CLOCK:
    case MSC_STOP_CLOCK:
    case MSC_ZERO_CLOCK:
    case MSC_MTC_CHASE_ON:
    case MSC_MTC_CHASE_OFF:
      if (has_q_list) w.Cue(q_list);
      break;
    case MSC_SET_CLOCK:
      if (!has_time) return false;
      w.Time(time);
      if (has_q_list) w.Cue(q_list);
      break;
    case MSC_OPEN_CUE_LIST:
    case MSC_CLOSE_CUE_LIST:
      if (!has_q_list) return false;
      w.Cue(q_list);
      break;
    case MSC_OPEN_CUE_PATH:
    case MSC_CLOSE_CUE_PATH:
      if (!has_q_path) return false;
      w.Cue(q_path);
      break;
    default:
      return false;
  }
  w.Plain(0xF7);
  // A message that fills the whole buffer counts as cut off.
  if (b.length >= b.capacity) return false;
  return result;
}

bool MIDISCHandle::Dispatch(const MIDIShowControlMsg& m) {
  const MIDICueNumber& n = m.q_number;
  const MIDICueNumber& l = m.q_list;
  const MIDICueNumber& p = m.q_path;
  const uint8_t* t = m.time;
  // The GO-like commands pick the form by the numbers present.
  const int form = m.has_q_path ? 3 : m.has_q_list ? 2 : m.has_q_number ? 1 : 0;
  // Example: has_q_path alone gives form 3 and passes all three numbers, defaults included, even
  // when has_q_list or has_q_number is clear.
  switch (m.command) {
#define AMBITONE_GO_FORMS(Handler)        \
  switch (form) {                         \
    case 3: return Handler(n, l, p);      \
    case 2: return Handler(n, l);         \
    case 1: return Handler(n);            \
    default: return Handler();            \
  }
    // Each form returns, so no case falls through into the next.
    case MSC_GO: AMBITONE_GO_FORMS(OnGo)
    case MSC_STOP: AMBITONE_GO_FORMS(OnStop)
    case MSC_RESUME: AMBITONE_GO_FORMS(OnResume)
    case MSC_GO_OFF: AMBITONE_GO_FORMS(OnGoOff)
    case MSC_GO_JAM_CLOCK: AMBITONE_GO_FORMS(OnGoJamClock)
#undef AMBITONE_GO_FORMS
    case MSC_TIMED_GO:
      switch (form) {
        case 3: return OnTimedGo(t[0], t[1], t[2], t[3], t[4], n, l, p);
        case 2: return OnTimedGo(t[0], t[1], t[2], t[3], t[4], n, l);
        case 1: return OnTimedGo(t[0], t[1], t[2], t[3], t[4], n);
        default: return OnTimedGo(t[0], t[1], t[2], t[3], t[4]);
      }
    case MSC_LOAD:
      // LOAD has no form without numbers: a message with none still calls OnLoad(n) with
      // q_number's defaults.
      if (m.has_q_path) return OnLoad(n, l, p);
      if (m.has_q_list) return OnLoad(n, l);
      return OnLoad(n);
    case MSC_SET:
      if (m.has_time) return OnSet(m.value1, m.value2, t[0], t[1], t[2], t[3], t[4]);
      return OnSet(m.value1, m.value2);
    case MSC_FIRE:
      return OnFire(static_cast<uint8_t>(m.value1 & 0xFF));
    case MSC_ALL_OFF:
      return OnAllOff();
    case MSC_RESTORE:
      return OnRestore();
    case MSC_RESET:
      return OnReset();
#define AMBITONE_LIST_FORMS(Handler) return m.has_q_list ? Handler(l) : Handler();
    case MSC_STANDBY_PLUS: AMBITONE_LIST_FORMS(OnStandbyPlus)
    case MSC_STANDBY_MINUS: AMBITONE_LIST_FORMS(OnStandbyMinus)
    case MSC_SEQUENCE_PLUS: AMBITONE_LIST_FORMS(OnSequencePlus)
    case MSC_SEQUENCE_MINUS: AMBITONE_LIST_FORMS(OnSequenceMinus)
    case MSC_START_CLOCK: AMBITONE_LIST_FORMS(OnStartClock)
    case MSC_STOP_CLOCK: AMBITONE_LIST_FORMS(OnStopClock)
    case MSC_ZERO_CLOCK: AMBITONE_LIST_FORMS(OnZeroClock)
    case MSC_MTC_CHASE_ON: AMBITONE_LIST_FORMS(OnMtcChaseOn)
    case MSC_MTC_CHASE_OFF: AMBITONE_LIST_FORMS(OnMtcChaseOff)
#undef AMBITONE_LIST_FORMS
    case MSC_SET_CLOCK:
      // The time is passed whether or not has_time is set.
      if (m.has_q_list) return OnSetClock(t[0], t[1], t[2], t[3], t[4], l);
      return OnSetClock(t[0], t[1], t[2], t[3], t[4]);
    case MSC_OPEN_CUE_LIST:
      return OnOpenCueList(l);
    case MSC_CLOSE_CUE_LIST:
      return OnCloseCueList(l);
    case MSC_OPEN_CUE_PATH:
      return OnOpenCuePath(p);
    case MSC_CLOSE_CUE_PATH:
      return OnCloseCuePath(p);
    default:
      return false;
  }
}

}  // namespace tonvera
