// An independent reader and writer as referees: files our writer makes must list
// in Debian's midicsv exactly as we wrote them, and files its csvmidi makes
// must read into the same events.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include "midi/midi_utilities.h"
#include "tests/midi/midi_test_util.h"

extern char** environ;

using namespace tonvera;
using namespace miditest;

namespace {

// Runs a program with arguments (no shell); true when it exits with 0.
bool RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HaveReferees() { return RunProgram({"which", "midicsv", "csvmidi"}); }

std::string ReadText(const std::string& path) {
  Bytes b = ReadAll(path);
  return std::string(b.begin(), b.end());
}

std::string Quote(const MIDISystemExclusive* p) {
  std::string s = "\"";
  for (int i = 0; p && i < p->length; ++i) {
    char c = static_cast<char>(p->buf[i]);
    if (c == '"') s += "\"\"";
    else if (c == '\\') s += "\\\\";
    else s += c;
  }
  return s + "\"";
}

// The listing midicsv gives of the file our writer makes of the first
// num_tracks tracks of mt (printable ASCII texts only).
std::string ExpectedCsv(const MIDIMultiTrack& mt, int num_tracks) {
  std::ostringstream o;
  o << "0, 0, Header, " << (num_tracks > 1 ? 1 : 0) << ", " << num_tracks << ", " << mt.clocks_per_beat << "\n";
  static const char* const text_types[8] = {"",         "Text_t",  "Copyright_t", "Title_t",
                                            "Instrument_name_t", "Lyric_t", "Marker_t", "Cue_point_t"};
  for (int k = 0; k < num_tracks; ++k) {
    const MIDIEventTrack& t = *mt.tracks[k];
    int n = k + 1;
    o << n << ", 0, Start_track\n";
    uint32_t last = 0;
    for (int i = 0; i < t.num_events; ++i) {
      const MIDITimedDataMsg& e = *t.GetEventAddress(i);
      if (e.service == 2) continue;
      last = e.time;
      if (e.IsEndOfTrack()) break;
      if (e.service != 0) continue;
      std::string head = std::to_string(n) + ", " + std::to_string(e.time) + ", ";
      int ch = e.status & 0x0F;
      const MIDISystemExclusive* p = e.GetPayload();
      if (e.IsMetaEvent()) {
        if (p && e.byte1 >= 1 && e.byte1 <= 7) {
          o << head << text_types[e.byte1] << ", " << Quote(p) << "\n";
        } else if (e.IsTempo()) {
          o << head << "Tempo, " << e.GetTempo() << "\n";
        } else if (e.IsTimeSig()) {
          o << head << "Time_signature, " << int(e.byte2) << ", " << int(e.byte4) << ", " << int(e.byte5) << ", "
            << int(e.byte6) << "\n";
        } else if (e.IsKeySig()) {
          o << head << "Key_signature, " << int(int8_t(e.byte2)) << ", " << (e.byte3 ? "\"minor\"" : "\"major\"")
            << "\n";
        } else if (p && e.byte1 == 0x7F) {
          o << head << "Sequencer_specific, " << p->length;
          for (int j = 0; j < p->length; ++j) o << ", " << int(p->buf[j]);
          o << "\n";
        } else {
          ADD_FAILURE() << "meta type not listed by this helper";
        }
        continue;
      }
      if (e.IsSysEx() && p) {
        o << head << "System_exclusive, " << p->length;
        for (int j = 0; j < p->length; ++j) o << ", " << int(p->buf[j]);
        o << "\n";
        continue;
      }
      switch (e.status & 0xF0) {
        case 0x80: o << head << "Note_off_c, " << ch << ", " << int(e.byte1) << ", " << int(e.byte2) << "\n"; break;
        case 0x90: o << head << "Note_on_c, " << ch << ", " << int(e.byte1) << ", " << int(e.byte2) << "\n"; break;
        case 0xA0:
          o << head << "Poly_aftertouch_c, " << ch << ", " << int(e.byte1) << ", " << int(e.byte2) << "\n";
          break;
        case 0xB0: o << head << "Control_c, " << ch << ", " << int(e.byte1) << ", " << int(e.byte2) << "\n"; break;
        case 0xC0: o << head << "Program_c, " << ch << ", " << int(e.byte1) << "\n"; break;
        case 0xD0: o << head << "Channel_aftertouch_c, " << ch << ", " << int(e.byte1) << "\n"; break;
        case 0xE0: o << head << "Pitch_bend_c, " << ch << ", " << ((e.byte2 << 7) | e.byte1) << "\n"; break;
      }
    }
    o << n << ", " << last << ", End_track\n";
  }
  o << "0, 0, End_of_file\n";
  return o.str();
}

MIDITimedDataMsg At(uint32_t time, MIDITimedDataMsg m) {
  m.time = time;
  return m;
}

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
      t.PutTextEvent(0, 3, "Say \"hi\" \\ o/");
      t.PutTextEvent(10, 6, "Verse, one");
      MIDISystemExclusive sx(6);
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
      time += uint32_t((i * 13 + k * 7) % 200);
      MIDITimedDataMsg m;
      uint8_t ch = uint8_t((k + i / 50) % 16);
      switch (i % 7) {
        case 0: m.SetNoteOn(ch, uint8_t(i % 128), uint8_t(1 + i % 127)); break;
        case 1: m.SetNoteOff(ch, uint8_t(i % 128), uint8_t(i % 128)); break;
        case 2: m.SetNoteOn(ch, uint8_t(i % 128), 0); break;
        case 3: m.SetControlChange(ch, uint8_t(i % 120), uint8_t(i % 128)); break;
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
      t.PutEvent(At(time + 5000000, eot));
    }
  }
}

}  // namespace

class MidicsvListsWhatWeWrote : public ::testing::TestWithParam<std::tuple<int, bool, bool>> {};

TEST_P(MidicsvListsWhatWeWrote, EveryEvent) {
  if (!HaveReferees()) GTEST_SKIP() << "midicsv is not installed";
  auto [tracks, running_status, with_end] = GetParam();
  MIDIMultiTrack mt;
  Build(mt, tracks, with_end);
  if (tracks > 2) mt.tracks[1]->Clear();  // an empty track between others
  std::string name = "w" + std::to_string(tracks) + (running_status ? "r" : "n") + (with_end ? "e" : "x");
  TempPath mid(name + ".mid"), csv(name + ".csv");
  ASSERT_TRUE(WriteMidiFile(&mt, mid.path.c_str(), running_status));
  ASSERT_TRUE(RunProgram({"midicsv", mid.path, csv.path}));
  EXPECT_EQ(ReadText(csv.path), ExpectedCsv(mt, mt.GetNumTracksWithEvents()));
}

INSTANTIATE_TEST_SUITE_P(Files, MidicsvListsWhatWeWrote,
                         ::testing::Combine(::testing::Values(1, 2, 5), ::testing::Bool(), ::testing::Bool()));

TEST(Csvmidi, FilesItWritesReadIntoTheSameEvents) {
  if (!HaveReferees()) GTEST_SKIP() << "csvmidi is not installed";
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
  ASSERT_EQ(mt.num_tracks, 3);
  EXPECT_EQ(ExpectedCsv(mt, 3), csv);
  EXPECT_EQ(mt.tracks[1]->num_events, 11);  // csvmidi's running status read back event by event

  // And what we write of it lists the same again.
  ASSERT_TRUE(WriteMidiFile(&mt, mid.path.c_str(), true));
  ASSERT_TRUE(RunProgram({"midicsv", mid.path, back.path}));
  EXPECT_EQ(ReadText(back.path), csv);
}
