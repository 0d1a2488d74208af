/*
 * Tests MidiToDaccords by building small songs with MidiFixture, converting them with standard
 * output captured, and checking the lines, durations, voices, volume, instrument, pans, comments
 * and console text it produces. The convert helper runs the conversion and expects a Converted
 * result. The notes and durations helpers read the document back as plain vectors, so each test
 * can compare whole lines at once. The duration-limit test calls MidiToDaccords directly, because
 * convert would expect success for cases that are meant to be refused.
 */
#include "converter/midi_to_accords.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "midi_fixture.h"

namespace {

// The converted document together with everything the conversion printed, so a test can check
// both.
struct Result {
  AccordsDocument doc;
  std::string console;
};

// The default lag of 1.0 ms and the kept start pause apply to every test that does not override
// them.
Result convert(MidiFixture& f, bool ignorePercussion = true, double lag = 1.0, bool dropStartPause = false) {
  Result r;
  testing::internal::CaptureStdout();
  const MidiToAccordsResult result = MidiToDaccords(r.doc, f.mt.get(), ignorePercussion, lag, dropStartPause);
  r.console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, MidiToAccordsResult::Converted);  // once the console is the test's again
  return r;
}

// The notes of one line in voice order, read through voiceAt. Tests assert line_count before
// calling this, so the line index is always in range.
std::vector<int> notes(AccordsDocument& doc, int line) {
  std::vector<int> n;
  const AccordLine& l = doc.lines[line];
  for (int i = 0; i < l.voice_count; ++i) n.push_back(doc.voiceAt(l, i).note);
  return n;
}

std::vector<int> durations(AccordsDocument& doc) {
  std::vector<int> d;
  for (int i = 0; i < doc.line_count; ++i) d.push_back(doc.lines[i].duration);
  return d;
}

}  // namespace

// All three keys start at 0 and end at 1000, so they form one group and one 1000 ms line. The
// volume of 100 is the average velocity of the three notes.
TEST(MidiToAccords, OneChordMakesOneLine) {
  MidiFixture f;
  for (int key : {60, 64, 67}) f.on(0, 0, key);
  for (int key : {60, 64, 67}) f.off(1000, 0, key);
  Result r = convert(f);
  ASSERT_EQ(r.doc.line_count, 1);
  EXPECT_EQ(r.doc.lines[0].duration, 1000);
  EXPECT_EQ(r.doc.lines[0].tempo_bps, 1000);
  EXPECT_EQ(r.doc.lines[0].volume, 100);
  EXPECT_EQ(notes(r.doc, 0), (std::vector<int>{60, 64, 67}));
  EXPECT_EQ(r.console, "Music duration in sec = 1  +remainder in msec 0\n");
}

// With a 1 ms lag, the note at time 1 joins the group that starts at 0 because 1 - 0 > 1 is false.
// The note at time 2 starts a new group because 2 - 0 > 1 is true. The first line therefore lasts
// 2 ms, and the second line lasts the remaining 8 ms with all three keys still held.
TEST(MidiToAccords, LagTestIsStrict) {
  MidiFixture f;
  f.on(0, 0, 60);
  f.on(1, 0, 62);
  f.on(2, 0, 64);
  f.off(10, 0, 60);
  f.off(10, 0, 62);
  f.off(10, 0, 64);
  Result r = convert(f);
  ASSERT_GE(r.doc.line_count, 2);
  EXPECT_EQ(notes(r.doc, 0), (std::vector<int>{60, 62}));
  EXPECT_EQ(notes(r.doc, 1), (std::vector<int>{60, 62, 64}));
  EXPECT_EQ(durations(r.doc), (std::vector<int>{2, 8}));
}

TEST(MidiToAccords, AllWithinTheLagGivesAZeroLine) {
  MidiFixture f;
  f.on(0, 0, 60);
  f.on(1, 0, 62);
  f.off(500, 0, 60);
  f.off(500, 0, 62);
  // Under a 1000 ms lag, no event comes more than the lag after time 0, so the first group never
  // closes on its own. The final flush writes that group as a zero-length line, which the console
  // reports as accord number 1. The remaining 500 ms become a second line.
  Result r = convert(f, true, 1000.0);
  ASSERT_EQ(r.doc.line_count, 2);
  EXPECT_EQ(r.doc.lines[0].duration, 0);
  EXPECT_EQ(notes(r.doc, 0), (std::vector<int>{60, 62}));
  // The notes not released by then last to the last event.
  EXPECT_EQ(r.doc.lines[1].voice_count, 0);
  EXPECT_EQ(r.doc.lines[1].duration, 500);
  EXPECT_NE(r.console.find(" accord number 1  dtms 0\n"), std::string::npos);
}

// Nothing sounds before 2000 ms, so the first line is a silent 2000 ms rest. Dropping the start
// pause removes that line and also takes its time out of the printed total.
TEST(MidiToAccords, LeadingSilenceAndItsRemoval) {
  MidiFixture f;
  f.on(2000, 0, 60);
  f.off(3000, 0, 60);
  Result keep = convert(f);
  EXPECT_EQ(durations(keep.doc), (std::vector<int>{2000, 1000}));
  EXPECT_EQ(keep.doc.lines[0].voice_count, 0);
  EXPECT_EQ(keep.console, "Music duration in sec = 3  +remainder in msec 0\n");
  Result drop = convert(f, true, 1.0, true);
  EXPECT_EQ(durations(drop.doc), (std::vector<int>{1000}));
  EXPECT_EQ(drop.console, "Music duration in sec = 1  +remainder in msec 0\n");
}

// Group starts at 0, 333.3, 666.6 and 1000 ms give raw lengths of 333.3, 333.3 and 333.4 ms.
// Rounding carries the error forward: 333.3 rounds to 333, then 333.3 + 0.3 = 333.6 rounds to 334,
// then 333.4 - 0.4 = 333.0 rounds to 333. The three lines still add up to 1000.
TEST(MidiToAccords, RoundingCarry) {
  MidiFixture f(2, 10000);  // one clock is 0.1 ms
  const uint32_t times[] = {0, 3333, 6666, 10000};
  const int keys[] = {60, 62, 64, 65};
  for (int i = 0; i < 3; ++i) {
    f.on(times[i], 0, keys[i]);
    f.off(times[i + 1], 0, keys[i]);
  }
  f.on(10000, 0, 70);
  f.off(20000, 0, 70);
  Result r = convert(f);
  std::vector<int> d = durations(r.doc);
  ASSERT_GE(d.size(), 3u);
  EXPECT_EQ(std::vector<int>(d.begin(), d.begin() + 3), (std::vector<int>{333, 334, 333}));
}

// Groups start at 0, 100, 150, 250 and 300, which gives five lines. Key 48 is in all five because
// it is released only at 400.
TEST(MidiToAccords, HeldNotesAndShortNotes) {
  MidiFixture f;
  f.on(0, 0, 48);  // held over every group
  f.on(0, 0, 60);
  f.off(100, 0, 60);
  f.on(100, 0, 62);
  f.on(150, 0, 90);
  f.off(250, 0, 90);
  f.off(300, 0, 62);
  f.on(300, 0, 64);
  f.off(400, 0, 64);
  f.off(400, 0, 48);
  Result r = convert(f);
  ASSERT_EQ(r.doc.line_count, 5);
  EXPECT_EQ(notes(r.doc, 0), (std::vector<int>{48, 60}));
  EXPECT_EQ(notes(r.doc, 1), (std::vector<int>{48, 62}));
  EXPECT_EQ(notes(r.doc, 2), (std::vector<int>{48, 62, 90}));
  EXPECT_EQ(notes(r.doc, 3), (std::vector<int>{48, 62}));
  EXPECT_EQ(notes(r.doc, 4), (std::vector<int>{48, 64}));
  EXPECT_EQ(durations(r.doc), (std::vector<int>{100, 50, 100, 50, 100}));

  // A note that starts after the first group and ends within the lag never sounds.
  MidiFixture g;
  g.on(0, 0, 60);
  g.on(500, 0, 70);
  g.off(500, 0, 70);
  g.off(1000, 0, 60);
  // Key 70 starts and ends in the same group at 500. Its note-off releases the note-on before any
  // line takes it, so both lines hold only key 60.
  Result s = convert(g);
  ASSERT_EQ(s.doc.line_count, 2);
  EXPECT_EQ(notes(s.doc, 0), (std::vector<int>{60}));
  EXPECT_EQ(notes(s.doc, 1), (std::vector<int>{60}));
}

// Channel 9 is the percussion channel. When percussion is ignored, the console first reports that
// percussion was dropped. When it is kept, each drum note is written as its key negated.
TEST(MidiToAccords, PercussionIgnoredOrKeptAsNegativeNotes) {
  MidiFixture f;
  f.on(0, 9, 36);
  f.on(0, 0, 40);
  f.off(500, 9, 36);
  f.off(500, 0, 40);
  Result ignored = convert(f, true);
  EXPECT_EQ(notes(ignored.doc, 0), (std::vector<int>{40}));
  EXPECT_EQ(ignored.console.substr(0, 31), "ignore_percussion_note = true\nM");
  Result kept = convert(f, false);
  EXPECT_EQ(notes(kept.doc, 0), (std::vector<int>{-36, 40}));
  // Normalising chose 40 here, and every note was lowered by 40: 40 became 0 and -36 became -76.
  // With only drum notes, the transposition stays at 0 and the notes are unchanged.
  normalizeTransposition(kept.doc);
  EXPECT_EQ(kept.doc.Transposition, 40);
  EXPECT_EQ(notes(kept.doc, 0), (std::vector<int>{-76, 0}));

  MidiFixture drums;
  drums.on(0, 9, 36);
  drums.off(100, 9, 36);
  Result only = convert(drums, false);
  normalizeTransposition(only.doc);
  EXPECT_EQ(only.doc.Transposition, 0);
  EXPECT_EQ(notes(only.doc, 0), (std::vector<int>{-36}));
}

// The line takes its instrument from the loudest note's channel program. Channels 0 and 1 tie at
// velocity 100, and the first one seen (channel 0, program 5) is kept because a tie does not
// replace it.
TEST(MidiToAccords, VolumeInstrumentAndPans) {
  MidiFixture f;
  f.program(0, 0, 5);
  f.program(0, 1, 7);
  f.pan(0, 1, 0);
  f.on(0, 0, 60, 100);
  f.on(0, 1, 64, 100);
  f.on(0, 2, 67, 51);
  f.off(400, 0, 60);
  f.off(400, 1, 64);
  f.off(400, 2, 67);
  Result r = convert(f);
  const AccordLine& l = r.doc.lines[0];
  EXPECT_EQ(l.instrument, 5);
  // The average velocity is truncated: 251 / 3 = 83.67, which becomes 83.
  EXPECT_EQ(l.volume, 83);  // (100 + 100 + 51) / 3
  AccordVoice v[kMaxAccordVoices];
  r.doc.unpackVoices(l, v);
  // Channel 0 never got a pan and keeps 0.0. Channel 1's pan value of 0 is read as -1.0.
  EXPECT_DOUBLE_EQ(v[0].pan, 0.0);
  EXPECT_DOUBLE_EQ(v[1].pan, -1.0);
}

TEST(MidiToAccords, LyricsBecomeCommentsAndTrackNameTheCommentary) {
  MidiFixture f;
  // Text type 3 on track 0 becomes the commentary, with CR and LF each turned into a blank. Type 5
  // texts are lyrics that attach to the next line.
  f.text(0, 3, "My\r\nSong", 0);
  f.text(0, 5, "first");
  f.text(0, 5, "abcdefghijklmnopqrst");
  f.on(0, 0, 60);
  f.off(100, 0, 60);
  f.text(100, 5, std::string("a\nb\0c", 5));
  f.on(100, 0, 62);
  f.off(200, 0, 62);
  Result r = convert(f);
  EXPECT_EQ(r.doc.Commentary, u"My  Song");
  // Only the last lyric before the line is kept ("first" is replaced), and it is cut to 15
  // characters.
  EXPECT_EQ(std::u16string(r.doc.lines[0].comment), u"abcdefghijklmno");
  EXPECT_EQ(std::u16string(r.doc.lines[1].comment), u"a b c");
}

TEST(MidiToAccords, FullLineKeepsLaterGroupsInPlace) {
  MidiFixture f(4);
  for (int i = 0; i < 300; ++i) f.on(0, i % 3, 10 + i / 3, 100, 1 + i % 3);
  for (int i = 0; i < 300; ++i) f.off(100, i % 3, 10 + i / 3, 1 + i % 3);
  f.on(100, 0, 120);
  f.off(200, 0, 120);
  f.on(200, 0, 121);
  f.off(300, 0, 121);
  Result r = convert(f);
  ASSERT_EQ(r.doc.line_count, 3);
  EXPECT_EQ(r.doc.lines[0].voice_count, 256);
  EXPECT_EQ(notes(r.doc, 1), (std::vector<int>{120}));
  EXPECT_EQ(notes(r.doc, 2), (std::vector<int>{121}));
}

// A line's duration holds 2^31 - 1 ms: music with a longer line, wherever it is, is refused as a
// whole rather than cut short; 2e9 ms still fits.
TEST(MidiToAccords, LineLongerThanTheDurationLimitRefusesTheMusic) {
  struct Case {
    const char* name;
    uint32_t gapBefore, noteLength, gapAfter;  // ms: silence, the note, silence, then a last note
    MidiToAccordsResult result;
  };
  // Each case places 3e9 ms, which is more than 2147483647, in one of three spots: the note, the
  // silence before it, or the gap after it. The last case uses 2e9, which fits.
  const Case cases[] = {
      {"long note", 0, 3000000000u, 0, MidiToAccordsResult::TooLong},
      {"long leading silence", 3000000000u, 1000, 0, MidiToAccordsResult::TooLong},
      {"long silence between", 0, 1000, 3000000000u, MidiToAccordsResult::TooLong},
      {"longest that fits", 0, 2000000000u, 0, MidiToAccordsResult::Converted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MidiFixture f;
    // The longest timeline is 3e9 + 2000 ticks, which still fits below the uint32_t limit of
    // 4294967295.
    uint32_t t = c.gapBefore;
    f.on(t, 0, 60);
    f.off(t += c.noteLength, 0, 60);
    f.on(t += c.gapAfter, 0, 62);
    f.off(t + 1000, 0, 62);
    AccordsDocument doc;
    testing::internal::CaptureStdout();
    const MidiToAccordsResult result = MidiToDaccords(doc, f.mt.get(), true, 1.0, false);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result);
    if (c.result == MidiToAccordsResult::Converted) {
      // The sequencer's single-precision milliseconds drift over such a length.
      const std::vector<int> d = durations(doc);
      ASSERT_EQ(d.size(), 2u);
      EXPECT_GT(d[0], 1900000000);
      // rfind with position 0 checks that the console starts with the duration line, so no
      // percussion line came before it.
      EXPECT_EQ(console.rfind("Music duration in sec = ", 0), 0u) << console;
    } else {
      EXPECT_EQ(console.find("Music duration"), std::string::npos) << console;
    }
  }
}
