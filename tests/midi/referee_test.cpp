// An independent reader and writer as referees: files our writer makes must list
// in Debian's midicsv exactly as we wrote them, and files its csvmidi makes
// must read into the same events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/midi_utilities.h"
#include "tests/midi/midicsv_referee.h"
#include "tests/midi/midi_test_util.h"

using namespace tonvera;
using namespace miditest;

namespace {

std::string ReadText(const std::string& path) {
  Bytes b = ReadAll(path);
  return std::string(b.begin(), b.end());
}

// The message is taken by value, so a caller can reuse one template message with several times.
MIDITimedDataMsg At(uint32_t time, MIDITimedDataMsg m) {
  m.time = time;
  return m;
}

// Builds each track from a fixed mix. Track 0 gets tempo, time and key signatures, two texts with
// quotes, a backslash and a comma, a sysex and a sequencer-specific event. Every track then gets
// 300 channel messages of all seven kinds at rising times, and with_end adds an end of track far
// past the last one.
void Build(MIDIMultiTrack& mt, int tracks, bool with_end) {
  mt.ClearAndResize(tracks);
  mt.clocks_per_beat = 480;
  for (int k = 0; k < tracks; ++k) {
    MIDIEventTrack& t = *mt.tracks[k];
    if (k == 0) {
      MIDITimedDataMsg m;
      m.SetTempo(612345);
      t.PutEvent(At(0, m));
      m.SetTimeSig(7, 3, 12, 8);
      t.PutEvent(At(0, m));
      m.SetKeySig(-4, 1);
      t.PutEvent(At(0, m));
      // The quotes, backslash and comma exercise the quoting that Quote reproduces.
      t.PutTextEvent(0, 3, "Say \"hi\" \\ o/");
      t.PutTextEvent(10, 6, "Verse, one");
      MIDISystemExclusive sx(6);
      // The payload carries its own closing 0xF7 byte.
      for (uint8_t b : {0x7E, 0x7F, 0x09, 0x01, 0x00, 0xF7}) sx.PutByte(b);
      MIDITimedMsg sm;
      sm.SetSystemMessage(0xF0);
      sm.time = 20;
      t.PutEventWithPayload(sm, &sx);
      MIDISystemExclusive seq(3);
      for (uint8_t b : {0x00, 0x21, 0x09}) seq.PutByte(b);
      MIDITimedMsg ss;
      ss.status = 0xFF;
      ss.byte1 = 0x7F;
      ss.time = 20;
      t.PutEventWithPayload(ss, &seq);
    }
    uint32_t time = 30;
    for (int i = 0; i < 300; ++i) {
      // Steps of (13i + 7k) mod 200 differ by track and can be 0, giving several events at one
      // time; on track 0 the first step is 0, so the first message stays at 30.
      time += uint32_t((i * 13 + k * 7) % 200);
      MIDITimedDataMsg m;
      // The channel moves up every 50 messages and differs by track, so several channels appear in
      // each file.
      uint8_t ch = uint8_t((k + i / 50) % 16);
      switch (i % 7) {
        case 0: m.SetNoteOn(ch, uint8_t(i % 128), uint8_t(1 + i % 127)); break;
        case 1: m.SetNoteOff(ch, uint8_t(i % 128), uint8_t(i % 128)); break;
        case 2: m.SetNoteOn(ch, uint8_t(i % 128), 0); break;
        case 3: m.SetControlChange(ch, uint8_t(i % 120), uint8_t(i % 128)); break;
        // i × 50 - 8000 stays between -7800 (i = 4) and 6900 (i = 298), inside the signed bend
        // range.
        case 4: m.SetPitchBend(ch, int16_t(i * 50 - 8000)); break;
        case 5: m.SetProgramChange(ch, uint8_t(i % 128)); break;
        case 6:
          if (i % 2) m.SetChannelPressure(ch, uint8_t(i % 128));
          else m.SetPolyPressure(ch, uint8_t(i % 128), 9);
          break;
      }
      t.PutEvent(At(time, m));
    }
    if (with_end) {
      MIDITimedDataMsg eot;
      eot.SetEndOfTrack();
      // 5000000 clocks after the last message gives the end of track a large delta time.
      t.PutEvent(At(time + 5000000, eot));
    }
  }
}

}  // namespace

// Parameters: the track count, whether the writer uses running status, and whether tracks end with
// an explicit end-of-track event.
class MidicsvListsWhatWeWrote : public ::testing::TestWithParam<std::tuple<int, bool, bool>> {};

TEST_P(MidicsvListsWhatWeWrote, EveryEvent) {
  if (!HaveMidicsv()) GTEST_SKIP() << "midicsv is not installed";
  auto [tracks, running_status, with_end] = GetParam();
  MIDIMultiTrack mt;
  Build(mt, tracks, with_end);
  if (tracks > 2) mt.tracks[1]->Clear();  // an empty track between others
  // The name encodes the parameters, so each of the 12 combinations writes its own files.
  std::string name = "w" + std::to_string(tracks) + (running_status ? "r" : "n") + (with_end ? "e" : "x");
  TempPath mid(name + ".mid"), csv(name + ".csv");
  ASSERT_TRUE(WriteMidiFile(&mt, mid.path.c_str(), running_status));
  ASSERT_TRUE(RunProgram({"midicsv", mid.path, csv.path}));
  // The expected listing covers GetNumTracksWithEvents tracks, the count compared against what the
  // writer put in the file.
  EXPECT_EQ(ReadText(csv.path), ExpectedCsv(mt, mt.GetNumTracksWithEvents()));
}

INSTANTIATE_TEST_SUITE_P(Files, MidicsvListsWhatWeWrote,
                         ::testing::Combine(::testing::Values(1, 2, 5), ::testing::Bool(), ::testing::Bool()));

// Checks the other direction. csvmidi makes a file from the text and ReadMidiFile reads it.
// ExpectedCsv must then rebuild the text exactly, and the file written back must list as the same
// text again.
TEST(Csvmidi, FilesItWritesReadIntoTheSameEvents) {
  if (!HaveMidicsv()) GTEST_SKIP() << "csvmidi is not installed";
  // Written as midicsv would list it, so the listing of what we read must be this text.
  const std::string csv =
      "0, 0, Header, 1, 3, 96\n"
      "1, 0, Start_track\n"
      "1, 0, Title_t, \"Conductor\"\n"
      "1, 0, Tempo, 500000\n"
      "1, 0, Time_signature, 3, 2, 24, 8\n"
      "1, 0, Key_signature, -2, \"minor\"\n"
      "1, 0, Sequencer_specific, 2, 65, 66\n"
      "1, 7, Marker_t, \"A, \"\"b\"\"\"\n"
      "1, 10, End_track\n"
      "2, 0, Start_track\n"
      "2, 0, System_exclusive, 3, 126, 127, 247\n"
      "2, 0, Note_on_c, 9, 60, 100\n"
      "2, 5, Note_on_c, 9, 60, 0\n"
      "2, 6, Note_off_c, 0, 61, 64\n"
      "2, 7, Pitch_bend_c, 1, 8192\n"
      "2, 8, Control_c, 2, 7, 100\n"
      "2, 9, Program_c, 3, 5\n"
      "2, 10, Channel_aftertouch_c, 4, 33\n"
      "2, 11, Poly_aftertouch_c, 5, 60, 22\n"
      "2, 100000, Note_on_c, 5, 60, 22\n"
      "2, 100300, End_track\n"
      "3, 0, Start_track\n"
      "3, 0, End_track\n"
      "0, 0, End_of_file\n";
  TempPath in("ref.csv"), mid("ref.mid"), back("back.csv");
  ASSERT_TRUE(WriteAll(in.path, Bytes(csv.begin(), csv.end())));
  ASSERT_TRUE(RunProgram({"csvmidi", in.path, mid.path}));
  MIDIMultiTrack mt;
  ASSERT_TRUE(ReadMidiFile(mid.path.c_str(), &mt));
  // The header declares three tracks, the last one empty.
  ASSERT_EQ(mt.num_tracks, 3);
  EXPECT_EQ(ExpectedCsv(mt, 3), csv);
  EXPECT_EQ(mt.tracks[1]->num_events, 11);  // csvmidi's running status read back event by event

  // And what we write of it lists the same again.
  ASSERT_TRUE(WriteMidiFile(&mt, mid.path.c_str(), true));
  ASSERT_TRUE(RunProgram({"midicsv", mid.path, back.path}));
  EXPECT_EQ(ReadText(back.path), csv);
}

namespace {

// Splits on newlines without keeping them; a final newline adds no empty line, and an empty text
// gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

}  // namespace

TEST(Csvmidi, TortureFileReadsAndWritesBack) {
  // The referee's own torture test: every kind of record, long texts and data.
  const char* script = "/usr/share/doc/midicsv/examples/torture.pl.gz";
  // Runs only when midicsv, a readable gzipped script, perl and zcat are all present; test -r
  // checks the script can be read.
  if (!HaveMidicsv() || !RunProgram({"test", "-r", script}) || !RunProgram({"which", "perl", "zcat"}))
    GTEST_SKIP() << "midicsv's torture example or perl is not installed";
  TempPath pl("torture.pl"), csv("torture.csv"), mid("torture.mid"), back("torture_back.mid"),
      listed("torture_a.csv"), relisted("torture_b.csv");
  // sh receives the script and the two paths as $0, $1 and $2, so the paths are quoted by the
  // shell rather than spliced into the command text.
  ASSERT_TRUE(RunProgram({"sh", "-c", "zcat \"$0\" > \"$1\" && perl \"$1\" > \"$2\"", script, pl.path, csv.path}));
  ASSERT_TRUE(RunProgram({"csvmidi", csv.path, mid.path}));
  MIDIMultiTrack mt;
  ASSERT_TRUE(ReadMidiFile(mid.path.c_str(), &mt));
  ASSERT_TRUE(WriteMidiFile(&mt, back.path.c_str(), true));
  // Both listings come from midicsv, so this needs only that reading and writing keep every record
  // midicsv sees, even those ExpectedCsv could not render.
  ASSERT_TRUE(RunProgram({"midicsv", mid.path, listed.path}));
  ASSERT_TRUE(RunProgram({"midicsv", back.path, relisted.path}));
  std::vector<std::string> a = Lines(ReadText(listed.path)), b = Lines(ReadText(relisted.path));
  // Over 60 records keeps the comparison from passing on a script that produced almost nothing.
  ASSERT_GT(a.size(), 60u);
  // Everything comes back, long payloads and meta events of unknown type included.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "record " << i;
}
