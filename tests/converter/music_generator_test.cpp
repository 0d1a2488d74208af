/*
 * Tests generateMusicDocument and generatedMusicFileName. The checks cover the default
 * single-voice melody and its rule on every four-note window, repeatability for the same options,
 * the limits imposed on M, N and K, giving up when K is 3, and the note set chosen by notes_color.
 */
#include "converter/music_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

// The first voice's note of each line. Generated lines always carry exactly one voice.
std::vector<int> notesOf(AccordsDocument& doc) {
  std::vector<int> notes;
  for (int i = 0; i < doc.line_count; ++i) notes.push_back(doc.voiceAt(doc.lines[i], 0).note);
  return notes;
}

}  // namespace

TEST(MusicGenerator, DefaultsGiveThreeHundredLinesObeyingTheWindowRule) {
  ConverterOptions o;
  AccordsDocument doc;
  bool gaveUp = true;
  ASSERT_TRUE(generateMusicDocument(o, doc, gaveUp));
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(generatedMusicFileName(o), u"col0m5n4k2seed0.daccords");
  ASSERT_EQ(doc.line_count, 300);
  EXPECT_EQ(doc.Transposition, 50);
  EXPECT_EQ(doc.Commentary, u"Music GEN");
  EXPECT_EQ(doc.Dont_Change_GM_Instrument, 1);
  std::vector<int> notes = notesOf(doc);
  EXPECT_EQ(std::vector<int>(notes.begin(), notes.begin() + 4), (std::vector<int>{1, 3, 6, 8}));
  const std::set<int> allowed = {1, 3, 6, 8, 10};
  for (int i = 0; i < 300; ++i) {
    EXPECT_TRUE(allowed.count(notes[i])) << i;
    const AccordLine& l = doc.lines[i];
    EXPECT_EQ(l.duration, 333);
    EXPECT_EQ(l.tempo_bps, 1000);
    EXPECT_EQ(l.volume, 100);
    EXPECT_EQ(l.instrument, 1);
    EXPECT_EQ(l.voice_count, 1);
  }
  for (int end = 4; end < 300; ++end) {
    std::map<int, int> counts;
    for (int i = end - 3; i <= end; ++i) ++counts[notes[i]];
    std::vector<int> values;
    for (auto& [note, n] : counts) values.push_back(n);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<int>{1, 1, 2})) << "window ending at " << end;
  }
}

TEST(MusicGenerator, SameParametersSameMusicAndSeedOnlyAfterN) {
  ConverterOptions a, b, c;
  c.random_seed = -5;
  AccordsDocument da, db, dc;
  bool g;
  generateMusicDocument(a, da, g);
  generateMusicDocument(b, db, g);
  generateMusicDocument(c, dc, g);
  EXPECT_EQ(notesOf(da), notesOf(db));
  std::vector<int> na = notesOf(da), nc = notesOf(dc);
  // A different seed leaves the first four notes the same but changes the melody after them.
  EXPECT_EQ(std::vector<int>(na.begin(), na.begin() + 4), std::vector<int>(nc.begin(), nc.begin() + 4));
  EXPECT_NE(na, nc);
  EXPECT_EQ(generatedMusicFileName(c), u"col0m5n4k2seed-5.daccords");
}

// The options are rewritten even when generation is refused, and a refused document stays empty.
// Two examples: (5, 4, 7) keeps M and N but lowers K to N - 1 = 3. (2, 4, 2) lowers N to M = 2 and
// then K to 1, so generation is refused.
TEST(MusicGenerator, ClampingAndParameterErrors) {
  struct Case {
    int m, n, k;
    bool runs;
    int em, en, ek;
  } cases[] = {
      {25, 4, 2, true, 10, 4, 2}, {5, 9, 2, true, 5, 5, 2},  {5, 4, 7, true, 5, 4, 3},      {5, 4, 1, false, 5, 4, 1},
      {5, 2, 2, false, 5, 2, 1},  {2, 4, 2, false, 2, 2, 1}, {-3, 4, 2, false, -3, -3, -4},
  };
  for (const Case& c : cases) {
    ConverterOptions o;
    o.M = c.m;
    o.N = c.n;
    o.K = c.k;
    AccordsDocument doc;
    bool gaveUp;
    EXPECT_EQ(generateMusicDocument(o, doc, gaveUp), c.runs) << c.m << c.n << c.k;
    EXPECT_EQ(o.M, c.em);
    EXPECT_EQ(o.N, c.en);
    EXPECT_EQ(o.K, c.ek);
    if (!c.runs) {
      EXPECT_EQ(doc.line_count, 0);
    }
  }
}

// With N = 5 and K = 3, generation gives up but still returns true, leaving N + 1 = 6 lines.
TEST(MusicGenerator, KOfThreeGivesUpAtLineN) {
  ConverterOptions o;
  o.N = 5;
  o.K = 3;
  AccordsDocument doc;
  bool gaveUp = false;
  ASSERT_TRUE(generateMusicDocument(o, doc, gaveUp));
  EXPECT_TRUE(gaveUp);
  EXPECT_EQ(doc.line_count, 6);
}

// A notes_color of 7 switches the melody to the note set {0, 2, 4, 5, 7} and puts col7 in the file
// name.
TEST(MusicGenerator, NotesColourSelectsTableB) {
  ConverterOptions o;
  o.notes_color = 7;
  AccordsDocument doc;
  bool g;
  ASSERT_TRUE(generateMusicDocument(o, doc, g));
  std::vector<int> notes = notesOf(doc);
  EXPECT_EQ(std::vector<int>(notes.begin(), notes.begin() + 4), (std::vector<int>{0, 2, 4, 5}));
  for (int n : notes) EXPECT_TRUE(std::set<int>({0, 2, 4, 5, 7}).count(n));
  EXPECT_TRUE(generatedMusicFileName(o).starts_with(u"col7m5n4k2"));
}
