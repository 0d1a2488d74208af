#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "midi/midi_memory.h"
#include "midi/midi_utilities.h"
#include "tests/midi/midi_test_util.h"
#include "tests/midi/midicsv_referee.h"

using namespace tonvera;
using namespace miditest;

namespace {

MIDITimedDataMsg At(uint32_t time, MIDITimedDataMsg m) {
  m.time = time;
  return m;
}
MIDITimedDataMsg NoteOn(uint32_t time, uint8_t note, uint8_t ch = 0, uint8_t vel = 100) {
  MIDITimedDataMsg m;
  m.SetNoteOn(ch, note, vel);
  return At(time, m);
}
MIDITimedDataMsg NoteOff(uint32_t time, uint8_t note, uint8_t ch = 0) {
  MIDITimedDataMsg m;
  m.SetNoteOff(ch, note, 0);
  return At(time, m);
}
MIDITimedDataMsg Tempo(uint32_t time, uint32_t us) {
  MIDITimedDataMsg m;
  m.SetTempo(us);
  return At(time, m);
}
MIDITimedDataMsg Eot(uint32_t time) {
  MIDITimedDataMsg m;
  m.SetEndOfTrack();
  return At(time, m);
}

std::vector<uint32_t> Times(const MIDIEventTrack& t) {
  std::vector<uint32_t> v;
  for (int i = 0; i < t.num_events; ++i) v.push_back(t.GetEventAddress(i)->time);
  return v;
}

}  // namespace

TEST(CompressStartPause, ConsecutiveClocksBeforeTheFirstNote) {
  MIDIMultiTrack src(2);
  src.clocks_per_beat = 96;
  MIDITimedDataMsg cc;
  cc.SetControlChange(0, 7, 90);
  src.tracks[0]->PutEvent(Tempo(0, 500000));
  src.tracks[1]->PutEvent(At(0, cc));
  src.tracks[1]->PutEvent(At(200, cc));
  src.tracks[1]->PutEvent(NoteOn(400, 60));
  src.tracks[1]->PutEvent(NoteOff(880, 60));
  MIDIMultiTrack dst(5);
  CompressStartPause(&src, &dst, -1);
  ASSERT_EQ(dst.num_tracks, 2);
  EXPECT_EQ(dst.clocks_per_beat, 96);
  EXPECT_EQ(Times(*dst.tracks[1]), (std::vector<uint32_t>{0, 1, 2, 482}));
  EXPECT_EQ(Times(*dst.tracks[0]), (std::vector<uint32_t>{0}));
  EXPECT_EQ(src.tracks[1]->GetEvent(3)->time, 880u);  // the source is unchanged

  // Percussion is dropped when its channel is ignored, and then the first
  // melodic note ends the pause; kept, the first drum ends it.
  MIDIMultiTrack drums(1);
  drums.clocks_per_beat = 96;
  drums.tracks[0]->PutEvent(NoteOn(100, 36, 9));
  drums.tracks[0]->PutEvent(NoteOn(300, 60, 0));
  drums.tracks[0]->PutEvent(NoteOff(310, 36, 9));
  MIDIMultiTrack out;
  CompressStartPause(&drums, &out, 9);
  ASSERT_EQ(out.tracks[0]->num_events, 1);
  EXPECT_EQ(out.tracks[0]->GetEvent(0)->time, 1u);
  CompressStartPause(&drums, &out, -1);
  EXPECT_EQ(Times(*out.tracks[0]), (std::vector<uint32_t>{1, 201, 211}));

  MIDIMultiTrack empty(3), none;
  CompressStartPause(&empty, &none, -1);
  EXPECT_EQ(none.num_tracks, 3);
  EXPECT_EQ(none.GetNumTracksWithEvents(), 0);
}

TEST(ClipMultiTrack, CopiesUpToTheFirstEventAtTheLimit) {
  // 100 ms between events either way; beat markers every second or at every event.
  const struct {
    int32_t clocks_per_beat;
    uint32_t tempo;
    uint32_t step;
  } cases[] = {{100, 1000000, 10}, {10, 100000, 10}, {96, 500000, 96 / 5}};
  for (const auto& c : cases) {
    MIDIMultiTrack src(2);
    src.clocks_per_beat = c.clocks_per_beat;
    src.tracks[0]->PutEvent(Tempo(0, c.tempo));
    for (uint32_t i = 0; i < 120; ++i) src.tracks[1]->PutEvent(NoteOn(i * c.step, 60));
    MIDIMultiTrack dst;
    ClipMultiTrack(&src, &dst, 1.0);
    ASSERT_EQ(dst.num_tracks, 2);
    EXPECT_EQ(dst.tracks[0]->num_events, 1);
    // Each copied note-on is still sounding at the cut and gets its note-off there.
    const int32_t copied = c.step == 10 ? 11 : 12;  // 19 clocks of 96: the 12th note (1088.5 ms) is the first past 1 s
    ASSERT_EQ(dst.tracks[1]->num_events, 2 * copied) << c.clocks_per_beat;
    const uint32_t cut = (copied - 1) * c.step;
    for (int32_t i = 0; i < copied; ++i) {
      EXPECT_TRUE(dst.tracks[1]->GetEvent(i)->IsNoteOn());
      const MIDITimedDataMsg* off = dst.tracks[1]->GetEvent(copied + i);
      EXPECT_TRUE(off->IsNoteOff());
      EXPECT_EQ(off->time, cut);
    }
  }
}

TEST(ClipMultiTrack, NotesSoundingAtTheCutEndThereOnTheirOwnTrack) {
  MIDIMultiTrack src(3);
  src.clocks_per_beat = 500;  // with the default tempo one clock is one millisecond
  src.tracks[1]->PutEvent(NoteOn(0, 60, 2));
  src.tracks[1]->PutEvent(NoteOn(100, 64, 2));
  src.tracks[1]->PutEvent(NoteOff(200, 60, 2));  // ended before the cut: no second note-off
  src.tracks[1]->PutEvent(NoteOff(2000, 64, 2));
  src.tracks[1]->PutEvent(Eot(2000));
  // A track whose end-of-track comes before the cut while its note still sounds.
  src.tracks[2]->PutEvent(NoteOn(300, 40, 9));
  src.tracks[2]->PutEvent(Eot(400));
  src.tracks[0]->PutEvent(NoteOn(500, 72, 0, 0));  // velocity 0: an end, not a start
  src.tracks[0]->PutEvent(NoteOn(1000, 72, 5));    // the first event at the limit: copied and closed
  src.tracks[0]->PutEvent(NoteOff(1500, 72, 5));
  MIDIMultiTrack dst;
  ASSERT_TRUE(ClipMultiTrack(&src, &dst, 1.0));

  const MIDIEventTrack& t1 = *dst.tracks[1];
  ASSERT_EQ(t1.num_events, 4);
  EXPECT_TRUE(t1.GetEvent(3)->IsNoteOff());
  EXPECT_EQ(t1.GetEvent(3)->byte1, 64);
  EXPECT_EQ(t1.GetEvent(3)->status & 0x0F, 2);
  EXPECT_EQ(t1.GetEvent(3)->time, 1000u);

  const MIDIEventTrack& t2 = *dst.tracks[2];
  ASSERT_EQ(t2.num_events, 3);
  EXPECT_TRUE(t2.GetEvent(1)->IsNoteOff());
  EXPECT_EQ(t2.GetEvent(1)->status, 0x89);
  EXPECT_EQ(t2.GetEvent(1)->byte1, 40);
  EXPECT_TRUE(t2.GetEvent(2)->IsEndOfTrack());
  EXPECT_EQ(t2.GetEvent(2)->time, 1000u);
  EXPECT_TRUE(t2.IsSortedByTime());

  const MIDIEventTrack& t0 = *dst.tracks[0];
  ASSERT_EQ(t0.num_events, 3);
  EXPECT_TRUE(t0.GetEvent(2)->IsNoteOff());
  EXPECT_EQ(t0.GetEvent(2)->status, 0x85);
  EXPECT_EQ(t0.GetEvent(2)->time, 1000u);

  // Music that ends before the limit is copied as it is.
  MIDIMultiTrack whole;
  ASSERT_TRUE(ClipMultiTrack(&src, &whole, 10.0));
  EXPECT_EQ(whole.tracks[2]->num_events, 2);
}

// A note-off ends the newest sounding note of its channel and key on its own track; only a track
// with none there ends the newest one on any track. What still sounds at the cut is closed on
// the track that struck it.
TEST(ClipMultiTrack, ANoteOffEndsTheNoteOfItsOwnTrack) {
  struct Note {
    int32_t track;
    uint32_t time;
    bool on;  // false: a note-off; a note-on of velocity 0 when vel0
    uint8_t key;
    uint8_t channel;
    bool vel0;
  };
  struct Closed {
    int32_t track;
    uint8_t channel, key;
    bool operator==(const Closed&) const = default;
  };
  const struct {
    const char* what;
    std::vector<Note> notes;
    std::vector<Closed> closed;  // the note-offs added at the cut, track by track
  } cases[] = {
      {"the other track's note still sounds",
       {{1, 0, true, 60, 0, false}, {2, 100, true, 60, 0, false}, {1, 200, false, 60, 0, false}},
       {{2, 0, 60}}},
      {"the own track's newest, not the newest of all",
       {{1, 0, true, 60, 0, false},
        {1, 50, true, 60, 0, false},
        {2, 100, true, 60, 0, false},
        {1, 200, false, 60, 0, false}},
       {{1, 0, 60}, {2, 0, 60}}},
      {"velocity 0 ends its own track's note",
       {{2, 0, true, 60, 3, false}, {1, 100, true, 60, 3, false}, {2, 200, false, 60, 3, true}},
       {{1, 3, 60}}},
      {"a track with none ends the newest on any track; an extra off ends nothing",
       {{1, 0, true, 60, 0, false},
        {2, 100, true, 60, 0, false},
        {3, 200, false, 60, 0, false},
        {3, 300, false, 60, 0, false},
        {3, 400, false, 60, 0, false}},
       {}},
      {"channel and key must match",
       {{1, 0, true, 60, 0, false},
        {2, 50, true, 60, 1, false},
        {2, 60, true, 61, 0, false},
        {2, 200, false, 60, 0, false}},
       {{2, 0, 61}, {2, 1, 60}}},
  };
  for (const auto& c : cases) {
    MIDIMultiTrack src(4);
    src.clocks_per_beat = 500;  // one clock is one millisecond
    for (const Note& n : c.notes) {
      MIDITimedDataMsg m = n.on ? NoteOn(n.time, n.key, n.channel) : NoteOff(n.time, n.key, n.channel);
      if (n.vel0) m.SetNoteOn(n.channel, n.key, 0);
      src.tracks[n.track]->PutEvent(m);
    }
    MIDITimedDataMsg cc;
    cc.SetControlChange(15, 7, 100);
    src.tracks[0]->PutEvent(At(1000, cc));  // the first event at the cut
    MIDIMultiTrack dst;
    ASSERT_TRUE(ClipMultiTrack(&src, &dst, 1.0)) << c.what;
    std::vector<Closed> closed;
    for (int32_t t = 0; t < dst.num_tracks; ++t) {
      for (int32_t i = 0; i < dst.tracks[t]->num_events; ++i) {
        const MIDITimedDataMsg* e = dst.tracks[t]->GetEvent(i);
        if (e->time == 1000 && e->IsNoteOff()) closed.push_back({t, uint8_t(e->status & 0x0F), e->byte1});
      }
    }
    EXPECT_EQ(closed, c.closed) << c.what;
  }
}

TEST(CollapseMultiTrack, OneTrackWithOneEndOfTrack) {
  MIDIMultiTrack src(2);
  src.clocks_per_beat = 480;
  src.tracks[0]->PutEvent(Tempo(0, 500000));
  src.tracks[0]->PutEvent(Eot(0));
  src.tracks[1]->PutEvent(NoteOn(0, 60, 2));
  src.tracks[1]->PutEvent(NoteOff(960, 60, 2));
  src.tracks[1]->PutEvent(Eot(1920));
  MIDIMultiTrack dst;
  CollapseMultiTrack(&src, &dst);
  ASSERT_EQ(dst.num_tracks, 1);
  const MIDIEventTrack& t = *dst.tracks[0];
  ASSERT_EQ(t.num_events, 4);
  EXPECT_TRUE(t.GetEvent(0)->IsNoteOn());  // clock 0: track 1 before track 0
  EXPECT_TRUE(t.GetEvent(1)->IsTempo());
  EXPECT_TRUE(t.GetEvent(2)->IsNoteOff());
  EXPECT_TRUE(t.GetEvent(3)->IsEndOfTrack());
  EXPECT_EQ(t.GetEvent(3)->time, 1920u);

  MIDIMultiTrack assigned;
  EXPECT_TRUE(CollapseAndAssignTracks(&src, &assigned));
  ASSERT_EQ(assigned.num_tracks, 17);
  EXPECT_EQ(assigned.tracks[0]->num_events, 2);  // tempo and end of track
  EXPECT_TRUE(assigned.tracks[0]->GetEvent(1)->IsEndOfTrack());
  EXPECT_EQ(assigned.tracks[3]->num_events, 2);  // channel 2
  EXPECT_EQ(assigned.clocks_per_beat, 480);

  MIDIMultiTrack empty(2), out;
  CollapseMultiTrack(&empty, &out);
  ASSERT_EQ(out.tracks[0]->num_events, 1);
  EXPECT_EQ(out.tracks[0]->GetEvent(0)->time, 0u);
}

TEST(MultiTrackUtilities, DurationShiftAndSilentNote) {
  MIDIMultiTrack mt(1);
  mt.clocks_per_beat = 100;
  mt.tracks[0]->PutEvent(Tempo(0, 1000000));
  mt.tracks[0]->PutEvent(NoteOn(200, 60));
  mt.tracks[0]->PutEvent(NoteOn(250, 61));
  mt.tracks[0]->PutEvent(NoteOff(250, 60));
  mt.tracks[0]->PutEvent(Eot(250));
  EXPECT_DOUBLE_EQ(GetMultiTrackDurationSeconds(&mt), 2.5);

  ShiftLastEvents(&mt, 0, 30);
  EXPECT_EQ(Times(*mt.tracks[0]), (std::vector<uint32_t>{0, 200, 280, 280, 280}));
  ShiftLastEvents(&mt, 0, 0);
  ShiftLastEvents(&mt, 5, 10);  // no such track
  EXPECT_TRUE(AppendSilentNoteOn(&mt, 0, 20));
  const MIDITimedDataMsg* last = mt.tracks[0]->GetEvent(5);
  EXPECT_EQ(last->status, 0x90);
  EXPECT_EQ(last->byte1, 0);
  EXPECT_EQ(last->byte2, 0);
  EXPECT_EQ(last->time, 300u);
  MIDIMultiTrack empty(1);
  EXPECT_TRUE(AppendSilentNoteOn(&empty, 0, 7));
  EXPECT_EQ(empty.tracks[0]->GetEvent(0)->time, 7u);
}

TEST(MultiTrackToText, Listing) {
  MIDIMultiTrack empty(1);
  empty.clocks_per_beat = 96;
  EXPECT_EQ(MultiTrackToText(&empty), "Clocks per beat  96\n\n\n");

  MIDIMultiTrack mt(2);
  mt.clocks_per_beat = 96;
  mt.tracks[0]->PutEvent(Tempo(0, 500000));
  mt.tracks[1]->PutEvent(NoteOn(96, 60));
  MIDITimedDataMsg noop = NoteOn(100, 61);
  noop.SetNoOp();
  mt.tracks[1]->PutEvent(noop);
  EXPECT_EQ(MultiTrackToText(&mt),
            "Clocks per beat  96\n\n"
            "Track 0  Midi tick 0  Time msec 0  MSG SYSTEM MSG   META-EVENT   Type 51  \n"
            "Track 1  Midi tick 96  Time msec 500  MSG Ch  1  NOTE ON       Note  60  Vel  100  \n"
            "Track 1  Midi tick 100  Time msec 520.833  MSG SERVICE  NO OPERATION  \n"
            "\n");
  EXPECT_EQ(EventToText(NoteOn(42, 1)), " Midi tick 42  MSG Ch  1  NOTE ON       Note   1  Vel  100   ");
}

TEST(MidiFileByPath, WriteThenReadBack) {
  TempPath path("three.mid");
  MIDIMultiTrack mt(4);
  mt.clocks_per_beat = 240;
  mt.tracks[0]->PutEvent(Tempo(0, 500000));
  mt.tracks[2]->PutEvent(NoteOn(10, 60));
  ASSERT_TRUE(WriteMidiFile(&mt, path.path.c_str(), true));
  Bytes file = ReadAll(path.path);
  ASSERT_GE(file.size(), 14u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 14), Header(1, 3, 240));  // empty track 1 kept, track 3 not
  ExpectMidicsvAgrees(file, mt, 3);

  struct stat st;
  ASSERT_EQ(stat(path.path.c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  MIDIMultiTrack back(1);
  ASSERT_TRUE(ReadMidiFile(path.path.c_str(), &back));
  ASSERT_EQ(back.num_tracks, 3);
  EXPECT_EQ(back.clocks_per_beat, 240);
  EXPECT_EQ(back.tracks[1]->num_events, 1);  // only its end of track
  EXPECT_EQ(back.tracks[2]->GetEvent(0)->byte1, 60);
}

TEST(MidiFileByPath, FailuresAreReportedAndLoseNothing) {
  MIDIMultiTrack mt(1);
  mt.tracks[0]->PutEvent(NoteOn(0, 60));
  EXPECT_FALSE(WriteMidiFile(&mt, "/nonexistent-folder/x.mid", true));
  EXPECT_FALSE(WriteMidiFile(&mt, "", true));
  struct stat st;
  if (stat("/dev/full", &st) == 0) {
    EXPECT_FALSE(WriteMidiFile(&mt, "/dev/full", true));  // the flush fails
  }

  // A write that fails half-way leaves the earlier file as it was.
  TempPath path("keep.mid");
  ASSERT_TRUE(WriteAll(path.path, {1, 2, 3}));
  MIDIMultiTrack bad(2);
  bad.tracks[0]->PutEvent(NoteOn(0, 60));
  bad.tracks[1]->PutEvent(NoteOn(9, 60));
  bad.tracks[1]->PutEvent(NoteOn(3, 60));  // unsorted
  EXPECT_FALSE(WriteMidiFile(&bad, path.path.c_str(), true));
  EXPECT_EQ(ReadAll(path.path), (Bytes{1, 2, 3}));

  MIDIMultiTrack in(5);
  EXPECT_FALSE(ReadMidiFile("/nonexistent-folder/x.mid", &in));
  EXPECT_EQ(in.num_tracks, 0);
  EXPECT_FALSE(ReadMidiFile(path.path.c_str(), &in));  // no header
  EXPECT_EQ(in.num_tracks, 0);
}

// Temporary files beside `path` (".NAME.tmpPID-N") that a save left behind.
std::vector<std::string> LeftTemporaries(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = path.substr(0, slash), prefix = "." + path.substr(slash + 1) + ".tmp";
  std::vector<std::string> left;
  DIR* d = opendir(folder.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (std::string(e->d_name).rfind(prefix, 0) == 0) left.push_back(e->d_name);
  }
  if (d) closedir(d);
  return left;
}

// A save that fails keeps the old file and leaves no temporary file; errno is ENOMEM exactly when
// memory was refused, so a caller can tell running out of memory from a failed write.
TEST(MidiFileByPath, AFailedSaveSaysWhetherMemoryOrTheWriteFailed) {
  TempPath path("errno.mid");
  const Bytes old = {1, 2, 3};
  MIDIMultiTrack mt(1);
  for (int i = 0; i < 30000; ++i) mt.tracks[0]->PutEvent(NoteOn(uint32_t(i), uint8_t(i % 128)));
  MIDIMultiTrack unsorted(1);
  unsorted.tracks[0]->PutEvent(NoteOn(9, 60));
  unsorted.tracks[0]->PutEvent(NoteOn(3, 60));
  ASSERT_TRUE(WriteAll(path.path, old));

  MIDIAllocationCountFrom(0);
  ASSERT_TRUE(WriteMidiFile(&mt, path.path.c_str(), true));
  const uint64_t allocations = MIDIAllocationCountStop();
  const Bytes saved = ReadAll(path.path);
  ASSERT_GE(allocations, 1u);
  for (uint64_t n = 1; n <= allocations; ++n) {
    ASSERT_TRUE(WriteAll(path.path, old));
    MIDIAllocationCountFrom(n);
    errno = 0;
    const bool ok = WriteMidiFile(&mt, path.path.c_str(), true);
    const int error = errno;
    MIDIAllocationCountStop();
    EXPECT_FALSE(ok) << n;
    EXPECT_EQ(error, ENOMEM) << n;
    EXPECT_EQ(ReadAll(path.path), old) << n;
    EXPECT_TRUE(LeftTemporaries(path.path).empty()) << n;
  }

  // A file-size limit fails the write midway, as a full disk would.
  struct rlimit limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlim_t previous = limit.rlim_cur;
  auto handler = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = saved.size() / 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  errno = ENOMEM;  // a stale value is not taken for the reason
  const bool too_big = WriteMidiFile(&mt, path.path.c_str(), true);
  const int too_big_error = errno;
  limit.rlim_cur = previous;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, handler);
  EXPECT_FALSE(too_big);
  EXPECT_EQ(too_big_error, EFBIG);

  errno = ENOMEM;
  EXPECT_FALSE(WriteMidiFile(&unsorted, path.path.c_str(), true));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(ReadAll(path.path), old);
  EXPECT_TRUE(LeftTemporaries(path.path).empty());
}

TEST(MidiFileByPath, LinksAreFollowedAndOnlyRegularFilesUsed) {
  MIDIMultiTrack mt(1);
  mt.tracks[0]->PutEvent(NoteOn(0, 60));
  // A link to a file: the file is replaced (its permissions kept), the link stays a link.
  TempPath target("target.mid"), link("link.mid");
  ASSERT_TRUE(WriteAll(target.path, {1, 2, 3}));
  ASSERT_EQ(chmod(target.path.c_str(), 0640), 0);
  ASSERT_EQ(symlink(target.path.c_str(), link.path.c_str()), 0);
  ASSERT_TRUE(WriteMidiFile(&mt, link.path.c_str(), true));
  struct stat st;
  ASSERT_EQ(lstat(link.path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  MIDIMultiTrack back;
  ASSERT_TRUE(ReadMidiFile(link.path.c_str(), &back));
  EXPECT_EQ(back.tracks[0]->GetEvent(0)->byte1, 60);

  // A FIFO with no writer or reader is refused at once both ways, and stays a FIFO.
  TempPath fifo("fifo.mid");
  ASSERT_EQ(mkfifo(fifo.path.c_str(), 0644), 0);
  EXPECT_FALSE(ReadMidiFile(fifo.path.c_str(), &back));
  EXPECT_EQ(back.num_tracks, 0);
  EXPECT_FALSE(WriteMidiFile(&mt, fifo.path.c_str(), true));
  ASSERT_EQ(lstat(fifo.path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(ReadMidiFile("/dev/zero", &back));

  // A multitrack without tracks would make a file no reader takes: nothing is written.
  MIDIMultiTrack none(0);
  TempPath empty("none.mid");
  EXPECT_FALSE(WriteMidiFile(&none, empty.path.c_str(), true));
  EXPECT_NE(stat(empty.path.c_str(), &st), 0);
}

TEST(MidiFileByPath, AnnouncedTracksCostLittleMemory) {
  // 14 bytes that announce 65 535 tracks: the multitrack gets them, but empty
  // tracks hold no blocks, so the whole read stays within a few megabytes.
  TempPath path("announce.mid");
  ASSERT_TRUE(WriteAll(path.path, Header(1, 65535, 96)));
  size_t before = mallinfo2().uordblks;
  MIDIMultiTrack mt;
  EXPECT_FALSE(ReadMidiFile(path.path.c_str(), &mt));
  size_t used = mallinfo2().uordblks - before;
  EXPECT_EQ(mt.num_tracks, 65535);
  EXPECT_LT(used, size_t(8) << 20);
}

TEST(MidiFileByPath, ManySmallTracksCostLittleMemory) {
  // 65 535 track chunks of one end of track each: 786 KB of file.
  Bytes f = Header(1, 65535, 96);
  for (int i = 0; i < 65535; ++i) Append(f, Track({0x00, 0xFF, 0x2F, 0x00}));
  TempPath path("many.mid");
  ASSERT_TRUE(WriteAll(path.path, f));
  size_t before = mallinfo2().uordblks;
  MIDIMultiTrack mt;
  ASSERT_TRUE(ReadMidiFile(path.path.c_str(), &mt));
  size_t used = mallinfo2().uordblks - before;
  EXPECT_EQ(mt.GetNumTracksWithEvents(), 65535);
  EXPECT_LT(used, size_t(48) << 20);  // well under a kilobyte per track
}
