/*
 * Runs the midicsv tool as an outside check on MIDI files. RunProgram spawns a program without a
 * shell and reports success by its exit status, and HaveMidicsv caches whether both tools can be
 * found. ExpectedCsv renders the first num_tracks tracks of a MIDIMultiTrack as the text midicsv
 * prints for them. ExpectMidicsvAgrees writes the given bytes to a temporary file, has midicsv
 * list it, and compares that listing with ExpectedCsv of the same tracks, so the bytes must have
 * been written from mt for the two to match.
 */
#include "tests/midi/midicsv_referee.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <sstream>

// The child gets this process's environment through posix_spawnp.
extern char** environ;

using namespace tonvera;

namespace miditest {

bool RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // argv points into the strings of args, which outlive the spawn; the cast only meets
  // posix_spawnp's char* parameter type.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // File descriptor 1 of the child is opened on /dev/null, so its standard output is discarded
  // while standard error still shows.
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // posix_spawnp searches PATH for argv[0]; a nonzero rc means no child was started, so there is
  // nothing to wait for.
  int rc = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // A child ended by a signal fails just like one that exits nonzero.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HaveMidicsv() {
  // The static is computed on the first call only; which exits with 0 only when every name it is
  // given is found.
  static const bool have = RunProgram({"which", "midicsv", "csvmidi"});
  return have;
}

namespace {

// A text as midicsv quotes it: quotes and backslashes doubled, control
// characters as a backslash and three octal digits.
std::string Quote(const MIDISystemExclusive* p) {
  std::string s = "\"";
  for (int i = 0; p && i < p->length; ++i) {
    uint8_t c = p->buf[i];
    if (c == '"') {
      s += "\"\"";
    } else if (c == '\\') {
      s += "\\\\";
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      // Bytes below 0x20 and from 0x7F to 0x9F become a backslash and three octal digits, e.g. a
      // newline (10) becomes \012; bytes from 0xA0 up pass through unchanged.
      char oct[8];
      std::snprintf(oct, sizeof oct, "\\%03o", c);
      s += oct;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

// Writes the count and then each byte in decimal, e.g. n = 3 with 126, 127, 247 gives "3, 126,
// 127, 247".
void Bytes_(std::ostringstream& o, const uint8_t* b, int n) {
  o << n;
  for (int j = 0; j < n; ++j) o << ", " << int(b[j]);
}

}  // namespace

std::string ExpectedCsv(const MIDIMultiTrack& mt, int num_tracks) {
  std::ostringstream o;
  // Format 1 when there is more than one track, otherwise 0; the division is printed as stored.
  o << "0, 0, Header, " << (num_tracks > 1 ? 1 : 0) << ", " << num_tracks << ", " << mt.clocks_per_beat << "\n";
  // Indexed by meta type; only types 1 to 7 with a payload reach it, so entry 0 is never read.
  static const char* const text_types[8] = {"",        "Text_t",   "Copyright_t", "Title_t", "Instrument_name_t",
                                            "Lyric_t", "Marker_t", "Cue_point_t"};
  for (int k = 0; k < num_tracks; ++k) {
    const MIDIEventTrack& t = *mt.tracks[k];
    int n = k + 1;
    o << n << ", 0, Start_track\n";
    uint32_t last = 0;
    for (int i = 0; i < t.num_events; ++i) {
      const MIDITimedDataMsg& e = *t.GetEventAddress(i);
      // No-operations (service 2) are dropped and do not move the end time; other service events
      // still update last before the check below skips them.
      if (e.service == 2) continue;
      last = e.time;
      // The end of track gives End_track its time and stops the listing; without one, the time of
      // the last event that is not a no-operation is used.
      if (e.IsEndOfTrack()) break;
      if (e.service != 0) continue;
      std::string head = std::to_string(n) + ", " + std::to_string(e.time) + ", ";
      int ch = e.status & 0x0F;
      int d1 = e.byte1 & 0x7F, d2 = e.byte2 & 0x7F;
      const MIDISystemExclusive* p = e.GetPayload();
      if (e.IsMetaEvent()) {
        // Inline data of a meta event without a payload, used only for unknown types of up to five
        // bytes.
        const uint8_t bytes[5] = {e.byte2, e.byte3, e.byte4, e.byte5, e.byte6};
        // With a payload, types 1 to 7 are quoted texts, type 0x7F is Sequencer_specific, and any
        // other type is Unknown_meta_event with its number.
        if (p && e.byte1 >= 1 && e.byte1 <= 7) {
          o << head << text_types[e.byte1] << ", " << Quote(p) << "\n";
        } else if (p && e.byte1 == 0x7F) {
          o << head << "Sequencer_specific, ";
          Bytes_(o, p->buf, p->length);
          o << "\n";
        } else if (p) {
          o << head << "Unknown_meta_event, " << int(e.byte1) << ", ";
          Bytes_(o, p->buf, p->length);
          o << "\n";
        } else if (e.IsTempo()) {
          o << head << "Tempo, " << e.GetTempo() << "\n";
        } else if (e.IsTimeSig()) {
          // byte3 is skipped: the message tests show it holding the denominator itself, while the
          // power midicsv lists is in byte4.
          o << head << "Time_signature, " << int(e.byte2) << ", " << int(e.byte4) << ", " << int(e.byte5) << ", "
            << int(e.byte6) << "\n";
        } else if (e.IsKeySig()) {
          // byte2 is read as signed so flats print negative, e.g. -4; a nonzero byte3 means minor.
          o << head << "Key_signature, " << int(int8_t(e.byte2)) << ", " << (e.byte3 ? "\"minor\"" : "\"major\"")
            << "\n";
        } else if (e.length <= 5) {
          o << head << "Unknown_meta_event, " << int(e.byte1) << ", ";
          Bytes_(o, bytes, e.length);
          o << "\n";
        }
        continue;
      }
      // Without a payload, 0xF0 and 0xF7 fall into the switch below, which has no case for 0xF0,
      // so they give no line.
      if ((e.status == 0xF0 || e.status == 0xF7) && p) {
        o << head << (e.status == 0xF0 ? "System_exclusive, " : "System_exclusive_packet, ");
        Bytes_(o, p->buf, p->length);
        o << "\n";
        continue;
      }
      switch (e.status & 0xF0) {
        case 0x80: o << head << "Note_off_c, " << ch << ", " << d1 << ", " << d2 << "\n"; break;
        case 0x90: o << head << "Note_on_c, " << ch << ", " << d1 << ", " << d2 << "\n"; break;
        case 0xA0: o << head << "Poly_aftertouch_c, " << ch << ", " << d1 << ", " << d2 << "\n"; break;
        case 0xB0: o << head << "Control_c, " << ch << ", " << d1 << ", " << d2 << "\n"; break;
        case 0xC0: o << head << "Program_c, " << ch << ", " << d1 << "\n"; break;
        case 0xD0: o << head << "Channel_aftertouch_c, " << ch << ", " << d1 << "\n"; break;
        // The bend is rebuilt as an unsigned 14-bit value, e.g. d1 = 0 and d2 = 64 give 8192.
        case 0xE0: o << head << "Pitch_bend_c, " << ch << ", " << ((d2 << 7) | d1) << "\n"; break;
      }
    }
    o << n << ", " << last << ", End_track\n";
  }
  o << "0, 0, End_of_file\n";
  return o.str();
}

void ExpectMidicsvAgrees(const Bytes& file, const MIDIMultiTrack& mt, int num_tracks) {
  // Without the tools this check returns after a note on stderr instead of skipping the test.
  if (!HaveMidicsv()) {
    std::fprintf(stderr, "note: midicsv is not installed; its check is skipped\n");
    return;
  }
  // The atomic counter gives each call its own file names, so repeated or concurrent calls never
  // share temporary files.
  static std::atomic<int> serial{0};
  std::string id = std::to_string(serial++);
  TempPath mid("referee" + id + ".mid"), csv("referee" + id + ".csv");
  // ASSERT_TRUE in a void helper returns only from this function; the calling test goes on unless
  // it checks for fatal failures.
  ASSERT_TRUE(WriteAll(mid.path, file));
  ASSERT_TRUE(RunProgram({"midicsv", mid.path, csv.path})) << "midicsv refused the file";
  Bytes listed = ReadAll(csv.path);
  EXPECT_EQ(std::string(listed.begin(), listed.end()), ExpectedCsv(mt, num_tracks));
}

}  // namespace miditest
