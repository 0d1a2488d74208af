// Accords to MIDI on arbitrary bytes, as chordmill's accords job runs it: the bytes are read with
// chordmill's accords reader, converted with the options the input's last four bytes choose, and
// written as a Standard MIDI File into memory, which the MIDI reader reads back. The events read
// must be the ones converted, track by track, and every note-on must end on its own track.
//
// The converted music is also held against what the document and the options ask of it, worked
// out here from them alone: the notes each line strikes, with their keys, velocities, start and
// end clocks, percussion on channel 9, and the pan and program their channel has when they are
// struck; the layout of tracks and channels; and music refused as too long exactly when one of
// its events would fall past the last 32-bit clock.
//
// Option bytes (the last four, all zero for chordmill's defaults):
//   [0] bit 0 the text as one byte per character (else UTF-16LE as stored), bit 1 -pause 0,
//       bit 2 -head 1, bit 3 -perc 0, bit 4 written without running status
//   [1] bits 0-2 -rep, bits 3-5 -tick
//   [2] bit 0 -anum 0; bits 1-2 -acomm (0 gives 1, 1 gives 2, 2 gives 0, 3 gives 3)
//   [3] -pan (0 gives 2 digits), 0..17
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "converter/accords_document.h"
#include "converter/accords_to_midi.h"
#include "fuzz/converter/conversion_fuzz_support.h"
#include "midi/midi_multitrack.h"
#include "midi/midi_utilities.h"

using convfuzz::check;
using convfuzz::fail;
using tonvera::MIDIEventTrack;
using tonvera::MIDIMultiTrack;
using tonvera::MIDITimedDataMsg;

namespace {

constexpr int64_t kMaxLinesTimesRepeats = 200000;
constexpr int64_t kMaxVoicesTimesRepeats = 200000;

// Reads the text in both of the reader's forms, bytes as stored and 16-bit units; the two must
// agree. True when the text is an accords file.
bool readBothForms(AccordsDocument& document, const uint8_t* data, size_t size, bool oneBytePerUnit) {
  std::u16string units;
  std::vector<uint8_t> bytes;
  if (oneBytePerUnit) {
    units.push_back(0xFEFF);
    units.append(data, data + size);
    for (char16_t u : units) {
      bytes.push_back(static_cast<uint8_t>(u & 0xFF));
      bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
  } else {
    bytes.assign(data, data + size);
    for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  }
  AccordsDocument other;
  const bool fromBytes = parseAccordsBytes(document, bytes.data(), bytes.size());
  const bool fromUnits = parseAccordsUnits(other, units.data(), units.size());
  check(fromBytes == fromUnits && document.error_bits == other.error_bits, "bytes and units read differently",
        document.error_bits, other.error_bits);
  if (fromBytes) convfuzz::checkSameDocument(document, other, "bytes and units");
  return fromBytes;
}

bool isEndOfTrack(const MIDITimedDataMsg& e) { return e.IsEndOfTrack(); }

// An empty generic text event: what the writer puts in a gap too long for one delta time.
bool isGapBridge(const MIDITimedDataMsg& e) {
  return e.IsMetaEvent() && e.byte1 == tonvera::META_GENERIC_TEXT && (!e.GetPayload() || e.GetPayload()->length == 0);
}

// The same event as the file carries it. A tempo, key or meter record is compared by its values:
// one made with the message setters keeps a length of 0, the reader gives it the length of its
// data, and both are written alike.
bool sameEvent(const MIDITimedDataMsg& a, const MIDITimedDataMsg& b) {
  if (a.time != b.time || a.service != b.service || a.status != b.status) return false;
  if (a.service != 0 || a.status != 0xFF || a.GetPayload() || b.GetPayload()) return a == b;
  if (a.byte1 != b.byte1) return false;
  switch (a.byte1) {
    case tonvera::META_TEMPO:
      return a.GetTempo() == b.GetTempo();
    case tonvera::META_KEYSIG:
      return a.byte2 == b.byte2 && a.byte3 == b.byte3;
    case tonvera::META_TIMESIG:
      return a.byte2 == b.byte2 && a.byte4 == b.byte4 && a.byte5 == b.byte5 && a.byte6 == b.byte6;
    default:
      return a == b;
  }
}

// The events of a converted track against those read back from its chunk.
void checkSameTrack(const MIDIEventTrack& made, const MIDIEventTrack& read, int32_t track) {
  int32_t j = 0;
  uint32_t last = 0;
  for (int32_t i = 0; i < made.num_events; ++i) {
    const MIDITimedDataMsg& e = *made.GetEventAddress(i);
    if (e.service == tonvera::SERVICE_NO_OPERATION) continue;
    if (isEndOfTrack(e)) break;
    while (j < read.num_events && isGapBridge(*read.GetEventAddress(j)) && !isGapBridge(e) &&
           read.GetEventAddress(j)->time < e.time)
      ++j;
    check(j < read.num_events, "an event is missing after reading", track, i);
    const MIDITimedDataMsg& r = *read.GetEventAddress(j);
    if (!sameEvent(e, r)) {
      std::fprintf(stderr, "track %d event %d: made %02X %02X %02X len %d t %u, read %02X %02X %02X len %d t %u\n",
                   track, i, e.status, e.byte1, e.byte2, e.length, e.time, r.status, r.byte1, r.byte2, r.length,
                   r.time);
      fail("an event reads back changed", track, i);
    }
    last = e.time;
    ++j;
  }
  check(j + 1 == read.num_events, "events after the last one converted", track, read.num_events - j);
  const MIDITimedDataMsg& end = *read.GetEventAddress(j);
  check(isEndOfTrack(end) && end.time == last, "the track does not end at its last event", track);
}

// Every note-on that sounds is released later on the same track, by a note-off or a note-on of
// velocity 0 of its channel and key.
void checkNotesEnd(const MIDIEventTrack& track, int32_t index) {
  std::vector<int32_t> sounding(16 * 128, 0);
  for (int32_t i = 0; i < track.num_events; ++i) {
    const MIDITimedDataMsg& e = *track.GetEventAddress(i);
    if (!e.IsNoteOn() && !e.IsNoteOff()) continue;
    int32_t& n = sounding[(e.status & 0x0F) * 128 + (e.byte1 & 0x7F)];
    if (e.IsNoteOn() && e.byte2 > 0) {
      ++n;
    } else if (n > 0) {
      --n;
    }
  }
  for (size_t k = 0; k < sounding.size(); ++k)
    check(sounding[k] == 0, "a note-on is not ended on its track", index, static_cast<long>(k));
}

// ---- What the document and the options ask of the music ----

constexpr int64_t kLastClock = 4294967295;
constexpr int64_t kPastLastClock = kLastClock + 1;  // any time later than the last clock

// A data byte of a message: the converter clamps out-of-range keys, velocities and programs.
int32_t dataByte(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 127)); }

// The value of the pan controller for a pan of -1 .. +1 (outside it: the nearer end, not a
// number: the centre): the high seven bits of its 14-bit position, rounded half up.
int32_t panController(double pan) {
  if (std::isnan(pan)) pan = 0.0;
  pan = std::clamp(pan, -1.0, 1.0);
  const int64_t position = std::min<int64_t>(static_cast<int64_t>((pan + 1.0) * 8192.0 + 0.5), 16383);
  return static_cast<int32_t>(position / 128);
}

// A note of the music: struck at `start`, released at `end` (-1: never released, the silent
// note-on that closes a final pause). `pan` and `program` are what its channel carries when it
// is struck (-1: none sent yet).
struct Note {
  int64_t start = 0;
  int64_t end = -1;
  int32_t key = 0;
  int32_t velocity = 0;
  bool percussion = false;
  int32_t pan = -1;
  int32_t program = -1;
  // Expected notes only: the pan and program are not compared (the closing silent note-on).
  bool anyState = false;
};

struct Expectation {
  bool tooLong = false;
  int32_t division = 0;
  std::vector<Note> notes;
};

int32_t divisionOf(double tick_ms) {
  const double q = 1000.0 / tick_ms;
  if (q > 32767.0) return 32767;
  if (!(q >= 1.0)) return 1;
  return static_cast<int32_t>(q + 0.5);
}

// Clocks of one line, rounded half up; a length that is negative, not a number or infinite
// (a tempo of 0) takes none, one beyond 32 bits is past the last clock.
int64_t lineClocks(const AccordsDocument& document, const AccordLine& line, int32_t division) {
  const double x = line.duration / (document.Chain_Speed * line.tempo_bps) * division + 0.5;
  if (!(x >= 0.0) || std::isinf(x)) return 0;
  if (x >= 4294967296.0) return kPastLastClock;
  return static_cast<int64_t>(x);
}

Expectation expectedMusic(const AccordsDocument& document, const MidiConversionOptions& options) {
  Expectation e;
  e.division = divisionOf(options.tick_ms);
  int64_t time = 0;
  bool lastWasPause = false;
  for (int32_t pass = 0; pass < options.repeats; ++pass) {
    for (int32_t j = 0; j < document.line_count; ++j) {
      const AccordLine& line = document.lines[j];
      const int64_t clocks = lineClocks(document, line, e.division);
      const int64_t end = std::min(time + clocks, kPastLastClock);
      if (line.voice_count == 0) {
        time = end;
        lastWasPause = true;
        continue;
      }
      const int64_t program = document.Dont_Change_GM_Instrument ? document.Instrument_Number : line.instrument;
      for (int32_t k = 0; k < line.voice_count; ++k) {
        const AccordVoice voice = document.voiceAt(line, k);
        if (voice.silent) continue;
        const int64_t key = int64_t{document.Transposition} + voice.note;
        if (key < 0 && options.ignore_percussion) continue;
        if (end > kLastClock) {
          e.tooLong = true;
          return e;
        }
        double pan = voice.pan;
        if (options.pan_digits == 0) pan = pan <= -0.5 ? -1.0 : (pan >= 0.5 ? 1.0 : 0.0);
        Note n;
        n.start = time;
        n.end = end;
        n.key = dataByte(key < 0 ? -key : key);
        n.velocity = dataByte(line.volume);
        n.percussion = key < 0;
        n.pan = panController(pan);
        n.program = n.percussion ? -1 : dataByte(program);
        e.notes.push_back(n);
      }
      time = end;
      lastWasPause = false;
    }
  }
  if (lastWasPause) {
    if (time > kLastClock) {
      e.tooLong = true;
      return e;
    }
    Note close;
    close.start = time;
    close.anyState = true;
    e.notes.push_back(close);
  }
  return e;
}

// ---- What the converted music holds ----

// Walks every track in order with the pan and program of each channel as its events set them,
// and pairs each note-off with the oldest note-on of its channel and key still sounding. Checks
// the layout on the way: every event of a channel on that channel's track, times in order, the
// tempo of one beat a second on track 0, no program on the percussion channel, and with three
// pans the melodic notes only on the channels of left, centre and right.
std::vector<Note> convertedNotes(const MIDIMultiTrack& music, bool threePans) {
  const int32_t trackCount = threePans ? 4 : 17;
  check(music.num_tracks == trackCount, "track count of the layout", trackCount, music.num_tracks);
  int32_t pan[16], program[16], panEvents[16] = {};
  std::fill(pan, pan + 16, -1);
  std::fill(program, program + 16, -1);
  std::vector<std::vector<size_t>> sounding(16 * 128);
  std::vector<size_t> next(16 * 128, 0);
  std::vector<Note> notes;
  int32_t tempos = 0;
  for (int32_t t = 0; t < music.num_tracks; ++t) {
    const MIDIEventTrack& track = *music.tracks[t];
    uint32_t last = 0;
    for (int32_t i = 0; i < track.num_events; ++i) {
      const MIDITimedDataMsg& e = *track.GetEventAddress(i);
      if (e.service == tonvera::SERVICE_NO_OPERATION) continue;
      check(e.time >= last, "events out of time order on a track", t, i);
      last = e.time;
      if (e.IsTempo()) {
        check(t == 0 && e.time == 0 && e.GetTempo() == 1000000, "a tempo other than one beat a second at 0", t, i);
        ++tempos;
      }
      if (!e.IsChannelMsg()) continue;
      const int c = e.status & 0x0F;
      check(t == std::min(c + 1, trackCount - 1), "a channel's event on another track", c, t);
      if (e.IsControlChange() && e.byte1 == 10) {
        pan[c] = e.byte2;
        ++panEvents[c];
      } else if (e.IsProgramChange()) {
        check(c != 9, "a program change on the percussion channel", i);
        program[c] = e.byte1;
      } else if (e.IsNoteOn()) {
        Note n;
        n.start = e.time;
        n.key = e.byte1;
        n.velocity = e.byte2;
        n.percussion = c == 9;
        n.pan = pan[c];
        n.program = program[c];
        static const int32_t kPositionPans[3] = {0, 64, 127};  // left, centre, right
        if (threePans && c != 9)
          check(c <= 2 && pan[c] == kPositionPans[c], "with three pans a melodic note off its position's channel", c,
                pan[c]);
        sounding[static_cast<size_t>(c) * 128 + e.byte1].push_back(notes.size());
        notes.push_back(n);
      } else if (e.IsNoteOff()) {
        const size_t k = static_cast<size_t>(c) * 128 + e.byte1;
        check(next[k] < sounding[k].size(), "a note-off without a note sounding", c, e.byte1);
        Note& n = notes[sounding[k][next[k]++]];
        n.end = e.time;
        check(e.byte2 == n.velocity, "a note-off velocity other than its note-on's", n.velocity, e.byte2);
      } else {
        fail("a channel message the conversion never sends", e.status, e.byte1);
      }
    }
  }
  check(tempos == 1, "not one tempo", tempos);
  // With three pans the channels of left, centre and right get their pan once at the start and
  // keep it; no other melodic channel is used.
  if (threePans)
    for (int c = 0; c < 16; ++c)
      if (c != 9) check(panEvents[c] == (c < 3 ? 1 : 0), "with three pans a melodic pan event", c, panEvents[c]);
  return notes;
}

// A note as two numbers whose order is that of start, end, key, velocity, channel kind, pan and
// program, so that the music's notes sort with one or two comparisons each: `time` holds the start
// in its high half and the end in its low half; `rest` the rest, with the open mark lowest.
struct PackedNote {
  uint64_t time;
  uint64_t rest;
  bool operator<(const PackedNote& o) const { return time != o.time ? time < o.time : rest < o.rest; }
  static constexpr int kStateBits = 17;  // pan, program and the open mark
  bool sameGroup(const PackedNote& o) const { return time == o.time && rest >> kStateBits == o.rest >> kStateBits; }
  bool open() const { return rest & 1; }
  int32_t pan() const { return static_cast<int32_t>(rest >> 9 & 0xFF); }
  int32_t program() const { return static_cast<int32_t>(rest >> 1 & 0xFF); }
};

PackedNote pack(const Note& n) {
  const bool released = n.end >= 0;
  const uint64_t end = released ? static_cast<uint64_t>(n.end) : 0;
  return PackedNote{static_cast<uint64_t>(n.start) << 32 | end,
                    uint64_t{released} << 33 | uint64_t(n.key & 0x7F) << 26 | uint64_t(n.velocity & 0x7F) << 19 |
                        uint64_t{n.percussion} << 18 | uint64_t(n.pan & 0xFF) << 9 | uint64_t(n.program & 0xFF) << 1 |
                        uint64_t{n.anyState}};
}

std::vector<PackedNote> sortedNotes(const std::vector<Note>& notes) {
  std::vector<PackedNote> packed;
  packed.reserve(notes.size());
  for (const Note& n : notes) packed.push_back(pack(n));
  std::sort(packed.begin(), packed.end());
  return packed;
}

void printNote(const char* what, size_t k, const PackedNote& n) {
  const bool released = n.rest >> 33 & 1;
  std::fprintf(stderr, "%s note %zu: start %llu end %lld key %d velocity %d percussion %d pan %d program %d\n", what, k,
               static_cast<unsigned long long>(n.time >> 32),
               released ? static_cast<long long>(n.time & 0xFFFFFFFF) : -1LL, static_cast<int>(n.rest >> 26 & 0x7F),
               static_cast<int>(n.rest >> 19 & 0x7F), static_cast<int>(n.rest >> 18 & 1), n.pan(), n.program());
}

// The converted notes against the expected ones, both sorted by start, end, key, velocity and
// channel kind; within each such group the pans and programs must match as sets, unless one of
// its expected notes leaves them open.
void checkNotes(const std::vector<Note>& expectedNotes, const std::vector<Note>& convertedNotes) {
  const std::vector<PackedNote> expected = sortedNotes(expectedNotes);
  const std::vector<PackedNote> converted = sortedNotes(convertedNotes);
  check(expected.size() == converted.size(), "note count", static_cast<long>(expected.size()),
        static_cast<long>(converted.size()));
  for (size_t i = 0; i < expected.size();) {
    size_t j = i;
    bool open = false;
    while (j < expected.size() && expected[j].sameGroup(expected[i])) open |= expected[j++].open();
    for (size_t k = i; k < j; ++k) {
      const PackedNote& x = expected[k];
      const PackedNote& y = converted[k];
      if (x.sameGroup(y) && (open || (x.pan() == y.pan() && x.program() == y.program()))) continue;
      printNote("expected", k, x);
      printNote("converted", k, y);
      fail(!x.sameGroup(y)      ? "a note other than the line asks"
           : x.pan() != y.pan() ? "a note struck at another pan"
                                : "a note struck with another program",
           static_cast<long>(k));
    }
    i = j;
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  convfuzz::silenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const convfuzz::Split in = convfuzz::splitOptions(data, size);
  const uint8_t* o = in.option;
  const bool oneBytePerUnit = o[0] & 1, noStartPause = o[0] & 2, head = o[0] & 4, ignorePercussion = o[0] & 8;
  const bool runningStatus = !(o[0] & 16);
  static const int32_t kRepeats[8] = {1, 2, 3, 0, 5, 17, 1000, 1000000};
  static const double kTicks[8] = {1.0, 0.01, 3.0, 10.0, 1000.0, 0.5, 2000.0, 1.7};
  const int32_t repeats = kRepeats[o[1] & 7];
  const double tick = kTicks[o[1] >> 3 & 7];
  const int32_t addNumber = !(o[2] & 1);
  const int32_t commentMode = ((o[2] >> 1 & 3) + 1) % 4;
  const int32_t panDigits = (o[3] + 2) % 18;

  AccordsDocument document;
  if (!readBothForms(document, in.data, in.size, oneBytePerUnit)) return 0;
  if (noStartPause && document.line_count > 1 && document.lines[0].voice_count == 0) document.eraseLine(0);
  if (int64_t{document.line_count} * repeats > kMaxLinesTimesRepeats) return 0;
  if (static_cast<int64_t>(document.voices.size()) * repeats > kMaxVoicesTimesRepeats) return 0;

  MIDIMultiTrack made(1, true);
  MidiConversionOptions options;
  options.tick_ms = tick;
  options.head = head;
  options.repeats = repeats;
  options.line_numbers = addNumber != 0;
  options.comment_mode = commentMode;
  options.pan_digits = panDigits;
  options.ignore_percussion = ignorePercussion;
  const Expectation expected = expectedMusic(document, options);
  const AccordsToMidiResult result = DaccordsToMidi(&made, document, options);
  // Music past the last clock of a MIDI file is refused as a whole, and only such music. The
  // inputs are small enough that memory is never refused.
  check((result == AccordsToMidiResult::TooLong) == expected.tooLong, "refused as too long, or not refused",
        expected.tooLong, static_cast<long>(result));
  if (expected.tooLong) return 0;
  check(result == AccordsToMidiResult::Converted, "conversion failed", static_cast<long>(result));
  check(made.clocks_per_beat == expected.division, "division", expected.division, made.clocks_per_beat);
  checkNotes(expected.notes, convertedNotes(made, panDigits == 0));

  const int32_t tracks = tonvera::GetNumTracksToWrite(&made);
  convfuzz::BytesOut out;
  {
    tonvera::MIDIFileWriteMultiTrack writer(&made, &out);
    writer.writer.use_running_status = runningStatus;
    check(writer.Write(tracks, made.clocks_per_beat), "MIDI file not written");
  }

  MIDIMultiTrack read(1, true);
  check(convfuzz::readMidiBytes(out.bytes.data(), out.bytes.size(), read), "written MIDI file does not read");
  check(read.num_tracks == tracks, "track count", tracks, read.num_tracks);
  check(read.clocks_per_beat == made.clocks_per_beat, "division", made.clocks_per_beat, read.clocks_per_beat);
  for (int32_t t = 0; t < tracks; ++t) {
    checkSameTrack(*made.tracks[t], *read.tracks[t], t);
    checkNotesEnd(*read.tracks[t], t);
  }
  return 0;
}
