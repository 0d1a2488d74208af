// Accords to MIDI on arbitrary bytes, as chordmill's accords job runs it: the bytes are read with
// chordmill's accords reader, converted with the options the input's last four bytes choose, and
// written as a Standard MIDI File into memory, which the MIDI reader reads back. The events read
// must be the ones converted, track by track, and every note-on must end on its own track.
//
// Option bytes (the last four, all zero for chordmill's defaults):
//   [0] bit 0 the text as one byte per character (else UTF-16LE as stored), bit 1 -pause 0,
//       bit 2 -head 1, bit 3 -perc 0, bit 4 written without running status
//   [1] bits 0-2 -rep, bits 3-5 -tick
//   [2] bit 0 -anum 0; bits 1-2 -acomm (0 gives 1, 1 gives 2, 2 gives 0, 3 gives 3)
//   [3] -pan (0 gives 2 digits), 0..17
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
  const AccordsToMidiResult result = DaccordsToMidi(&made, document, options);
  // Music past the last clock of a MIDI file is refused as a whole.
  if (result == AccordsToMidiResult::TooLong) return 0;
  check(result == AccordsToMidiResult::Converted, "conversion failed");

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
