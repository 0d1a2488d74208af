/*
 * Tests the MIDI file reader by building Standard MIDI File bytes in memory, feeding them through
 * a MemoryReadStream to MIDIFileRead, and checking what a MIDIFileReadMultiTrack stored into a
 * MIDIMultiTrack, together with the exact error texts reported. The Read helper follows the order
 * the reader needs: ReadHeaderOnly gives the track count, the multitrack is resized to it, and
 * only then does Parse run. Recorder captures every OnError text and the format passed to
 * OnHeader, while still forwarding the header to the loader it extends. The last test exercises
 * the variable-length number encoder and decoder directly on memory buffers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/midi_file_read.h"
#include "midi/midi_multitrack.h"
#include "tests/midi/midi_test_util.h"

using namespace tonvera;
using namespace miditest;

namespace {

// Records the headers and errors the reader reports while storing into a multitrack.
class Recorder : public MIDIFileReadMultiTrack {
 public:
  explicit Recorder(MIDIMultiTrack* mt) : MIDIFileReadMultiTrack(mt) {}
  // Texts are kept in arrival order, because the error tests compare the whole list, not just its
  // first entry.
  void OnError(const char* text) override { errors.push_back(text); }
  void OnHeader(int32_t f, int32_t n, int32_t d) override {
    header_format = f;
    // Forwarding keeps the base loader's own handling of the header; only the format is copied out
    // for the tests.
    MIDIFileReadMultiTrack::OnHeader(f, n, d);
  }
  std::vector<std::string> errors;
  // Stays -1 when the reader never reports a header.
  int header_format = -1;
};

// format is what the reader passed to OnHeader, which can differ from the file's field: format 0
// announcing two tracks comes back as 1.
struct ReadResult {
  bool ok;
  std::vector<std::string> errors;
  int format;
};

// Reads bytes the way ReadMidiFile does: size from the header, then parse.
ReadResult Read(const Bytes& bytes, MIDIMultiTrack& mt, int buffer_size = 8192) {
  MemoryReadStream stream(bytes);
  Recorder rec(&mt);
  // buffer_size is passed straight to the reader; the long payload test gives 16 so that payloads
  // far larger than the buffer must still be read whole.
  MIDIFileRead reader(&stream, &rec, buffer_size);
  // The multitrack needs a slot for each announced track before Parse stores into it; a multitrack
  // that is too small makes Parse fail.
  mt.ClearAndResize(reader.ReadHeaderOnly());
  // Messages from the header-only read are dropped, so the expected lists hold only what Parse
  // reports.
  rec.errors.clear();
  bool ok = reader.Parse();
  return {ok, rec.errors, rec.header_format};
}

// One track chunk, division 96; the caller supplies any end-of-track event.
Bytes OneTrackFile(const Bytes& events, int format = 0) {
  Bytes f = Header(format, 1, 96);
  Append(f, Track(events));
  return f;
}

// No bounds check: callers assert num_events before indexing.
const MIDITimedDataMsg& Ev(const MIDIMultiTrack& mt, int track, int i) { return *mt.tracks[track]->GetEvent(i); }

}  // namespace

TEST(MIDIFileRead, EventsRunningStatusAndTimes) {
  Bytes ev;
  Append(ev, {0x00, 0x90, 60, 100});   // note-on
  Append(ev, {0x60, 62, 0});           // running status, velocity 0 stays a note-on
  Append(ev, {0x81, 0x00, 0xC3, 5});   // delta 128: program change
  Append(ev, {0x00, 0xE0, 0x00, 0x40});  // bender centre
  Append(ev, {0x00, 0xB0, 124, 0});    // channel mode message
  Append(ev, {0x00, 0xFF, 0x2F, 0x00});
  MIDIMultiTrack mt;
  ReadResult r = Read(OneTrackFile(ev), mt);
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
  EXPECT_EQ(mt.clocks_per_beat, 96);
  ASSERT_EQ(mt.tracks[0]->num_events, 6);
  EXPECT_TRUE(Ev(mt, 0, 1).IsNoteOn());
  EXPECT_EQ(Ev(mt, 0, 1).byte1, 62);
  EXPECT_EQ(Ev(mt, 0, 1).byte2, 0);
  // Times are absolute, the sum of deltas: 0 + 0x60 = 96.
  EXPECT_EQ(Ev(mt, 0, 1).time, 0x60u);
  EXPECT_EQ(Ev(mt, 0, 2).status, 0xC3);
  // Delta 0x81 0x00 decodes as 1*128 + 0 = 128, so the program change sits at 96 + 128 = 224.
  EXPECT_EQ(Ev(mt, 0, 2).time, 0x60u + 128);
  // Bender bytes 0x00 0x40 make the 14-bit value 0x40 << 7 = 8192, the centre, reported as 0.
  EXPECT_EQ(Ev(mt, 0, 3).GetBenderValue(), 0);
  EXPECT_EQ(Ev(mt, 0, 4).byte1, 124);
  EXPECT_TRUE(Ev(mt, 0, 5).IsEndOfTrack());
}

TEST(MIDIFileRead, MetaAndSystemExclusiveEvents) {
  Bytes ev;
  Append(ev, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
  Append(ev, {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08});
  Append(ev, {0x00, 0xFF, 0x59, 0x02, 0xFE, 0x01});
  Append(ev, {0x00, 0xFF, 0x03, 0x04, 'B', 'a', 's', 's'});
  Append(ev, {0x00, 0xFF, 0x21, 0x01, 0x05});                    // short misc meta
  Append(ev, {0x00, 0xFF, 0x7E, 0x07, 1, 2, 3, 4, 5, 6, 7});     // longer misc meta
  Append(ev, {0x00, 0xFF, 0x7F, 0x02, 0x41, 0x42});              // sequencer-specific
  Append(ev, {0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7});
  Append(ev, {0x00, 0xF0, 0x00});                                // empty system exclusive
  Append(ev, {0x00, 0xFF, 0x51, 0x01, 0x09});                    // a tempo of one byte
  Append(ev, {0x00, 0xFF, 0x2F, 0x00});
  MIDIMultiTrack mt;
  ASSERT_TRUE(Read(OneTrackFile(ev), mt).ok);
  // Eleven events, the end of track included.
  ASSERT_EQ(mt.tracks[0]->num_events, 11);
  EXPECT_EQ(Ev(mt, 0, 9).GetTempo(), 0x090000u);  // its missing bytes are 0, not left from earlier events

  // Bytes 07 A1 20 are 0x07A120 = 500000 microseconds per beat.
  EXPECT_EQ(Ev(mt, 0, 0).GetTempo(), 500000u);
  // length counts the meta event's data bytes, here 3.
  EXPECT_EQ(Ev(mt, 0, 0).length, 3);
  EXPECT_EQ(Ev(mt, 0, 1).GetTimeSigNumerator(), 3);
  // The denominator byte is a power of two: 2 gives 2^2 = 4.
  EXPECT_EQ(Ev(mt, 0, 1).GetTimeSigDenominator(), 4);
  EXPECT_EQ(Ev(mt, 0, 1).length, 5);
  // Key byte 0xFE is read as a signed value, -2 (two flats).
  EXPECT_EQ(Ev(mt, 0, 2).GetKeySigSharpFlats(), -2);
  EXPECT_EQ(Ev(mt, 0, 2).GetKeySigMinor(), 1);
  EXPECT_EQ(Ev(mt, 0, 2).length, 2);

  const MIDITimedDataMsg& name = Ev(mt, 0, 3);
  EXPECT_TRUE(name.IsTextEvent());
  // A text event keeps length 0 in the message; its characters live only in the payload.
  EXPECT_EQ(name.length, 0);
  ASSERT_NE(name.GetPayload(), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name.GetPayload()->buf), name.GetPayload()->length), "Bass");

  // A single data byte fits in the message and is stored in byte2.
  EXPECT_EQ(Ev(mt, 0, 4).length, 1);
  EXPECT_EQ(Ev(mt, 0, 4).byte2, 5);
  EXPECT_EQ(Ev(mt, 0, 5).length, 7);  // too long for the message: its bytes go to a payload
  EXPECT_EQ(Ev(mt, 0, 5).byte2, 0);
  ASSERT_NE(Ev(mt, 0, 5).GetPayload(), nullptr);
  EXPECT_EQ(Ev(mt, 0, 5).GetPayload()->length, 7);
  EXPECT_EQ(Ev(mt, 0, 5).GetPayload()->buf[6], 7);
  ASSERT_NE(Ev(mt, 0, 6).GetPayload(), nullptr);
  // The meta type 0x7F is kept in byte1.
  EXPECT_EQ(Ev(mt, 0, 6).byte1, 0x7F);

  const MIDITimedDataMsg& sysex = Ev(mt, 0, 7);
  EXPECT_TRUE(sysex.IsSysEx());
  // The system exclusive length is its three data bytes; the 0xF0 status is not counted.
  EXPECT_EQ(sysex.length, 3);
  EXPECT_EQ(sysex.byte2, 0x7E);
  EXPECT_EQ(sysex.byte4, 0xF7);
  ASSERT_NE(sysex.GetPayload(), nullptr);
  EXPECT_EQ(sysex.GetPayload()->length, 3);
  ASSERT_NE(Ev(mt, 0, 8).GetPayload(), nullptr);  // an empty system exclusive keeps its payload
  EXPECT_EQ(Ev(mt, 0, 8).GetPayload()->length, 0);
}

TEST(MIDIFileRead, LongPayloadsAreKeptWhole) {
  // Length 0x82 0x2C decodes as 2*128 + 44 = 300.
  Bytes ev = {0x00, 0xFF, 0x7E, 0x82, 0x2C};  // unknown meta type, 300 bytes
  ev.insert(ev.end(), 300, 0x11);
  // 0x86 0x8D 0x20 decodes as 6*16384 + 13*128 + 32 = 100000.
  Append(ev, {0x00, 0xF0, 0x86, 0x8D, 0x20});  // 100 000 bytes, the last one F7
  for (int i = 0; i < 99999; ++i) ev.push_back(uint8_t(i % 127));
  ev.push_back(0xF7);
  // 0x83 0xF4 0x00 decodes as 3*16384 + 116*128 + 0 = 64000.
  Append(ev, {0x00, 0xFF, 0x01, 0x83, 0xF4, 0x00});  // text of 64 000 bytes
  ev.insert(ev.end(), 64000, 'a');
  MIDIMultiTrack mt;
  ReadResult r = Read(OneTrackFile(ev), mt, 16);  // a small buffer to begin with
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
  // No end of track is written here, so only the three payload events are stored.
  ASSERT_EQ(mt.tracks[0]->num_events, 3);
  EXPECT_EQ(Ev(mt, 0, 0).length, 255);  // never the low 8 bits (44), which would pass as short
  ASSERT_NE(Ev(mt, 0, 0).GetPayload(), nullptr);
  EXPECT_EQ(Ev(mt, 0, 0).GetPayload()->length, 300);
  const MIDISystemExclusive* sysex = Ev(mt, 0, 1).GetPayload();
  ASSERT_NE(sysex, nullptr);
  ASSERT_EQ(sysex->length, 100000);
  EXPECT_EQ(sysex->buf[99998], 99998 % 127);
  EXPECT_EQ(sysex->buf[99999], 0xF7);
  ASSERT_NE(Ev(mt, 0, 2).GetPayload(), nullptr);
  EXPECT_EQ(Ev(mt, 0, 2).GetPayload()->length, 64000);
}

TEST(MIDIFileRead, OneTrackOfManyEventsIsReadWhole) {
  constexpr int kNotes = 400000;
  Bytes ev = {0x00, 0x90, 60, 100};
  // Every later note uses running status with delta 1; odd i gets velocity 0, which still counts
  // as a note-on.
  for (int i = 1; i < kNotes; ++i) Append(ev, {0x01, 60 + i % 12, i % 2 ? 0 : 100});  // running status
  Append(ev, {0x00, 0xFF, 0x2F, 0x00});
  MIDIMultiTrack mt;
  ReadResult r = Read(OneTrackFile(ev), mt);
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
  ASSERT_EQ(mt.tracks[0]->num_events, kNotes + 1);
  // The first delta is 0 and every other one is 1, so event i sits at time i.
  EXPECT_EQ(Ev(mt, 0, kNotes - 1).time, uint32_t(kNotes - 1));
  EXPECT_EQ(Ev(mt, 0, kNotes - 1).byte1, 60 + (kNotes - 1) % 12);
  EXPECT_TRUE(Ev(mt, 0, kNotes).IsEndOfTrack());
}

TEST(MIDIFileRead, HeaderForms) {
  Bytes ev = {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00};
  {
    // Format 0 announcing two tracks is read as format 1.
    Bytes f = Header(0, 2, 96);
    Append(f, Track(ev));
    Append(f, Track(ev));
    MIDIMultiTrack mt;
    ReadResult r = Read(f, mt);
    EXPECT_TRUE(r.ok);
    // The announced track count wins over format 0.
    EXPECT_EQ(r.format, 1);
    EXPECT_EQ(mt.tracks[1]->num_events, 2);
  }
  {
    // A header of length 8 and garbage before it.
    Bytes f = {'x', 'M', 'T', 'h', 0, 0};
    // A header length of 8 means two extra bytes (AA BB) follow the six standard ones; the reader
    // must skip them to reach the track.
    Bytes h = Header(1, 1, 480, 8);
    Append(h, {0xAA, 0xBB});
    Append(f, h);
    Append(f, Track(ev));
    MIDIMultiTrack mt;
    ReadResult r = Read(f, mt);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(mt.clocks_per_beat, 480);
    EXPECT_EQ(mt.tracks[0]->num_events, 2);
  }
  {
    // More track chunks than announced: the extra ones are not read.
    Bytes f = Header(1, 1, 96);
    Append(f, Track(ev));
    Append(f, Track(ev));
    MIDIMultiTrack mt;
    EXPECT_TRUE(Read(f, mt).ok);
    // num_tracks comes from ClearAndResize(1), the announced count.
    EXPECT_EQ(mt.num_tracks, 1);
  }
  {
    // Running status does not carry into the next track.
    Bytes f = Header(1, 2, 96);
    Append(f, Track({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00}));
    // The second track opens with data byte 61 and has no status of its own.
    Append(f, Track({0x00, 61, 100, 0x00, 0xFF, 0x2F, 0x00}));
    MIDIMultiTrack mt;
    ReadResult r = Read(f, mt);
    EXPECT_FALSE(r.ok);
    // One running-status complaint is followed by the generic status error, and Parse stops there.
    EXPECT_EQ(r.errors, (std::vector<std::string>{"Unexpected Running Status", "Unexpected status byte"}));
    EXPECT_EQ(mt.tracks[0]->num_events, 2);  // what was read before the error stays
    EXPECT_EQ(mt.tracks[1]->num_events, 0);
  }
}

TEST(MIDIFileRead, ErrorCasesAndTheirMessages) {
  // Wraps the events in a format 0, one-track file.
  auto with_track = [](const Bytes& events) { return OneTrackFile(events); };
  Bytes header_only = Header(1, 1, 96);
  Bytes cut_header = Header(1, 1, 96, 8);  // promises 2 more bytes that never come
  Bytes no_tracks = Header(1, 0, 96);
  Bytes bad_chunk = Header(1, 1, 96);
  Append(bad_chunk, {'M', 'T', 'r', 'x', 0, 0, 0, 0});
  Bytes cut_track = Header(0, 1, 96);
  Append(cut_track, {'M', 'T', 'r', 'k', 0, 0, 0, 20, 0x00, 0x90, 60});
  Bytes cut_vlq = Header(0, 1, 96);
  // Both bytes have the continuation bit set, and the stream ends before the number does.
  Append(cut_vlq, {'M', 'T', 'r', 'k', 0, 0, 0, 20, 0x81, 0x82});
  Bytes cut_sysex = Header(0, 1, 96);
  // The sysex length 0x10 asks for 16 bytes, but the stream ends after 3, well before the chunk's
  // 20.
  Append(cut_sysex, {'M', 'T', 'r', 'k', 0, 0, 0, 20, 0x00, 0xF0, 0x10, 1, 2, 3});
  // 65535 tracks are announced, but the stream holds no chunks.
  Bytes huge_count = Header(1, 65535, 96);
  Bytes past_32_bits;  // 17 deltas of 0x0FFFFFFF pass the largest clock
  // Sixteen deltas of 0x0FFFFFFF add up to 0xFFFFFFF0, which still fits; the seventeenth goes past
  // 0xFFFFFFFF.
  for (int i = 0; i < 17; ++i) Append(past_32_bits, {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100});
  Bytes ff_run = Header(0, 1, 96);
  // The chunk length 0x7FFFFFFF exceeds the 4000 0xFF bytes that follow, so the stream runs out
  // first.
  Append(ff_run, {'M', 'T', 'r', 'k', 0x7F, 0xFF, 0xFF, 0xFF});
  ff_run.insert(ff_run.end(), 4000, 0xFF);

  const struct {
    const char* name;
    Bytes bytes;
    std::vector<std::string> errors;
  } cases[] = {
      {"empty file", {}, {"Unexpected Stream Error", "No Tracks"}},
      {"no MThd at all", {'a', 'b', 'c', 'd', 'e'}, {"Unexpected Stream Error", "No Tracks"}},
      {"header without tracks", header_only, {"Unexpected Stream Error"}},
      {"header cut inside its extra bytes", cut_header, {"Unexpected Stream Error", "No Tracks"}},
      {"zero tracks", no_tracks, {"No Tracks"}},
      {"chunk other than MTrk", bad_chunk, {"Error looking for chunk type"}},
      {"running status at the start", with_track({0x00, 60, 100}),
       {"Unexpected Running Status", "Unexpected status byte"}},
      {"data byte after a meta event", with_track({0x00, 0xFF, 0x01, 0x01, 'a', 0x00, 60, 100}),
       {"Unexpected Running Status", "Unexpected status byte"}},
      {"data byte after a system exclusive", with_track({0x00, 0xF0, 0x01, 0x7F, 0x00, 60, 100}),
       {"Unexpected Running Status", "Unexpected status byte"}},
      {"status byte where data is expected", with_track({0x00, 0x90, 60, 0x90, 0x00, 0xFF, 0x2F, 0x00}),
       {"Unexpected status byte"}},
      {"system common status", with_track({0x00, 0xF2, 0x00, 0x00}), {"Unexpected status byte"}},
      {"meta length beyond the chunk", with_track({0x00, 0xFF, 0x01, 0x40, 'a'}), {"Variable length incorrect"}},
      {"sysex length beyond the chunk", with_track({0x00, 0xF0, 0x83, 0x00, 0x01}), {"Variable length incorrect"}},
      {"track cut inside an event", cut_track, {"Unexpected Stream Error"}},
      {"track cut inside a variable-length number", cut_vlq, {"Unexpected Stream Error"}},
      {"track cut inside a system exclusive", cut_sysex, {"Unexpected Stream Error"}},
      {"huge track count, no chunks", huge_count, {"Unexpected Stream Error"}},
      {"endless 0xFF run", ff_run, {"Unexpected Stream Error"}},
      {"times past the 32-bit clock", with_track(past_32_bits), {"Variable length incorrect"}},
  };
  // Each case gets a fresh multitrack, so no events carry over between cases.
  for (const auto& c : cases) {
    MIDIMultiTrack mt;
    ReadResult r = Read(c.bytes, mt);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.errors, c.errors) << c.name;
    if (std::string(c.name) == "status byte where data is expected") {
      // tracks[0] exists because the header announced one track.
      EXPECT_EQ(mt.tracks[0]->num_events, 0) << "no event may be stored from a broken message";
    }
    if (std::string(c.name) == "times past the 32-bit clock") {
      // The sixteen notes whose times still fit are kept in order; the one that overflows is not
      // stored.
      EXPECT_EQ(mt.tracks[0]->num_events, 16);
      EXPECT_TRUE(mt.tracks[0]->IsSortedByTime());
    }
  }
}

TEST(MIDIFileRead, ReadHeaderOnlyAndRepeatedParse) {
  Bytes f = Header(1, 3, 192);
  for (int i = 0; i < 3; ++i) Append(f, Track({0x00, 0xFF, 0x2F, 0x00}));
  MemoryReadStream stream(f);
  MIDIMultiTrack mt;
  MIDIFileReadMultiTrack loader(&mt);
  MIDIFileRead reader(&stream, &loader, 8192);
  // The header-only read returns the announced track count.
  EXPECT_EQ(reader.ReadHeaderOnly(), 3);
  mt.ClearAndResize(3);
  EXPECT_TRUE(reader.Parse());
  EXPECT_TRUE(reader.Parse());  // rewinds and reads again
  // The second parse adds to the first one's events instead of clearing them: one end of track
  // from each parse gives 2.
  EXPECT_EQ(mt.tracks[2]->num_events, 2);
  EXPECT_EQ(reader.format, 1);
  EXPECT_EQ(reader.division, 192);

  // A multitrack smaller than the header: storing into a missing track ends the parse.
  MIDIMultiTrack small(1);
  MIDIFileReadMultiTrack small_loader(&small);
  // It reuses the stream the first reader already read to its end; the test relies on Parse
  // rewinding it.
  MIDIFileRead r2(&stream, &small_loader, 8192);
  // The header announces 3 tracks, but the multitrack has only 1.
  EXPECT_FALSE(r2.Parse());
}

TEST(MIDIFile, VariableLengthNumbersInMemory) {
  const struct {
    uint32_t value;
    Bytes bytes;
  } cases[] = {{0, {0x00}},
               {0x7F, {0x7F}},
               {0x80, {0x81, 0x00}},
               {0x3FFF, {0xFF, 0x7F}},
               {0x200000, {0x81, 0x80, 0x80, 0x00}},
               {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
               {0xFFFFFFFF, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}}};
  for (const auto& c : cases) {
    // Eight bytes are enough for the longest, five-byte encoding.
    uint8_t out[8];
    uint8_t* end = MIDIFile::WriteVariableLengthNumber(c.value, out);
    EXPECT_EQ(Bytes(out, end), c.bytes) << c.value;
    const uint8_t* cur = c.bytes.data();
    EXPECT_EQ(MIDIFile::ReadVariableLengthNumber(&cur, c.bytes.data() + c.bytes.size()), c.value);
    // Decoding must consume exactly the encoded bytes.
    EXPECT_EQ(cur, c.bytes.data() + c.bytes.size());
  }
  // A number cut by the end bound stops there.
  const uint8_t cut[] = {0x81, 0x82, 0x83};
  const uint8_t* cur = cut;
  // The value returned is not checked; only the stop position at the bound is.
  MIDIFile::ReadVariableLengthNumber(&cur, cut + 2);
  EXPECT_EQ(cur, cut + 2);
}
