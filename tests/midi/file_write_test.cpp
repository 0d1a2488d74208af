#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/midi_file_read.h"
#include "midi/midi_file_write.h"
#include "midi/midi_memory.h"
#include "midi/midi_multitrack.h"
#include "tests/midi/midi_test_util.h"
#include "tests/midi/midicsv_referee.h"

using namespace tonvera;
using namespace miditest;

namespace {

MIDITimedDataMsg At(uint32_t time, MIDITimedDataMsg m) {
  m.time = time;
  return m;
}
MIDITimedDataMsg NoteOn(uint32_t time, uint8_t ch, uint8_t note, uint8_t vel) {
  MIDITimedDataMsg m;
  m.SetNoteOn(ch, note, vel);
  return At(time, m);
}
MIDITimedDataMsg Eot(uint32_t time) {
  MIDITimedDataMsg m;
  m.SetEndOfTrack();
  return At(time, m);
}

Bytes WriteBytes(const MIDIMultiTrack& mt, int num_tracks, bool running_status = true, bool* ok = nullptr) {
  MemoryWriteStream out;
  MIDIFileWriteMultiTrack w(&mt, &out);
  w.writer.use_running_status = running_status;
  bool r = w.Write(num_tracks, mt.clocks_per_beat);
  if (ok) *ok = r;
  // Every file written whole must also be what an independent reader lists.
  if (r) ExpectMidicsvAgrees(out.bytes, mt, num_tracks);
  return out.bytes;
}

// The events of the single track chunk of a file (after the 14-byte header and 8-byte chunk header).
Bytes TrackBody(const Bytes& file) {
  EXPECT_GE(file.size(), 22u);
  return Bytes(file.begin() + 22, file.end());
}

// Splits a file into its chunks, checking every length against the bytes that follow.
std::vector<Bytes> Chunks(const Bytes& file) {
  std::vector<Bytes> chunks;
  size_t pos = 0;
  while (pos + 8 <= file.size()) {
    uint32_t len = (uint32_t(file[pos + 4]) << 24) | (file[pos + 5] << 16) | (file[pos + 6] << 8) | file[pos + 7];
    EXPECT_LE(pos + 8 + len, file.size());
    chunks.push_back(Bytes(file.begin() + pos, file.begin() + std::min(file.size(), pos + 8 + len)));
    pos += 8 + len;
  }
  EXPECT_EQ(pos, file.size());
  return chunks;
}

}  // namespace

TEST(MIDIFileWrite, FormatFollowsTheTrackCount) {
  MIDIMultiTrack mt(3);
  mt.clocks_per_beat = 480;
  mt.tracks[0]->PutEvent(NoteOn(0, 0, 60, 100));
  Bytes one = WriteBytes(mt, 1);
  EXPECT_EQ(Bytes(one.begin(), one.begin() + 14), Header(0, 1, 480));
  EXPECT_EQ(Chunks(one).size(), 2u);
  Bytes two = WriteBytes(mt, 2);
  EXPECT_EQ(Bytes(two.begin(), two.begin() + 14), Header(1, 2, 480));
  std::vector<Bytes> chunks = Chunks(two);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[2], Track({0x00, 0xFF, 0x2F, 0x00}));  // an empty track holds only its end
  EXPECT_EQ(WriteBytes(mt, 0), Header(0, 0, 480));
}

TEST(MIDIFileWrite, RunningStatus) {
  MIDIMultiTrack mt(1);
  mt.clocks_per_beat = 96;
  for (int i = 0; i < 4; ++i) mt.tracks[0]->PutEvent(NoteOn(0, 1, uint8_t(60 + i), 100));
  mt.tracks[0]->PutTextEvent(0, 1, "t");
  mt.tracks[0]->PutEvent(NoteOn(0, 1, 70, 100));
  MIDITimedDataMsg pc;
  pc.SetProgramChange(1, 3);
  mt.tracks[0]->PutEvent(At(0, pc));

  EXPECT_EQ(TrackBody(WriteBytes(mt, 1)),
            (Bytes{0x00, 0x91, 60, 100, 0x00, 61, 100, 0x00, 62, 100, 0x00, 63, 100,  //
                   0x00, 0xFF, 0x01, 0x01, 't',                                      //
                   0x00, 0x91, 70, 100,                                              // status again after a meta
                   0x00, 0xC1, 3, 0x00, 0xFF, 0x2F, 0x00}));
  EXPECT_EQ(TrackBody(WriteBytes(mt, 1, false)),
            (Bytes{0x00, 0x91, 60, 100, 0x00, 0x91, 61, 100, 0x00, 0x91, 62, 100, 0x00, 0x91, 63, 100,
                   0x00, 0xFF, 0x01, 0x01, 't', 0x00, 0x91, 70, 100, 0x00, 0xC1, 3, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST(MIDIFileWrite, EventForms) {
  MIDIMultiTrack mt(1);
  mt.clocks_per_beat = 96;
  MIDIEventTrack& t = *mt.tracks[0];
  MIDITimedDataMsg tempo;
  tempo.SetTempo(500000);
  t.PutEvent(At(0, tempo));  // built with the setter: length field 0
  tempo.length = 3;
  t.PutEvent(At(0, tempo));  // as read from a file
  MIDITimedDataMsg sig;
  sig.SetTimeSig(6, 3, 24, 8);
  t.PutEvent(At(0, sig));
  MIDITimedDataMsg key;
  key.SetKeySig(-3, 1);
  t.PutEvent(At(0, key));
  MIDITimedDataMsg long_meta;
  long_meta.status = 0xFF;
  long_meta.byte1 = 0x7E;
  long_meta.length = 7;  // read without payload: cannot be written
  t.PutEvent(At(0, long_meta));
  MIDITimedDataMsg short_meta = long_meta;
  short_meta.length = 1;
  short_meta.byte2 = 9;
  t.PutEvent(At(0, short_meta));
  MIDISystemExclusive data(5);
  for (uint8_t b : {0x7E, 0x7F, 0x09, 0x01, 0xF7}) data.PutByte(b);
  MIDITimedMsg sx;
  sx.SetSystemMessage(0xF0);
  sx.time = 0;
  t.PutEventWithPayload(sx, &data);
  MIDITimedDataMsg no_payload;
  no_payload.SetSystemMessage(0xF0);
  t.PutEvent(At(0, no_payload));  // nothing to write
  MIDITimedDataMsg beat;
  beat.SetBeatMarker();
  t.PutEvent(At(0, beat));                   // service messages are never written
  t.PutEvent(NoteOn(480, 0, 60, 200));       // a data byte above 127 is cut to 7 bits
  t.PutEvent(Eot(960));
  t.PutEvent(NoteOn(1000, 0, 61, 1));        // after the end of track: not written

  EXPECT_EQ(TrackBody(WriteBytes(mt, 1)),
            (Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,               //
                   0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,               //
                   0x00, 0xFF, 0x58, 0x04, 6, 3, 24, 8,                    //
                   0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01,                     //
                   0x00, 0xFF, 0x7E, 0x01, 9,                              //
                   0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,         //
                   0x83, 0x60, 0x90, 60, 200 & 0x7F, 0x83, 0x60, 0xFF, 0x2F, 0x00}));
}

TEST(MIDIFileWrite, RefusesUnsortedOrMissingTracksAndReportsFailedWrites) {
  MIDIMultiTrack mt(1);
  mt.tracks[0]->PutEvent(NoteOn(10, 0, 60, 1));
  mt.tracks[0]->PutEvent(NoteOn(5, 0, 61, 1));
  bool ok = true;
  WriteBytes(mt, 1, true, &ok);
  EXPECT_FALSE(ok);

  MIDIMultiTrack borrowed(2, false);  // a multitrack with empty slots
  WriteBytes(borrowed, 1, true, &ok);
  EXPECT_FALSE(ok);

  MIDIMultiTrack good(2);
  good.tracks[0]->PutEvent(NoteOn(0, 0, 60, 1));
  Bytes full = WriteBytes(good, 2, true, &ok);
  ASSERT_TRUE(ok);
  // Failing after any number of bytes, even inside a header, an end of track or
  // a track length of a track without events, gives false.
  for (size_t n = 0; n < full.size(); ++n) {
    MemoryWriteStream out;
    out.fail_after = long(n);
    MIDIFileWriteMultiTrack w(&good, &out);
    EXPECT_FALSE(w.Write(2, 96)) << n;
  }
}

// The multitrack writer gathers bytes in a buffer of 1 MiB: a track longer than
// that (its length then written in place), tracks packed several to a buffer and
// a track that starts near a buffer's end give the bytes of the unbuffered writer.
TEST(MIDIFileWrite, BufferedTracksMatchTheByteWiseWriter) {
  MIDIMultiTrack mt(40);
  mt.clocks_per_beat = 96;
  for (int k = 0; k < 40; ++k) {
    const int notes = k == 1 ? 400000 : 300 * k;  // track 1 alone is over 1 MiB
    for (int i = 0; i < notes; ++i) mt.tracks[k]->PutEvent(NoteOn(uint32_t(i * 3), uint8_t(k % 16), uint8_t(i % 128), 1));
  }
  bool ok = false;
  Bytes buffered = WriteBytes(mt, 40, true, &ok);
  ASSERT_TRUE(ok);
  MemoryWriteStream out;
  MIDIFileWrite w(&out);
  w.WriteFileHeader(1, 40, 96);
  for (int k = 0; k < 40; ++k) {
    w.WriteTrackHeader(0);
    const MIDIEventTrack& t = *mt.tracks[k];
    for (int i = 0; i < t.num_events; ++i) w.WriteEvent(*t.GetEvent(i));
    w.WriteEndOfTrack(t.num_events ? t.GetEvent(t.num_events - 1)->time : 0);
    w.RewriteTrackLength();
  }
  ASSERT_FALSE(w.error);
  EXPECT_GT(buffered.size(), size_t{3} << 19);  // over one buffer beyond the long track
  EXPECT_TRUE(buffered == out.bytes);
  EXPECT_EQ(Chunks(buffered).size(), 41u);

  // The same through a file replacement, whose seeks put the long track's length in place.
  TempPath path("buffered.mid");
  {
    MIDIFileWriteStreamReplacement file;
    ASSERT_TRUE(file.Open(path.path.c_str()));
    MIDIFileWriteMultiTrack to_file(&mt, &file);
    ASSERT_TRUE(to_file.Write(40, 96));
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_TRUE(ReadAll(path.path) == buffered);
}

// The writer's buffer is its only memory: when it is refused, Write fails before a byte is
// written and says why.
TEST(MIDIFileWrite, ARefusedBufferWritesNothing) {
  MIDIMultiTrack mt(1);
  mt.tracks[0]->PutEvent(NoteOn(0, 0, 60, 1));
  MIDIAllocationCountFrom(0);
  MemoryWriteStream out;
  MIDIFileWriteMultiTrack counted(&mt, &out);
  ASSERT_TRUE(counted.Write(1, 96));
  const uint64_t allocations = MIDIAllocationCountStop();
  EXPECT_FALSE(counted.writer.MemoryRefused());
  ASSERT_GE(allocations, 1u);
  for (uint64_t n = 1; n <= allocations; ++n) {
    MemoryWriteStream refused;
    MIDIFileWriteMultiTrack w(&mt, &refused);
    MIDIAllocationCountFrom(n);
    EXPECT_FALSE(w.Write(1, 96)) << n;
    MIDIAllocationCountStop();
    EXPECT_TRUE(w.writer.MemoryRefused()) << n;
    EXPECT_TRUE(refused.bytes.empty()) << n;
  }
}

TEST(MIDIFileWrite, WriteEventOutOfOrder) {
  MemoryWriteStream out;
  MIDIFileWrite w(&out);
  w.WriteTrackHeader(0);
  w.WriteEvent(NoteOn(100, 0, 60, 1));
  EXPECT_FALSE(w.error);
  w.WriteEvent(NoteOn(50, 0, 60, 0));
  EXPECT_TRUE(w.error);
  EXPECT_EQ(Bytes(out.bytes.begin() + 8, out.bytes.end()), (Bytes{0x64, 0x90, 60, 1, 0x00, 60, 0}));
}

// Builds a multitrack whose events have the forms the reader stores, so a
// write followed by a read must give the same events back.
void BuildReadForm(MIDIMultiTrack& mt, int tracks) {
  mt.ClearAndResize(tracks);
  mt.clocks_per_beat = 384;
  for (int k = 0; k < tracks; ++k) {
    MIDIEventTrack& t = *mt.tracks[k];
    uint32_t time = 0;
    if (k == 0) {
      MIDITimedDataMsg tempo;
      tempo.SetTempo(600000);
      tempo.length = 3;
      t.PutEvent(At(0, tempo));
      MIDITimedDataMsg sig;
      sig.SetTimeSig(3, 2, 24, 8);
      sig.length = 5;
      t.PutEvent(At(0, sig));
      MIDITimedDataMsg key;
      key.SetKeySig(2, 0);
      key.length = 2;
      t.PutEvent(At(0, key));
    }
    t.PutTextEvent(0, 3, k == 0 ? "Conductor" : "Piano \xC3\xA9");
    MIDISystemExclusive sx(4);
    for (uint8_t b : {0x41, 0x10, 0x42, 0xF7}) sx.PutByte(b);
    MIDITimedMsg sxm;
    sxm.SetSystemMessage(0xF0);
    sxm.byte2 = 0x41;
    sxm.byte3 = 0x10;
    sxm.byte4 = 0x42;
    sxm.byte5 = 0xF7;
    sxm.length = 4;
    t.PutEventWithPayload(sxm, &sx);
    if (k == 0) {
      // Payloads far beyond any buffer size, and a meta event of unknown type
      // with more data than fits in the message itself.
      MIDISystemExclusive big(100000);
      for (int i = 0; i < 99999; ++i) big.PutByte(uint8_t(i % 127));
      big.PutByte(0xF7);
      MIDITimedMsg bigm;
      bigm.SetSystemMessage(0xF0);
      bigm.byte2 = 0;
      bigm.byte3 = 1;
      bigm.byte4 = 2;
      bigm.byte5 = 3;
      bigm.byte6 = 4;
      bigm.length = 5;
      t.PutEventWithPayload(bigm, &big);
      std::string text(20000, 'x');
      for (size_t i = 0; i < text.size(); i += 7) text[i] = char('a' + i % 26);
      t.PutTextEvent(0, 1, text.c_str());
      MIDISystemExclusive seven(7);
      for (int i = 1; i <= 7; ++i) seven.PutByte(uint8_t(i));
      MIDITimedMsg misc;
      misc.status = 0xFF;
      misc.byte1 = 0x60;
      misc.length = 7;
      t.PutEventWithPayload(misc, &seven);
    }
    for (int i = 0; i < 200; ++i) {
      time += uint32_t((i * 37 + k * 11) % 500);
      MIDITimedDataMsg m;
      switch (i % 6) {
        case 0: m.SetNoteOn(uint8_t(k % 16), uint8_t(i % 128), uint8_t(1 + i % 127)); break;
        case 1: m.SetNoteOff(uint8_t(k % 16), uint8_t(i % 128), 64); break;
        case 2: m.SetNoteOn(uint8_t(k % 16), uint8_t(i % 128), 0); break;
        case 3: m.SetControlChange(uint8_t((k + i) % 16), 10, uint8_t(i % 128)); break;
        case 4: m.SetPitchBend(uint8_t(k % 16), int16_t(i * 40 - 4000)); break;
        case 5: m.SetProgramChange(uint8_t(k % 16), uint8_t(i % 128)); break;
      }
      t.PutEvent(At(time, m));
    }
    t.PutEvent(Eot(time + 100000));  // a long delta: a four-byte variable-length number
  }
}

class WriteReadRoundTrip : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(WriteReadRoundTrip, GivesTheSameEvents) {
  auto [tracks, running_status] = GetParam();
  MIDIMultiTrack a;
  BuildReadForm(a, tracks);
  bool ok = false;
  Bytes file = WriteBytes(a, tracks, running_status, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(file[9], tracks == 1 ? 0 : 1);  // format

  MemoryReadStream in(file);
  MIDIMultiTrack b;
  MIDIFileReadMultiTrack loader(&b);
  MIDIFileRead reader(&in, &loader, 8192);
  b.ClearAndResize(reader.ReadHeaderOnly());
  ASSERT_TRUE(reader.Parse());
  ASSERT_EQ(b.num_tracks, tracks);
  EXPECT_EQ(b.clocks_per_beat, 384);
  for (int k = 0; k < tracks; ++k) {
    ASSERT_EQ(b.tracks[k]->num_events, a.tracks[k]->num_events) << k;
    for (int i = 0; i < a.tracks[k]->num_events; ++i)
      EXPECT_TRUE(*b.tracks[k]->GetEvent(i) == *a.tracks[k]->GetEvent(i)) << "track " << k << " event " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WriteReadRoundTrip,
                         ::testing::Combine(::testing::Values(1, 2, 17), ::testing::Bool()));

TEST(MIDIFileWrite, GapsBeyondTheLargestDeltaTimeAreBridged) {
  constexpr uint32_t kMax = MIDI_MAX_VARIABLE_NUM;
  struct Case {
    uint32_t first, gap;  // the first note's time and the gap to the second
    int fillers;
  } cases[] = {{0, kMax, 0}, {5, kMax + 1, 1}, {0, 0x7FFFFFFFu, 8}, {0, 0xFFFFFFFFu, 16}, {kMax, 0xFFFFFFFFu - kMax, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    MIDIMultiTrack mt(1);
    mt.clocks_per_beat = 96;
    mt.tracks[0]->PutEvent(NoteOn(c.first, 0, 60, 100));
    mt.tracks[0]->PutEvent(NoteOn(c.first + c.gap, 0, 60, 0));
    MemoryWriteStream out;
    MIDIFileWriteMultiTrack w(&mt, &out);
    ASSERT_TRUE(w.Write(1, 96));
    Bytes body = TrackBody(out.bytes);
    // Every variable-length number has at most four bytes; the fillers are
    // empty text events, and the second note carries its status again after them.
    int fillers = 0, notes = 0;
    for (size_t i = 0; i < body.size();) {
      int vlq = 1;
      while (body[i] & 0x80) ++i, ++vlq;
      ++i;
      EXPECT_LE(vlq, 4);
      if (body[i] == 0xFF) {
        if (body[i + 1] == 0x01 && body[i + 2] == 0x00) ++fillers;
        i += 3 + body[i + 2];
      } else {
        EXPECT_TRUE(body[i] == 0x90 || (body[i] < 0x80 && notes == 1 && c.fillers == 0));  // running status
        ++notes;
        i += body[i] == 0x90 ? 3 : 2;
      }
    }
    EXPECT_EQ(fillers, c.fillers);
    EXPECT_EQ(notes, 2);

    // Our reader and midicsv both add the deltas up to the true time.
    MemoryReadStream in(out.bytes);
    MIDIMultiTrack b;
    MIDIFileReadMultiTrack loader(&b);
    MIDIFileRead reader(&in, &loader, 8192);
    b.ClearAndResize(reader.ReadHeaderOnly());
    ASSERT_TRUE(reader.Parse());
    ASSERT_EQ(b.tracks[0]->num_events, 3 + c.fillers);
    const MIDITimedDataMsg& last_note = *b.tracks[0]->GetEvent(1 + c.fillers);
    EXPECT_TRUE(last_note.IsNoteOn());
    EXPECT_EQ(last_note.time, c.first + c.gap);
    if (HaveMidicsv()) {
      TempPath mid("gap.mid"), csv("gap.csv");
      ASSERT_TRUE(WriteAll(mid.path, out.bytes));
      ASSERT_TRUE(RunProgram({"midicsv", mid.path, csv.path})) << "midicsv refused the file";
      Bytes listed = ReadAll(csv.path);
      std::string text(listed.begin(), listed.end());
      std::string note = "1, " + std::to_string(c.first + c.gap) + ", Note_on_c, 0, 60, 0\n";
      EXPECT_NE(text.find(note), std::string::npos) << text;
    }
  }
}
