/*
 * Prints each event a MIDI file parser reports as one or more lines of text on the FILE* given at
 * construction. OnHeader stores the division; ShowTime uses it to start every event line with the
 * event's time, and each handler then adds its own description. Channel messages share one
 * formatter. Meta, sequencer-specific and SysEx data are hex dumped where no readable form is
 * given, and OnError prints the message before passing it to the base handler.
 */
#include "midi/tools/midi_file_show.h"

namespace tonvera {

namespace {

// Names of the text kinds by meta type; types above 15 take the last entry.
const char* const kTextKind[16] = {
    "SEQ. #    ", "GENERIC   ", "COPYRIGHT ", "TRACK NAME", "INST. NAME", "LYRIC     ",
    "MARKER    ", "CUE       ", "PROGRAM   ", "DEVICE    ", "UNKNOWN   ", "UNKNOWN   ",
    "UNKNOWN   ", "UNKNOWN   ", "UNKNOWN   ", "UNKNOWN   ",
};

// Data byte i of an event, 0 where the event has fewer bytes.
int DataByte(const uint8_t* data, int32_t length, int32_t i) {
  // Lets fixed layouts read past a short event without reading past its data. For example, a
  // sequence number event of length 1 with byte 0x05 reads as 5 * 256 + 0 = 1280.
  return data && i < length ? data[i] : 0;
}

// Bytes up to the first zero, and never more than length.
int TextLength(const char* text, int32_t length) {
  // Bounds a %.*s precision, so printing stops at an embedded zero or at the length, whichever
  // comes first. For example, bytes "AB", 0, "C" with length 4 give 2.
  int n = 0;
  while (text && n < length && text[n] != 0) ++n;
  return n;
}

}  // namespace

MIDIFileShow::MIDIFileShow(FILE* f, bool as_text) : out(f), sqspec_as_text(as_text) {}

void MIDIFileShow::ShowTime(uint32_t time) {
  // With a positive division the time shows as beats and ticks: division 96 and time 200 print 2
  // and 8. A division of 0 or below prints the raw clock count.
  if (division > 0) {
    const uint32_t d = static_cast<uint32_t>(division);
    std::fprintf(out, "Time: %6lu:%3lu    ", static_cast<unsigned long>(time / d),
                 static_cast<unsigned long>(time % d));
  } else {
    std::fprintf(out, "Time: %9lu     ", static_cast<unsigned long>(time));
  }
}

void MIDIFileShow::ShowChannelMessage(const MIDITimedMsg& msg) {
  char text[MSG_TEXT_BUFFER_SIZE];
  ShowTime(msg.time);
  std::fprintf(out, "%s\n", msg.MsgToText(text));
}

void MIDIFileShow::OnChannelModeMsg(const MIDITimedMsg& msg) { ShowChannelMessage(msg); }
void MIDIFileShow::OnNoteOn(const MIDITimedMsg& msg) { ShowChannelMessage(msg); }
void MIDIFileShow::OnNoteOff(const MIDITimedMsg& msg) { ShowChannelMessage(msg); }
void MIDIFileShow::OnPolyPressure(const MIDITimedMsg& msg) { ShowChannelMessage(msg); }
void MIDIFileShow::OnPitchBend(const MIDITimedMsg& msg) { ShowChannelMessage(msg); }
void MIDIFileShow::OnProgramChange(const MIDITimedMsg& msg) { ShowChannelMessage(msg); }
void MIDIFileShow::OnChannelPressure(const MIDITimedMsg& msg) { ShowChannelMessage(msg); }
void MIDIFileShow::OnControlChange(const MIDITimedMsg& msg) { ShowChannelMessage(msg); }

// Sixteen bytes per line, with no newline after the last line; callers add their own line ends. A
// null pointer prints nothing.
void MIDIFileShow::HexDump(int32_t length, const uint8_t* data) {
  if (!data) return;
  for (int32_t i = 0; i < length; ++i) {
    if (i > 0 && i % 16 == 0) std::fprintf(out, "\n");
    std::fprintf(out, "%02x ", data[i]);
  }
}

// Sequence number and SMPTE events are fully described by their fields and return before the hex
// dump. Every other type prints a heading with its length, then its bytes.
bool MIDIFileShow::OnMetaMisc(uint32_t time, int32_t type, int32_t length, const uint8_t* data) {
  ShowTime(time);
  switch (type) {
    case 0x00:
      // The two data bytes are read high byte first. For example, 0x01 and 0x02 give 258.
      std::fprintf(out, "Sequence Number  %d\n",
                   DataByte(data, length, 0) * 256 + DataByte(data, length, 1));
      return true;
    case 0x20:
      std::fprintf(out, "META-EVENT  CHANNEL_PREFIX  Length=%d\n", static_cast<int>(length));
      break;
    case 0x21:
      std::fprintf(out, "META-EVENT  OUTPUT_CABLE    Length=%d\n", static_cast<int>(length));
      break;
    case 0x2E:
      std::fprintf(out, "META-EVENT  TRACK_LOOP      Length=%d\n", static_cast<int>(length));
      break;
    case 0x54:
      std::fprintf(out, "SMPTE Event      %02x, %02x, %02x, %02x, %02x\n", DataByte(data, length, 0),
                   DataByte(data, length, 1), DataByte(data, length, 2), DataByte(data, length, 3),
                   DataByte(data, length, 4));
      return true;
    default:
      std::fprintf(out, "META-EVENT  TYPE=%d         Length=%d\n", static_cast<int>(type),
                   static_cast<int>(length));
      break;
  }
  HexDump(length, data);
  std::fprintf(out, "\n");
  return true;
}

bool MIDIFileShow::OnTimeSig(uint32_t time, int32_t numerator, int32_t denominator_power,
                             int32_t clocks_per_click, int32_t per_quarter_32nds) {
  ShowTime(time);
  // The power comes from one byte of the file; shifting by 31 or more would overflow.
  const long denominator = denominator_power >= 0 && denominator_power < 31 ? 1L << denominator_power : 0;
  std::fprintf(out, "Time Signature   %d/%ld  Clks/Metro.=%d 32nd/Quarter=%d\n", static_cast<int>(numerator),
               denominator, static_cast<int>(clocks_per_click), static_cast<int>(per_quarter_32nds));
  return true;
}

bool MIDIFileShow::OnTempo(uint32_t time, int32_t a, int32_t b, int32_t c) {
  ShowTime(time);
  // The three bytes form microseconds per beat, high byte first. For example, 0x07, 0xA1 and 0x20
  // give 500000, printed as 120.00 BPM.
  const long tempo = static_cast<long>(a) * 65536 + static_cast<long>(b) * 256 + c;
  std::fprintf(out, "Tempo              %4.2f BPM (%9ld usec/beat)\n", 60000000.0 / static_cast<double>(tempo),
               tempo);
  return true;
}

bool MIDIFileShow::OnKeySig(uint32_t time, int32_t sharp_flats, int32_t minor) {
  ShowTime(time);
  std::fprintf(out, "Key Signature      ");
  // Any nonzero value of minor counts as minor.
  std::fprintf(out, minor ? "MINOR KEY  " : "MAJOR KEY  ");
  if (sharp_flats < 0) {
    std::fprintf(out, "%d Flats\n", static_cast<int>(-sharp_flats));
  } else {
    std::fprintf(out, "%d Sharps\n", static_cast<int>(sharp_flats));
  }
  return true;
}

bool MIDIFileShow::OnSequencerSpecific(uint32_t time, int32_t length, const uint8_t* data) {
  ShowTime(time);
  std::fprintf(out, "Sequencer Specific     Length=%d\n", static_cast<int>(length));
  if (sqspec_as_text) {
    // The data carry no terminating zero: printed by their length.
    const char* text = reinterpret_cast<const char*>(data);
    // When the data is null, the length printed is 0 and an empty string is passed, so nothing is
    // read from it.
    std::fprintf(out, "%.*s\n", TextLength(text, length), text ? text : "");
  } else {
    std::fprintf(out, "\n");
    HexDump(length, data);
    std::fprintf(out, "\n\n");
  }
  return true;
}

bool MIDIFileShow::OnText(uint32_t time, int32_t type, int32_t length, const char* text) {
  ShowTime(time);
  // A type outside 0 to 15 uses entry 15 instead of indexing past the table.
  const char* kind = kTextKind[type >= 0 && type < 16 ? type : 15];
  std::fprintf(out, "TEXT   %s  '%.*s'\n", kind, TextLength(text, length), text ? text : "");
  return true;
}

bool MIDIFileShow::OnEndOfTrack(uint32_t time) {
  ShowTime(time);
  std::fprintf(out, "End Of Track\n");
  return true;
}

bool MIDIFileShow::OnSysEx(uint32_t time, int32_t status, int32_t length, const uint8_t* data) {
  ShowTime(time);
  std::fprintf(out, "SysEx  Type=%02X   Length=%d\n\n", static_cast<unsigned>(status), static_cast<int>(length));
  HexDump(length, data);
  std::fprintf(out, "\n\n");
  return true;
}

void MIDIFileShow::OnError(const char* text) {
  std::fprintf(out, "\nParse Error: %s\n", text ? text : "");
  // Calling the base after printing keeps its own error handling in effect.
  MIDIFileEvents::OnError(text);
}

void MIDIFileShow::OnStartTrack(int32_t track) { std::fprintf(out, "Start Track #%d\n", static_cast<int>(track)); }

void MIDIFileShow::OnEndTrack(int32_t track) { std::fprintf(out, "End Track   #%d\n", static_cast<int>(track)); }

void MIDIFileShow::OnHeader(int32_t format, int32_t ntrks, int32_t div) {
  std::fprintf(out, "Header: Type=%d Tracks=%d", static_cast<int>(format), static_cast<int>(ntrks));
  division = div;
  // For a frame-based value such as 0xE728 (59176), the high byte 0xE7 gives 256 - 231 = 25 frames
  // per second, and the low byte gives 40 ticks per frame.
  if (div <= 32768) {
    std::fprintf(out, " Division=%d\n", static_cast<int>(div));
  } else {
    // Frame-based: the high byte is the negated frames per second, the low byte the ticks per frame.
    std::fprintf(out, " SMPTE=%d Division=%d\n", 256 - ((div >> 8) & 0xFF), div & 0xFF);
  }
}

}  // namespace tonvera
