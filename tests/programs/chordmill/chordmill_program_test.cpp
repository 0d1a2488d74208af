// chordmill run as a whole program on small fixtures in a temporary folder: console lines, exit
// code and the files it writes, byte for byte; every MIDI file it writes must also load in
// midicsv, an independent reader, and list what was converted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "midi/midi_multitrack.h"
#include "midi/midi_utilities.h"
#include "tests/support/program_runner.h"
#include "smf_builder.h"

namespace fs = std::filesystem;

namespace {

// Every run prints this banner on standard output before any job output. A test that expects out
// to equal kBanner alone is checking that the job wrote no "OK writing" lines.
const std::string kBanner = "\nAmbitone Files Converter ver 1.21\n\n";
// The head is the UTF-8 byte order mark followed by the signature line. accords() turns the UTF-16
// files into UTF-8 before comparing, so the mark appears here as its UTF-8 bytes.
const std::string kHead =
    "\xEF\xBB\xBF"
    "Dichotic_Accords_File_Format_Version 0  Commentary:\r\n";
// The column-title row that follows the settings line in every accords file. It is tab separated
// and ends in CR LF, like every other accords line.
const std::string kTitles = "Instrum\tDurat-n\tTempBPS\tVoices\tVolume\tnote pan\r\n";

// Tune: one clock is one millisecond (division 500, tempo 500000). A pause of 200 ms, a chord
// of 60 and 64 panned right with a lyric, then 67; a drum hit in between.
std::string songMid() {
  // t0 carries the title (meta type 3) and the tempo, and t1 carries the music. With division 500
  // and 500000 µs per beat, one clock is 1 ms. The chord sounds from 200 to 700 and 67 from 700 to
  // 1200, so the console reports 1.2 s.
  SmfTrack t0, t1;
  // 0xFF 0x51 0x03 is the standard set-tempo meta event; its three data bytes carry the 500000 µs
  // per beat named above.
  t0.meta(0, 3, "Tune").at(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}).end(1200);
  // Program 5 on channel 0 becomes the instrument column. Controller 10 at 127 becomes the "+1.00"
  // pan of every note in kSongAccords.
  t1.at(200, {0xC0, 5}).at(200, {0xB0, 10, 127}).at(200, {0x90, 60, 100}).at(200, {0x90, 64, 80});
  // Meta type 5 is a lyric. It shows up in the accords commentary after the accord's number, as
  // ";2 la".
  t1.meta(200, 5, "la");
  // Status 0x99/0x89 is channel 9, the drum channel. By default ("ignore_percussion_note = true")
  // it is left out of the accords, while -perc 1 makes it split the chord.
  t1.at(450, {0x99, 36, 100}).at(500, {0x89, 36, 0});
  t1.at(700, {0x80, 60, 0}).at(700, {0x80, 64, 0}).at(700, {0x90, 67, 90}).at(1200, {0x80, 67, 0}).end(1200);
  // buildSmf comes from smf_builder.h. The last argument is the division that the listings and
  // midicsv headers show as 500.
  return buildSmf({t0, t1}, 500);
}

// Each test gets its own folder, named from the process id and the test name. Files left by one
// test therefore never reach another, and concurrent test processes never share a folder.
class Chordmill : public testing::Test {
 protected:
  // SetUp clears any folder left over from an earlier run with the same name, so that files()
  // starts from an empty set.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("chordmill-run-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // AFailedMidiWriteLeavesTheOldFile makes the folder read-only. Owner rights are added back
    // first so that remove_all can delete its entries.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  // The program runs with dir_ as its working directory. That is why the bare file names in args,
  // and the output names printed on the console, resolve inside the test folder.
  RunResult run(std::vector<std::string> args) { return runProgram(gProgram, args, dir_); }
  void put(const std::string& name, const std::string& bytes) { writeFile(dir_ / name, bytes); }
  std::string file(const std::string& name) { return readFile(dir_ / name); }
  // Accords files are UTF-16 on disk. They are compared as UTF-8 text so that kHead, kTitles and
  // the tab-separated rows can be written as plain literals.
  std::string accords(const std::string& name) { return utf16ToUtf8(file(name)); }
  bool exists(const std::string& name) { return fs::exists(dir_ / name); }
  // Every entry of the folder is listed, directories and FIFOs included. Tests compare this set
  // before and after a run to prove that no temporary or extra file was left behind.
  std::set<std::string> files() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
  // midicsv's listing of a file chordmill wrote; it must parse the whole file.
  std::string midicsv(const std::string& name) {
    // midicsv also runs in dir_. Any nonzero exit or any text on standard error fails the test, so
    // a file can only pass if midicsv parses all of it.
    RunResult r = runProgram("/usr/bin/midicsv", {name}, dir_);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }
  // The notes of a MIDI file as midicsv reads them: note-ons and note-offs (a note-on of
  // velocity 0 counts as a note-off), and the channel/key pairs whose counts differ.
  struct Notes {
    long ons = 0;
    long offs = 0;
    std::vector<std::pair<int, int>> unbalanced;
  };
  // Only lines of the form track, time, kind, channel, key, velocity take part. Program_c has five
  // fields and Title_t stops at the quote, so sscanf returns fewer than six for them and they are
  // skipped. Control_c does have six fields, but its kind is neither note kind.
  Notes notes(const std::string& name) {
    std::istringstream in(midicsv(name));
    std::map<std::pair<int, int>, long> open;
    Notes n;
    std::string line;
    while (std::getline(in, line)) {
      int track = 0, channel = 0, key = 0, velocity = 0;
      unsigned long time = 0;
      char kind[16] = {};
      // The %15[A-Za-z_] conversion stops at 15 characters, which leaves room for the terminating
      // zero in kind[16].
      if (std::sscanf(line.c_str(), "%d, %lu, %15[A-Za-z_], %d, %d, %d", &track, &time, kind, &channel, &key,
                      &velocity) != 6)
        continue;
      const std::string k = kind;
      // A note-on with velocity 0 falls through to the else branch and is counted as a note-off,
      // following the MIDI convention.
      if (k == "Note_on_c" && velocity > 0) {
        ++n.ons;
        // open holds, for each channel and key, ons minus offs. For example, two ons and one off
        // on channel 0, key 60 leave 1, so {0, 60} is reported.
        ++open[{channel, key}];
      } else if (k == "Note_on_c" || k == "Note_off_c") {
        ++n.offs;
        --open[{channel, key}];
      }
    }
    // std::map iterates in key order, so unbalanced lists pairs sorted by channel and then by key.
    for (const auto& [note, count] : open)
      if (count != 0) n.unbalanced.push_back(note);
    return n;
  }
  // The per-test folder. It is set in SetUp and removed in TearDown.
  fs::path dir_;
};

// A format-0 file written by our own writer: one track of `pairs` notes of 10 clocks each,
// keys and channels taking turns, at division 500 (one clock = one millisecond).
void writeLongTrack(const fs::path& path, int32_t pairs) {
  // A single track is built in memory and written by the library's own writer, not by smf_builder.
  // Division 500 keeps one clock at one millisecond, as in songMid.
  tonvera::MIDIMultiTrack mt(1);
  mt.clocks_per_beat = 500;
  tonvera::MIDITimedDataMsg ev;
  for (int32_t i = 0; i < pairs; ++i) {
    // The channel cycles through 0, 1 and 2, and the key cycles through 40 to 79. Neighbouring
    // notes therefore differ in both.
    const uint8_t channel = static_cast<uint8_t>(i % 3), key = static_cast<uint8_t>(40 + i % 40);
    ev.SetNoteOn(channel, key, 100);
    // Note i sounds from clock 10·i to 10·i + 10, the same clock at which note i + 1 starts. For
    // 150000 pairs the last off falls at clock 1500000, well inside uint32_t.
    ev.time = static_cast<uint32_t>(i) * 10;
    // ASSERT_TRUE inside a void helper returns only from the helper. The failure is still recorded
    // for the calling test, which then carries on.
    ASSERT_TRUE(mt.tracks[0]->PutEvent(ev));
    ev.SetNoteOff(channel, key, 0);
    ev.time += 10;
    ASSERT_TRUE(mt.tracks[0]->PutEvent(ev));
  }
  ASSERT_TRUE(tonvera::WriteMidiFile(&mt, path.c_str(), true));
}

// This is what chordmill writes for songMid under default options. The 200 ms lead-in becomes an
// accord of zero voices. Transposition 60 turns keys 60, 64 and 67 into 0, 4 and 7. Velocities 100
// and 80 come out as volume 90. Each commentary holds the accord's number, followed by the lyric
// if one exists.
const std::string kSongAccords =
    kHead + "Tune\r\n" + "Transposition 60  Chain_Speed 1.000  Dont_Change_GM_Instrument 0  Instrument_Number 0\r\n" +
    kTitles +
    "0\t200\t1000\t0 ;1\r\n"
    "5\t500\t1000\t2\t90\t   0 +1.00   4 +1.00 ;2 la\r\n"
    "5\t500\t1000\t1\t90\t   7 +1.00 ;3\r\n";

}  // namespace

// With no arguments the usage goes to standard error with the program-name prefix. The exit code
// is still 0, and nothing is written.
TEST_F(Chordmill, NoArgumentsShowsOnlyTheUsage) {
  RunResult r = run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(
      r.err.starts_with("Ambitone Files Converter: Ambitone Files Converter ver 1.21 \n\n"
                        "Usage for midi input:  chordmill.exe  INFILE.mid\n"))
      << r.err;
  EXPECT_TRUE(r.err.ends_with("\nExample: chordmill.exe INFILE.mid -clip 60 -pause 0\n"));
  EXPECT_TRUE(files().empty());
}

// With default options a .mid input becomes the input name plus ".daccords". The console reports
// how long the music lasts and how many accords were written.
TEST_F(Chordmill, MidiToAccordsWithDefaults) {
  put("song.mid", songMid());
  RunResult r = run({"song.mid"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kBanner +
                       "ignore_percussion_note = true\n"
                       "Music duration in sec = 1.2  +remainder in msec 0\n"
                       "OK writing file  song.mid.daccords\n"
                       "Number of accords is 3\n");
  EXPECT_EQ(accords("song.mid.daccords"), kSongAccords);
  EXPECT_EQ(files(), (std::set<std::string>{"song.mid", "song.mid.daccords"}));
}

// In the reverse direction the header holds division 1000 and tempo 1000000 µs. That is still 1 ms
// per tick. Each accord's volume, 90, serves as the velocity of both its note-ons and its
// note-offs.
TEST_F(Chordmill, AccordsToMidiLoadsInMidicsv) {
  put("song.daccords", utf8ToUtf16(kSongAccords));
  RunResult r = run({"song.daccords"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kBanner +
                       "Music duration in sec = 1.2\n"
                       "OK writing file  song.daccords.mid\n"
                       "Number of midi tracks is 2\n");
  EXPECT_EQ(midicsv("song.daccords.mid"),
            "0, 0, Header, 1, 2, 1000\n"
            "1, 0, Start_track\n"
            "1, 0, Title_t, \"Tune\"\n"
            "1, 0, Tempo, 1000000\n"
            "1, 0, End_track\n"
            "2, 0, Start_track\n"
            "2, 200, Control_c, 0, 10, 127\n"
            "2, 200, Program_c, 0, 5\n"
            "2, 200, Note_on_c, 0, 60, 90\n"
            "2, 200, Lyric_t, \"2 la\"\n"
            "2, 200, Note_on_c, 0, 64, 90\n"
            "2, 700, Note_off_c, 0, 60, 90\n"
            "2, 700, Note_off_c, 0, 64, 90\n"
            "2, 700, Note_on_c, 0, 67, 90\n"
            "2, 700, Lyric_t, \"3 \"\n"
            "2, 1200, Note_off_c, 0, 67, 90\n"
            "2, 1200, End_track\n"
            "0, 0, End_of_file\n");
}

// The unknown key is warned about with a bell and ignored. -pause 0 makes chordmill first write
// the processed song.mid.mid and then convert that file. The 200-clock lead-in becomes 1 clock, so
// 1.2 s shrinks to 1.001 s.
TEST_F(Chordmill, StartPauseCompressionWritesTheProcessedFileFirst) {
  put("song.mid", songMid());
  RunResult r = run({"song.mid", "-x", "5", "-pause", "0"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\a\nWarning: ignore unknown key \"-x\"!\n" + kBanner +
                       "Music duration in sec = 1.001\n"
                       "OK writing file  song.mid.mid\n"
                       "Number of midi tracks is 2\n"
                       "\n"
                       "Music duration in sec = 1.001  +remainder in msec 0\n"
                       "OK writing file  song.mid.mid.daccords\n"
                       "Number of accords is 2\n");
  // The drum channel is left out, and the pause before the music shrinks to one clock.
  EXPECT_EQ(midicsv("song.mid.mid"),
            "0, 0, Header, 1, 2, 500\n"
            "1, 0, Start_track\n"
            "1, 0, Title_t, \"Tune\"\n"
            "1, 0, Tempo, 500000\n"
            "1, 1001, End_track\n"
            "2, 0, Start_track\n"
            "2, 1, Program_c, 0, 5\n"
            "2, 1, Control_c, 0, 10, 127\n"
            "2, 1, Note_on_c, 0, 60, 100\n"
            "2, 1, Note_on_c, 0, 64, 80\n"
            "2, 1, Lyric_t, \"la\"\n"
            "2, 501, Note_off_c, 0, 60, 0\n"
            "2, 501, Note_off_c, 0, 64, 0\n"
            "2, 501, Note_on_c, 0, 67, 90\n"
            "2, 1001, Note_off_c, 0, 67, 0\n"
            "2, 1001, End_track\n"
            "0, 0, End_of_file\n");
  // The one-clock pause gets no accord of its own. The first accord runs from 0 to 501, and only
  // two accords remain.
  EXPECT_EQ(accords("song.mid.mid.daccords"),
            kHead +
                "Tune\r\nTransposition 60  Chain_Speed 1.000  Dont_Change_GM_Instrument 0  Instrument_Number 0\r\n" +
                kTitles +
                "5\t501\t1000\t2\t90\t   0 +1.00   4 +1.00 ;1 la\r\n"
                "5\t500\t1000\t1\t90\t   7 +1.00 ;2\r\n");
}

// -text 1 writes only the listing song.mid.txt and prints nothing after the banner. The -pause and
// -clip given alongside it therefore produce no song.mid.mid.
TEST_F(Chordmill, ListingEndsTheMidiJob) {
  put("song.mid", songMid());
  RunResult r = run({"song.mid", "-text", "1", "-pause", "0", "-clip", "0.3"});
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(files(), (std::set<std::string>{"song.mid", "song.mid.txt"}));
  const std::string listing = file("song.mid.txt");
  EXPECT_TRUE(listing.starts_with("Clocks per beat  500\n\nTrack 0  Midi tick 0  Time msec 0  MSG ")) << listing;
  EXPECT_NE(listing.find("Track 1  Midi tick 700  Time msec 700  MSG Ch  1  NOTE ON"), std::string::npos);
  EXPECT_TRUE(listing.ends_with("\n\n"));
}

// A directory already holds the listing's name, so the listing cannot be written. The run still
// exits 0 with empty standard error.
TEST_F(Chordmill, AFailedListingIsNotReported) {
  put("song.mid", songMid());
  fs::create_directory(dir_ / "song.mid.txt");
  RunResult r = run({"song.mid", "-text", "1"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, "");
}

// -col 1 merges the tracks into one format-0 track and keeps the drum hit on channel 9 at 450. The
// accords are the same as kSongAccords because percussion is still ignored.
TEST_F(Chordmill, CollapseVariants) {
  put("song.mid", songMid());
  RunResult r = run({"song.mid", "-col", "1"});
  EXPECT_NE(r.out.find("OK writing file  song.mid.mid\nNumber of midi tracks is 1\n\n"), std::string::npos);
  const std::string one = midicsv("song.mid.mid");
  EXPECT_TRUE(one.starts_with("0, 0, Header, 0, 1, 500\n")) << one;
  EXPECT_NE(one.find("1, 450, Note_on_c, 9, 36, 100\n"), std::string::npos);
  EXPECT_EQ(accords("song.mid.mid.daccords"), kSongAccords);

  // The first run's output is removed so that the next midicsv reading can only come from the
  // -colex run.
  fs::remove(dir_ / "song.mid.mid");
  r = run({"song.mid", "-col", "1", "-colex", "1"});
  // With -colex 1 the output has 11 tracks, and the drum hit lands on track 11.
  EXPECT_NE(r.out.find("Number of midi tracks is 11\n"), std::string::npos);
  const std::string spread = midicsv("song.mid.mid");
  EXPECT_TRUE(spread.starts_with("0, 0, Header, 1, 11, 500\n")) << spread;
  EXPECT_NE(spread.find("11, 450, Note_on_c, 9, 36, 100\n"), std::string::npos);
}

// Each case appends its options after song.mid and checks only the accords file, which every run
// overwrites. expected is rebuilt from kHead, the title, the case's settings line and kTitles.
TEST_F(Chordmill, MidiOptionFamilies) {
  put("song.mid", songMid());
  struct Case {
    std::vector<std::string> args;
    std::string settings;
    std::vector<std::string> lines;
  };
  const std::string t60 = "Transposition 60  Chain_Speed 1.000  Dont_Change_GM_Instrument 0  Instrument_Number 0\r\n";
  // -trans 0 keeps absolute keys. -pan sets the digits after the pan's point. -anum 0 drops the
  // accord numbers. -acomm 0 drops the lyric. With -perc 1 the drum hit at 450–500 splits the
  // chord into 250, 50 and 200 ms, and the middle accord has three voices and volume 93.
  const Case cases[] = {
      {{"-trans", "0"},
       "Transposition 0  Chain_Speed 1.000  Dont_Change_GM_Instrument 0  Instrument_Number 0\r\n",
       {"0\t200\t1000\t0 ;1", "5\t500\t1000\t2\t90\t  60 +1.00  64 +1.00 ;2 la", "5\t500\t1000\t1\t90\t  67 +1.00 ;3"}},
      {{"-pan", "0", "-anum", "0", "-acomm", "2"},
       t60,
       {"0\t200\t1000\t0", "5\t500\t1000\t2\t90\t   0 +1   4 +1 ;la", "5\t500\t1000\t1\t90\t   7 +1"}},
      {{"-acomm", "0", "-pan", "3"},
       t60,
       {"0\t200\t1000\t0 ;1", "5\t500\t1000\t2\t90\t   0 +1.000   4 +1.000 ;2", "5\t500\t1000\t1\t90\t   7 +1.000 ;3"}},
      {{"-perc", "1"},
       t60,
       {"0\t200\t1000\t0 ;1", "5\t250\t1000\t2\t90\t   0 +1.00   4 +1.00 ;2 la",
        "5\t50\t1000\t3\t93\t   0 +1.00   4 +1.00  -96 +0.00 ;3", "5\t200\t1000\t2\t90\t   0 +1.00   4 +1.00 ;4",
        "5\t500\t1000\t1\t90\t   7 +1.00 ;5"}},
      // A lag of 600 ms takes 67, which starts and ends within its group, for no voice at all.
      {{"-tlag", "600"}, t60, {"5\t700\t1000\t2\t90\t   0 +1.00   4 +1.00 ;1 la", "0\t500\t1000\t0 ;2"}},
  };
  // args starts with the input so the options follow it. c.args[0] in the failure message names
  // the case that failed.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"song.mid"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    std::string expected = kHead + "Tune\r\n" + c.settings + kTitles;
    for (const std::string& l : c.lines) expected += l + "\r\n";
    EXPECT_EQ(accords("song.mid.daccords"), expected) << c.args[0];
    EXPECT_EQ(r.err, "");
  }
}

// The cut falls at the first event at or after 0.5 s. In songMid that is the drum note-off at 500,
// so that off is kept and the note 67, which starts at 700, never appears.
TEST_F(Chordmill, ClipWritesAShorterProcessedFile) {
  put("song.mid", songMid());
  RunResult r = run({"song.mid", "-clip", "0.5"});
  EXPECT_NE(r.out.find("OK writing file  song.mid.mid\n"), std::string::npos) << r.out;
  const std::string csv = midicsv("song.mid.mid");
  EXPECT_NE(csv.find("2, 500, Note_off_c, 9, 36, 0\n"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("Note_on_c, 0, 67"), std::string::npos);
  EXPECT_TRUE(exists("song.mid.mid.daccords"));
}

// Two tracks strike the same key on the same channel; the first releases it before the cut, the
// second holds it past the cut: only the second gets a note-off at the cut.
TEST_F(Chordmill, ClipClosesEachNoteOnItsOwnTrack) {
  // t0's controller event at 1000 puts an event exactly on the -clip 1 cut. t1 releases key 60 at
  // 200, before the cut. t2 holds the same key until 2000, so only t2's note is closed at 1000.
  SmfTrack t0, t1, t2;
  t0.at(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}).at(1000, {0xB0, 7, 100}).end(1000);
  t1.at(0, {0x90, 60, 100}).at(200, {0x80, 60, 0}).end(200);
  t2.at(100, {0x90, 60, 90}).at(2000, {0x80, 60, 0}).end(2000);
  put("two.mid", buildSmf({t0, t1, t2}, 500));
  RunResult r = run({"two.mid", "-clip", "1"});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("OK writing file  two.mid.mid\n"), std::string::npos) << r.out;
  std::istringstream in(midicsv("two.mid.mid"));
  std::string notes, line;
  while (std::getline(in, line))
    if (line.find("Note_") != std::string::npos) notes += line + "\n";
  EXPECT_EQ(notes,
            "2, 0, Note_on_c, 0, 60, 100\n"
            "2, 200, Note_off_c, 0, 60, 0\n"
            "3, 100, Note_on_c, 0, 60, 90\n"
            "3, 1000, Note_off_c, 0, 60, 0\n");
}

// The same song runs in the reverse direction under two option sets. Each run overwrites
// song.daccords.mid before midicsv reads it.
TEST_F(Chordmill, AccordsOptionFamilies) {
  put("song.daccords", utf8ToUtf16(kSongAccords));
  // Whole-number pans: four tracks, the three fixed positions named and panned at the start.
  RunResult r = run({"song.daccords", "-pan", "0", "-anum", "0", "-acomm", "0"});
  // With whole-number pans the conductor track is followed by Left, Centre and Right on channels
  // 0, 1 and 2, with pans 0, 64 and 127. Every note of the song is panned +1, so all of them go to
  // Right.
  EXPECT_NE(r.out.find("Number of midi tracks is 4\n"), std::string::npos) << r.out;
  EXPECT_EQ(midicsv("song.daccords.mid"),
            "0, 0, Header, 1, 4, 1000\n"
            "1, 0, Start_track\n"
            "1, 0, Title_t, \"Tune\"\n"
            "1, 0, Tempo, 1000000\n"
            "1, 0, End_track\n"
            "2, 0, Start_track\n"
            "2, 0, Title_t, \"Left\"\n"
            "2, 0, Control_c, 0, 10, 0\n"
            "2, 0, End_track\n"
            "3, 0, Start_track\n"
            "3, 0, Title_t, \"Centre\"\n"
            "3, 0, Control_c, 1, 10, 64\n"
            "3, 0, End_track\n"
            "4, 0, Start_track\n"
            "4, 0, Title_t, \"Right\"\n"
            "4, 0, Control_c, 2, 10, 127\n"
            "4, 200, Program_c, 2, 5\n"
            "4, 200, Note_on_c, 2, 60, 90\n"
            "4, 200, Note_on_c, 2, 64, 90\n"
            "4, 700, Note_off_c, 2, 60, 90\n"
            "4, 700, Note_off_c, 2, 64, 90\n"
            "4, 700, Note_on_c, 2, 67, 90\n"
            "4, 1200, Note_off_c, 2, 67, 90\n"
            "4, 1200, End_track\n"
            "0, 0, End_of_file\n");

  // Ticks of 2 ms, two passes, the header as a sequencer-specific event, the pause dropped.
  r = run({"song.daccords", "-tick", "2", "-rep", "2", "-head", "1", "-pause", "0", "-acomm", "2"});
  // Dropping the pause leaves 1.0 s per pass, and two passes give 2 s. At 2 ms a tick the header
  // division becomes 500. The lyric repeats at ticks 0 and 500, and the second pass's last
  // note-off falls at tick 1000.
  EXPECT_NE(r.out.find("Music duration in sec = 2\n"), std::string::npos) << r.out;
  const std::string csv = midicsv("song.daccords.mid");
  EXPECT_TRUE(csv.starts_with("0, 0, Header, 1, 2, 500\n1, 0, Start_track\n1, 0, Sequencer_specific, ")) << csv;
  EXPECT_NE(csv.find("2, 0, Lyric_t, \"1la\"\n"), std::string::npos);
  EXPECT_NE(csv.find("2, 500, Lyric_t, \"1la\"\n"), std::string::npos);
  EXPECT_NE(csv.find("2, 1000, Note_off_c, 0, 67, 90\n"), std::string::npos);
}

// GEN with no parameters writes col0m5n4k2seed0.daccords with 300 accords. A second run must
// reproduce it byte for byte, so the generator's output depends only on its parameters.
TEST_F(Chordmill, GeneratedMusic) {
  RunResult r = run({"GEN"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kBanner + "OK writing file  col0m5n4k2seed0.daccords\nNumber of accords is 300\n");
  const std::string first = file("col0m5n4k2seed0.daccords");
  EXPECT_TRUE(utf16ToUtf8(first).starts_with(
      kHead + "Music GEN\r\nTransposition 50  Chain_Speed 1.000  Dont_Change_GM_Instrument 1  Instrument_Number 1\r\n" +
      kTitles + "1\t333\t1000\t1\t100\t   1 +0 ;1\r\n1\t333\t1000\t1\t100\t   3 +0 ;2\r\n"));
  EXPECT_TRUE(utf16ToUtf8(first).ends_with(" ;300\r\n"));
  run({"GEN"});
  EXPECT_EQ(file("col0m5n4k2seed0.daccords"), first);

  // The generated file plays back: 300 notes of 333 ms from MIDI note 51 up.
  r = run({"col0m5n4k2seed0.daccords"});
  // 300 accords of 333 ms last 99900 ms, printed as 99.9 s. The first note is 1 + transposition 50
  // = MIDI note 51, and the last note-off falls at clock 99900.
  EXPECT_NE(r.out.find("Music duration in sec = 99.9\n"), std::string::npos) << r.out;
  const std::string csv = midicsv("col0m5n4k2seed0.daccords.mid");
  EXPECT_NE(csv.find("2, 0, Note_on_c, 0, 51, 100\n"), std::string::npos);
  EXPECT_NE(csv.find("2, 99900, Note_off_c, 0, "), std::string::npos);
}

// With these parameters the generator reports an infinite loop but still writes the 6 accords it
// made. The refused sets further down exit 0 and write nothing.
TEST_F(Chordmill, GeneratorGivesUpOrRefusesItsParameters) {
  RunResult r = run({"GEN", "-n", "5", "-k", "3", "-seed", "-5", "-ncol", "1"});
  EXPECT_EQ(r.err, "Ambitone Files Converter: Error in music GEN, infinite loop!\n");
  EXPECT_EQ(r.out, kBanner + "OK writing file  col1m5n5k3seed-5.daccords\nNumber of accords is 6\n");
  const std::string text = accords("col1m5n5k3seed-5.daccords");
  EXPECT_TRUE(text.ends_with(" ;6\r\n")) << text;
  EXPECT_NE(text.find("1\t333\t1000\t1\t100\t   7 +0 ;5\r\n"), std::string::npos);

  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"GEN", "-k", "1"}, "Error in M, N, K = 5 4 1"},
      {{"GEN", "-n", "2"}, "Error in M, N, K = 5 2 1"},
      {{"GEN", "-m", "-3"}, "Error in M, N, K = -3 -3 -4"},
  };
  for (const auto& [args, message] : refused) {
    // The folder is recreated before each refused case, so files().empty() checks that run alone.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    r = run(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "Ambitone Files Converter: " + message + "\n");
    EXPECT_EQ(r.out, kBanner);
    EXPECT_TRUE(files().empty());
  }
}

// The error code comes out as 2 for an empty file, an 8-bit signature or plain text, 4 for a
// UTF-16 file with another first word, and 8 for version 1 or a file one line short. No case may
// leave a .mid behind.
TEST_F(Chordmill, EveryAccordsReadingErrorIsReportedWithItsCode) {
  const std::string sig = "Dichotic_Accords_File_Format_Version";
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  } cases[] = {
      {"empty.daccords", "", 2},
      {"plain.daccords", sig + " 0\r\na\r\nb\r\nc\r\nd\r\n", 2},
      {"other.daccords", utf8ToUtf16("\xEF\xBB\xBFHello 0\r\na\r\nb\r\nc\r\nd\r\n"), 4},
      {"version.daccords", utf8ToUtf16("\xEF\xBB\xBF" + sig + " 1\r\na\r\nb\r\nc\r\nd\r\n"), 8},
      {"short.daccords", utf8ToUtf16("\xEF\xBB\xBF" + sig + " 0\r\na\r\nb\r\nc\r\n"), 8},
      {"notes.txt", "just text", 2},
  };
  for (const Case& c : cases) {
    put(c.name, c.bytes);
    RunResult r = run({c.name});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, "Ambitone Files Converter: Error reading or processing daccords file\n" + std::string(c.name) +
                         "\n\nError code\n" + std::to_string(c.code) + "\n");
    EXPECT_FALSE(exists(std::string(c.name) + ".mid"));
  }
  // A file that does not exist gets the same code as an empty one.
  RunResult missing = run({"missing.daccords"});
  EXPECT_EQ(missing.err,
            "Ambitone Files Converter: Error reading or processing daccords file\nmissing.daccords\n\nError code\n2\n");
  // A directory with a .daccords name cannot be read as a file and also reports code 2.
  fs::create_directory(dir_ / "folder.daccords");
  RunResult folder = run({"folder.daccords"});
  EXPECT_TRUE(folder.err.ends_with("\n\nError code\n2\n"));
}

// The cases are a missing file, an empty one, a header cut to 10 bytes, a song missing its last 9
// bytes, a noise file, and text. Each one must print only the banner, report the input's name, and
// leave no .daccords.
TEST_F(Chordmill, BadMidiInputsAreReportedAndWriteNothing) {
  const std::string song = songMid();
  const std::pair<const char*, std::string> cases[] = {
      {"missing.mid", ""},
      {"empty.mid", ""},
      {"header.mid", song.substr(0, 10)},
      {"track.mid", song.substr(0, song.size() - 9)},
      {"noise.mid", std::string("MThd\0\0\0\6\0\1\0\1\1\xE0MTrk\xFF\xFF\xFF\xFF\x90\x90\x90", 26)},
      {"text.mid", "this is not music"},
  };
  for (const auto& [name, bytes] : cases) {
    // The missing case is never created, so that run reads a name that does not exist.
    if (std::string(name) != "missing.mid") put(name, bytes);
    RunResult r = run({name});
    EXPECT_EQ(r.exitCode, 0) << name;
    EXPECT_EQ(r.out, kBanner) << name;
    EXPECT_EQ(r.err, "Ambitone Files Converter: Error reading or processing midi file\n" + std::string(name) + "\n");
    EXPECT_FALSE(exists(std::string(name) + ".daccords")) << name;
  }
}

// A directory in place of an output name makes that write fail. Each job reports the name and
// prints no "OK writing" for it.
TEST_F(Chordmill, FailedWritesAreReported) {
  put("song.mid", songMid());
  fs::create_directory(dir_ / "song.mid.daccords");
  RunResult r = run({"song.mid"});
  EXPECT_EQ(r.err, "Ambitone Files Converter: Error writing daccords file\nsong.mid.daccords\n");
  EXPECT_EQ(r.out.find("OK writing"), std::string::npos);

  // The processed MIDI file cannot be written: the accords file is still made from it.
  fs::create_directory(dir_ / "song.mid.mid");
  // With -pause 0 the processed MIDI cannot be written over its directory, yet
  // song.mid.mid.daccords is still produced from the processed data.
  r = run({"song.mid", "-pause", "0"});
  EXPECT_EQ(r.err, "Ambitone Files Converter: Error writing midi file\nsong.mid.mid\n");
  EXPECT_NE(r.out.find("OK writing file  song.mid.mid.daccords\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "song.mid.mid.daccords"));

  put("song.daccords", utf8ToUtf16(kSongAccords));
  fs::create_directory(dir_ / "song.daccords.mid");
  r = run({"song.daccords"});
  EXPECT_EQ(r.err, "Ambitone Files Converter: Error writing midi file\nsong.daccords.mid\n");
  EXPECT_EQ(r.out.find("OK writing"), std::string::npos);

  // GEN's output name is blocked the same way, and nothing is printed after the banner.
  fs::create_directory(dir_ / "col0m5n4k2seed0.daccords");
  r = run({"GEN"});
  EXPECT_EQ(r.err, "Ambitone Files Converter: Error writing daccords file\ncol0m5n4k2seed0.daccords\n");
  EXPECT_EQ(r.out, kBanner);
}

// A MIDI file's clock ends at 2^32 - 1: music ending on it converts exactly; music one clock
// longer is refused with the tick at which it fits, and leaves the old output as it was.
TEST_F(Chordmill, MusicPastTheLastClockIsRefused) {
  // Three accords of one voice each. The first two last 1431655765 ms, and 3 × 1431655765 =
  // 4294967295, the largest 32-bit clock. So last = 1431655765 ends exactly on it, while
  // 1431655766 passes it by one.
  const auto tune = [](int last) {
    std::string text = kHead + "Long\r\n" +
                       "Transposition 60  Chain_Speed 1.000  Dont_Change_GM_Instrument 0  Instrument_Number 0\r\n" +
                       kTitles;
    for (int d : {1431655765, 1431655765, last}) text += "0\t" + std::to_string(d) + "\t1000\t1\t90\t   0 +0.50 ;\r\n";
    return utf8ToUtf16(text);
  };
  put("fits.daccords", tune(1431655765));
  RunResult r = run({"fits.daccords"});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("OK writing file  fits.daccords.mid\n"), std::string::npos) << r.out;
  // At -tick 1 each millisecond is one clock, so the final note-off sits on clock 4294967295.
  EXPECT_NE(midicsv("fits.daccords.mid").find("2, 4294967295, Note_off_c, 0, 60, 90\n"), std::string::npos);

  const std::string refusal =
      "Ambitone Files Converter: Music too long for a midi file with -tick 1: it would pass the file's last clock, "
      "4294967295 ticks. It fits with -tick 1.00051 or more.\n";
  put("long.daccords", tune(1431655766));
  // The old output must survive the refusal unchanged.
  put("long.daccords.mid", "old");
  r = run({"long.daccords"});
  EXPECT_EQ(r.err, refusal + "long.daccords\n");
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(file("long.daccords.mid"), "old");
  r = run({"long.daccords", "-tick", "1.00051"});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("OK writing file  long.daccords.mid\n"), std::string::npos) << r.out;

  // Repeated: 4294 seconds fit the clock at a millisecond a tick, 4295 do not.
  put("second.daccords", utf8ToUtf16(kHead + "S\r\n" +
                                     "Transposition 60  Chain_Speed 1.000  Dont_Change_GM_Instrument 0  "
                                     "Instrument_Number 0\r\n" +
                                     kTitles + "0\t1000000\t1000\t1\t90\t   0 +0.50 ;\r\n"));
  // One accord of 1000000 ms at 1 ms a tick: 4295 passes would end at 4295000000, past 4294967295,
  // while 4294 passes end at 4294000000.
  r = run({"second.daccords", "-rep", "4295"});
  EXPECT_EQ(r.err, refusal + "second.daccords\n");
  EXPECT_FALSE(exists("second.daccords.mid"));
  r = run({"second.daccords", "-rep", "4294"});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(midicsv("second.daccords.mid").find("2, 4294000000, Note_off_c, 0, 60, 90\n"), std::string::npos);
  // Besides the inputs only the successful outputs exist: the refusals left no partial or
  // temporary file.
  EXPECT_EQ(files(), (std::set<std::string>{"fits.daccords", "fits.daccords.mid", "long.daccords", "long.daccords.mid",
                                            "second.daccords", "second.daccords.mid"}));
}

// An accord lasts at most 2^31 - 1 ms: a MIDI file with a longer one (here at the slowest tempo, a
// clock of 16.8 s) is refused whole, with the old accords file kept; a shorter one converts.
TEST_F(Chordmill, MidiLinePastTheLongestDurationIsRefused) {
  // Division 1 with the slowest tempo, 0xFFFFFF µs per beat, makes each clock about 16.78 s. The
  // first note lasts `clocks` clocks, and a one-clock note follows it.
  const auto piece = [](uint32_t clocks) {
    SmfTrack track;
    track.at(0, {0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}).at(0, {0x90, 60, 100}).at(clocks, {0x80, 60, 0});
    track.at(clocks, {0x90, 62, 100}).at(clocks + 1, {0x80, 62, 0}).end(clocks + 1);
    return buildSmf({track}, 1);
  };
  // 200000 clocks come to about 3.36e9 ms, more than 2147483647, so the whole file is refused.
  put("long.mid", piece(200000));  // 3.36e9 ms
  put("long.mid.daccords", "old");
  RunResult r = run({"long.mid"});
  EXPECT_EQ(r.err,
            "Ambitone Files Converter: Music too long for a daccords file: an accord would last more than 2147483647 "
            "ms\nlong.mid\n");
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(file("long.mid.daccords"), "old");
  // 120000 clocks come to about 2.01e9 ms, which is under the 2147483647 ms limit.
  put("fits.mid", piece(120000));  // 2.01e9 ms
  r = run({"fits.mid"});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("OK writing file  fits.mid.daccords\n"), std::string::npos) << r.out;
}

// A zero code unit inside line 11 of 20 accords reads as a blank: all 20 accords are converted.
TEST_F(Chordmill, AZeroUnitDoesNotEndTheAccordsFile) {
  std::string text = kHead + "Tune\r\n" +
                     "Transposition 60  Chain_Speed 1.000  Dont_Change_GM_Instrument 0  Instrument_Number 0\r\n" +
                     kTitles;
  // Accord i has key i % 10 and lasts 100 ms. Accord 11 gets key 1, which becomes 61 after
  // transposition 60, and starts at 10 × 100 = 1000 ms with lyric "11 ". Twenty accords come to 2
  // s.
  for (int i = 1; i <= 20; ++i)
    text += "0\t100\t1000\t1\t90\t   " + std::to_string(i % 10) + (i == 11 ? std::string(1, '\0') : " ") + "+0.50 ;" +
            std::to_string(i) + "\r\n";
  put("zero.daccords", utf8ToUtf16(text));
  RunResult r = run({"zero.daccords"});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Music duration in sec = 2\n"), std::string::npos) << r.out;
  const std::string csv = midicsv("zero.daccords.mid");
  EXPECT_NE(csv.find("2, 1000, Note_on_c, 0, 61, 90\n2, 1000, Lyric_t, \"11 \"\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("2, 1900, Lyric_t, \"20 \""), std::string::npos) << csv;
}

// Lines ending in CR alone read as their CR LF twin: the same MIDI bytes, no first character lost.
TEST_F(Chordmill, CrOnlyAccordsFileConvertsAsItsCrLfTwin) {
  const std::string crlf = kHead + "Test\r\n" +
                           "Transposition 60  Chain_Speed 1.000  Dont_Change_GM_Instrument 0  Instrument_Number 0\r\n" +
                           kTitles +
                           "72\t200\t1000\t1\t90\t   0 +1.00 ;1 Test\r\n"
                           "72\t300\t1000\t2\t80\t   4 -1.00   7 +0.50 ;2 two\r\n"
                           "33\t100\t1000\t1\t70\t  12 +0.00 ;3 end\r\n";
  // Dropping every LF leaves each line ending in a CR alone, the header and title rows included.
  std::string cr;
  for (char c : crlf)
    if (c != '\n') cr += c;
  put("crlf.daccords", utf8ToUtf16(crlf));
  put("cr.daccords", utf8ToUtf16(cr));
  RunResult a = run({"crlf.daccords"});
  RunResult b = run({"cr.daccords"});
  EXPECT_EQ(a.err, "");
  EXPECT_EQ(b.err, "");
  const std::string midi = file("crlf.daccords.mid");
  ASSERT_FALSE(midi.empty());
  // Both inputs must give identical MIDI bytes.
  EXPECT_EQ(file("cr.daccords.mid"), midi);
  const std::string csv = midicsv("cr.daccords.mid");
  EXPECT_NE(csv.find("Program_c, 0, 72\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("Program_c, 3, 33\n"), std::string::npos) << csv;
  // The first accord's commentary must survive whole, so no character is lost after a bare CR.
  EXPECT_NE(csv.find("\"1 Test\""), std::string::npos) << csv;
}

// The accords file is written in blocks; when the disk takes no more (here a file-size limit,
// which fails the write with EFBIG) the old file stays as it was and nothing else is left.
TEST_F(Chordmill, AnAccordsWriteFailingMidwayLeavesTheOldFile) {
  // 3000 steps of six notes, each 10 ms long, with the keys shifting by i % 5. The result is an
  // accords file that the unlimited run makes over 400000 bytes.
  SmfTrack t;
  for (uint32_t i = 0; i < 3000; ++i) {
    for (int k = 0; k < 6; ++k) t.at(i * 10, {0x90, 40 + k * 5 + static_cast<int>(i % 5), 90});
    for (int k = 0; k < 6; ++k) t.at(i * 10 + 10, {0x80, 40 + k * 5 + static_cast<int>(i % 5), 0});
  }
  t.end(30000);
  put("big.mid", buildSmf({t}, 500));
  const std::string old = utf8ToUtf16(kSongAccords);
  put("big.mid.daccords", old);
  // 200 KiB: the new file would be about 1 MB.
  RunResult r = runProgram("/bin/bash", {"-c", "trap '' XFSZ; ulimit -f 200; exec \"$0\" big.mid", gProgram}, dir_);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "Ambitone Files Converter: Error writing daccords file\nbig.mid.daccords\n");
  EXPECT_EQ(r.out.find("OK writing"), std::string::npos) << r.out;
  EXPECT_EQ(file("big.mid.daccords"), old);
  EXPECT_EQ(files(), (std::set<std::string>{"big.mid", "big.mid.daccords"}));
  // Without the limit the same job writes the whole file.
  r = run({"big.mid"});
  EXPECT_EQ(r.err, "");
  // Without the limit the same job writes the whole file, so the failure above came from the limit
  // alone.
  EXPECT_GT(file("big.mid.daccords").size(), 400000u);
}

// A non-ASCII UTF-8 file name, a title containing CR LF, and a lyric ending in LF. In the accords
// file the title's CR LF becomes two spaces and the lyric's LF becomes a space, and the converted
// MIDI title keeps those spaces.
TEST_F(Chordmill, UnicodeNamesAndTextsSurvive) {
  SmfTrack t0, t1;
  t0.meta(0, 3, "Lied \xC3\xBC\r\nber").end(0);
  t1.meta(0, 5, "\xE2\x99\xAA\n").at(0, {0x90, 60, 100}).at(100, {0x80, 60, 0}).end(100);
  put("gr\xC3\xBC\xC3\x9F.mid", buildSmf({t0, t1}, 500));
  RunResult r = run({"gr\xC3\xBC\xC3\x9F.mid", "-trans", "0"});
  EXPECT_NE(r.out.find("OK writing file  gr\xC3\xBC\xC3\x9F.mid.daccords\n"), std::string::npos) << r.out;
  const std::string text = accords("gr\xC3\xBC\xC3\x9F.mid.daccords");
  EXPECT_NE(text.find("\r\nLied \xC3\xBC  ber\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  60 +0.00 ;1 \xE2\x99\xAA \r\n"), std::string::npos) << text;
  r = run({"gr\xC3\xBC\xC3\x9F.mid.daccords"});
  EXPECT_NE(midicsv("gr\xC3\xBC\xC3\x9F.mid.daccords.mid").find("Title_t, \"Lied \xC3\xBC  ber\""), std::string::npos);
}

// 150000 note pairs give 300000 events in one track. -col 1 writes the processed file, and -tlag 0
// keeps each note an accord of its own.
TEST_F(Chordmill, ALongTrackIsReadProcessedAndConvertedWhole) {
  // 300 000 events in one track: more than a track once held.
  writeLongTrack(dir_ / "long.mid", 150000);
  RunResult r = run({"long.mid", "-col", "1", "-tlag", "0"});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("OK writing file  long.mid.mid\nNumber of midi tracks is 1\n"), std::string::npos) << r.out;
  // Each note-on must have a matching note-off by channel and key, so none are lost or doubled
  // across the long track.
  Notes n = notes("long.mid.mid");
  EXPECT_EQ(n.ons, 150000);
  EXPECT_EQ(n.offs, 150000);
  EXPECT_TRUE(n.unbalanced.empty());
  // Each note is an accord of its own, 150 000 in all: the accords file holds them and
  // converts back into as many notes.
  EXPECT_NE(r.out.find("Number of accords is 150000\n"), std::string::npos) << r.out;
  r = run({"long.mid.mid.daccords"});
  EXPECT_EQ(r.err, "");
  n = notes("long.mid.mid.daccords.mid");
  EXPECT_EQ(n.ons, 150000);
  EXPECT_EQ(n.offs, 150000);
  EXPECT_TRUE(n.unbalanced.empty());
}

// Three notes per pass times 60000 passes gives 180000 note-ons and as many note-offs.
TEST_F(Chordmill, RepeatedAccordsKeepEveryNote) {
  put("song.daccords", utf8ToUtf16(kSongAccords));
  RunResult r = run({"song.daccords", "-rep", "60000", "-anum", "0", "-acomm", "0"});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("OK writing file  song.daccords.mid\n"), std::string::npos) << r.out;
  // Three notes a pass on one channel and track: 360 000 events in that track.
  Notes n = notes("song.daccords.mid");
  EXPECT_EQ(n.ons, 180000);
  EXPECT_EQ(n.offs, 180000);
  EXPECT_TRUE(n.unbalanced.empty());
}

// The sanitizer check uses the compiler's own macro, and the run is skipped under it.
TEST_F(Chordmill, MusicThatDoesNotFitInMemoryWritesNoFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#else
  // 1000000 passes of three notes, each with an on and an off, make the six million events. ulimit
  // -v counts KB, and the program must report running out of memory and write no output.
  put("song.daccords", utf8ToUtf16(kSongAccords));
  // Six million events cannot be held in 150 MB of address space.
  RunResult r = runProgram(
      "/bin/sh", {"-c", "ulimit -v 150000 && exec \"$0\" \"$@\"", gProgram, "song.daccords", "-rep", "1000000"}, dir_);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, "Ambitone Files Converter: Out of memory converting daccords file\nsong.daccords\n");
  EXPECT_FALSE(exists("song.daccords.mid"));
#endif
}

// Five note-ons reach the output: key 60 twice, key 62 on channel 1, the drum on channel 9, and
// key 70 on t2. After the cut every one of them must have an off. Track 2's end, at 480, moves to
// the cut at 900 together with key 70's added off.
TEST_F(Chordmill, ClipEndsEveryNoteSoundingAtTheCut) {
  // Notes that overlap the cut on several channels and tracks, one of them re-struck, one
  // ended by a note-on of velocity 0, and a track whose end comes before its note ends. The
  // cut falls at 900 ms, the first event at or after 0.5 s.
  SmfTrack t0, t1, t2;
  t0.at(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}).end(0);
  t1.at(0, {0x90, 60, 100}).at(100, {0x91, 62, 100}).at(200, {0x90, 60, 90}).at(300, {0x91, 62, 0});
  t1.at(400, {0x99, 38, 100}).at(900, {0x80, 60, 0}).at(1500, {0x80, 60, 0}).at(1600, {0x89, 38, 0}).end(1600);
  t2.at(450, {0x92, 70, 80}).end(480);
  put("cut.mid", buildSmf({t0, t1, t2}, 500));
  // -perc 1 keeps the drum on channel 9, so its note-on at 400 must also be closed at the cut.
  RunResult r = run({"cut.mid", "-clip", "0.5", "-perc", "1"});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("OK writing file  cut.mid.mid\n"), std::string::npos) << r.out;
  Notes n = notes("cut.mid.mid");
  EXPECT_EQ(n.ons, 5);
  EXPECT_EQ(n.offs, 5);
  EXPECT_TRUE(n.unbalanced.empty());
  const std::string csv = midicsv("cut.mid.mid");
  EXPECT_NE(csv.find("3, 900, Note_off_c, 2, 70, 0\n3, 900, End_track\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("2, 900, Note_off_c, 0, 60, 0\n2, 900, Note_off_c, 9, 38, 0\n2, 900, End_track\n"),
            std::string::npos)
      << csv;
}

// A FIFO and a symlink to /dev/zero are refused as MIDI inputs. A FIFO standing at the output name
// is refused as an output and is still a FIFO afterwards.
TEST_F(Chordmill, OnlyRegularFilesAreReadAndWritten) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe.mid").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.mid");
  for (const char* name : {"pipe.mid", "zero.mid"}) {
    RunResult r = run({name, "-pause", "0"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, "Ambitone Files Converter: Error reading or processing midi file\n" + std::string(name) + "\n");
  }
  put("song.daccords", utf8ToUtf16(kSongAccords));
  ASSERT_EQ(::mkfifo((dir_ / "song.daccords.mid").c_str(), 0644), 0);
  RunResult r = run({"song.daccords"});
  EXPECT_EQ(r.err, "Ambitone Files Converter: Error writing midi file\nsong.daccords.mid\n");
  EXPECT_EQ(r.out.find("OK writing"), std::string::npos);
  EXPECT_TRUE(fs::is_fifo(dir_ / "song.daccords.mid"));
}

// The old output and the folder listing are recorded so that each failure below can be checked
// against them.
TEST_F(Chordmill, AFailedMidiWriteLeavesTheOldFile) {
  put("song.daccords", utf8ToUtf16(kSongAccords));
  const std::string old = "an old file";
  put("song.daccords.mid", old);
  const std::set<std::string> before = files();

  // The output needs some 2 MB, the file-size limit allows 64 KB: the write fails midway.
  RunResult r = runProgram(
      "/bin/sh", {"-c", "ulimit -f 128 && exec \"$0\" \"$@\"", gProgram, "song.daccords", "-rep", "100000"}, dir_);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "Ambitone Files Converter: Error writing midi file\nsong.daccords.mid\n");
  EXPECT_EQ(r.out.find("OK writing"), std::string::npos);
  EXPECT_EQ(file("song.daccords.mid"), old);
  EXPECT_EQ(files(), before);  // no temporary file left behind

  // A folder where no file can be made, holding an old file that may be written: the new
  // file is not written in place of the old one. Root may write into any folder, so as root
  // chordmill runs as the unprivileged user nobody.
  fs::permissions(dir_ / "song.daccords.mid",
                  fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  // Root ignores folder permissions, so as root chordmill runs as uid and gid 65534 with no
  // supplementary groups.
  if (::geteuid() == 0)
    r = runProgram("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", gProgram, "song.daccords"},
                   dir_);
  else
    r = run({"song.daccords"});
  // Owner rights come back at once, so the folder is writable again before the checks below run.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(r.err, "Ambitone Files Converter: Error writing midi file\nsong.daccords.mid\n");
  EXPECT_EQ(r.out.find("OK writing"), std::string::npos) << r.out;
  EXPECT_EQ(file("song.daccords.mid"), old);
  EXPECT_EQ(files(), before);
}

// A file with one empty track and division 96. Its processed copy must list as just a header and
// an empty track, and chordmill must read that copy back without error.
TEST_F(Chordmill, AFileOfOneEmptyTrackStaysReadable) {
  put("empty.mid", buildSmf({SmfTrack()}, 96));
  RunResult r = run({"empty.mid", "-pause", "0"});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("OK writing file  empty.mid.mid\nNumber of midi tracks is 1\n"), std::string::npos) << r.out;
  EXPECT_EQ(midicsv("empty.mid.mid"),
            "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 0, End_track\n0, 0, End_of_file\n");
  // chordmill reads back what it wrote.
  r = run({"empty.mid.mid"});
  EXPECT_EQ(r.err, "");
}

// The largest int is asked for as the pan's digit count. The pans come out with 17 places after
// the point and no more.
TEST_F(Chordmill, PanDigitsStopAtWhatADoubleCarries) {
  put("song.mid", songMid());
  RunResult r = run({"song.mid", "-pan", "2147483647"});
  EXPECT_EQ(r.err, "");
  const std::string text = accords("song.mid.daccords");
  EXPECT_NE(text.find("   0 +1.00000000000000000   4 +1.00000000000000000 ;2 la\r\n"), std::string::npos) << text;
}
