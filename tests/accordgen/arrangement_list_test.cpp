// The compact arrangement list against a literal record-by-record model of the
// conversion (whole accords, pairwise filters), on small accords where the
// model is cheap, and its counts on the large ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "base/dissonance.h"
#include "generator/accords/arrangements.h"
#include "generator/arrangement_list.h"

namespace {

// Pan and muted default to 0 and false, so {60} is an unmuted note at pitch 60 with pan 0.
struct N {
  int pitch;
  int pan = 0;
  bool muted = false;
};

// Fixed non-note fields let expectSameAsModel check that they are carried through. Notes are
// appended in order, and muted ones count toward noteCount too.
Accord makeAccord(std::initializer_list<N> notes) {
  Accord a{};
  a.instrument = 5;
  a.duration = 3;
  a.tempo = 2;
  a.volume = 90;
  a.name[0] = u'x';
  for (const N& n : notes) {
    AccordNote& s = a.notes[a.noteCount++];
    s.pitch = n.pitch;
    s.pan = n.pan;
    s.muted = n.muted ? 1 : 0;
  }
  return a;
}

// The pitches are 40, 43, 46, and so on; no two are equal.
Accord distinct(int count) {
  Accord a{};
  for (int i = 0; i < count; ++i) a.notes[a.noteCount++].pitch = 40 + 3 * i;
  return a;
}

void setWeights(bool real) {
  static const int kClass[12] = {0, 22, 16, 10, 6, 4, 18, 2, 8, 12, 14, 20};
  int32_t w[128];
  // With real set, entry d is kClass[d % 12] + d / 12; for d = 13 that is 22 + 1 = 23. Otherwise
  // every entry is 0, so all sort keys tie. The table is global and must be reset after use.
  for (int d = 0; d < 128; ++d) w[d] = real ? kClass[d % 12] + d / 12 : 0;
  DissonanceTable.assign(w, 128);
}

// The conversion exactly as described record by record.
std::vector<Accord> model(const Accord& source, const ArrangementOptions& o) {
  Accord a = source;
  // The source's pans are discarded, and repeated pitches are removed unless withUnisonsAccord is
  // set.
  a.compact();
  for (int i = 0; i < a.noteCount; ++i) a.notes[i].pan = 0;
  if (!o.withUnisonsAccord) a.removeRepeatedPitches();
  AccordList list;
  dichoticArrangements(a, list);
  std::vector<Accord> v(list.begin(), list.end());
  for (Accord& r : v) r.sortKey = r.dichoticDissonance();
  // The stable sort keeps generation order among equal keys. The mirror pass relies on this: it
  // compares records only within a run of equal sortKey and drops the later record of a mirrored
  // pair.
  std::stable_sort(v.begin(), v.end(), lessSortKey);
  const int m = static_cast<int>(v.size());
  std::vector<char> removed(m, 0);
  if (!o.mirrorAccords) {
    for (int i = 0; i < m; ++i) {
      if (removed[i] || v[i].noteCount == 0) continue;
      for (int j = i + 1; j < m; ++j) {
        if (removed[j] || v[j].noteCount == 0) continue;
        if (v[j].sortKey != v[i].sortKey) break;
        if (v[i].isMirrorOf(v[j])) removed[j] = 1;
      }
    }
  }
  // Runs only when a repeated pitch survived. Notes are put in canonical order, later identical
  // records are dropped, and records with unisons are dropped unless withUnisonsConverter is set.
  // The sortKey is not recomputed after the reordering.
  if (a.hasRepeatedPitch()) {
    for (int i = 0; i < m; ++i) {
      if (!removed[i]) v[i].sortNotesCanonical();
    }
    for (int i = 0; i < m; ++i) {
      if (removed[i]) continue;
      for (int j = i + 1; j < m; ++j) {
        if (!removed[j] && v[i].isIdentical(v[j])) removed[j] = 1;
      }
    }
    if (!o.withUnisonsConverter) {
      for (int i = 0; i < m; ++i) {
        if (!removed[i] && v[i].findUnisons(false)) removed[i] = 1;
      }
    }
  }
  std::vector<Accord> out;
  for (int i = 0; i < m; ++i) {
    if (!removed[i]) out.push_back(v[i]);
  }
  return out;
}

void expectSameAsModel(const Accord& source, const ArrangementOptions& o) {
  std::vector<Accord> expected = model(source, o);
  ArrangementList list;
  // ASSERT_EQ on noteCount stops the comparison before reading past the shorter record's slots.
  // Every slot of the result must be unmuted.
  ASSERT_TRUE(list.build(source, o));
  ASSERT_EQ(list.size(), static_cast<int>(expected.size()));
  Accord got{};
  for (int k = 0; k < list.size(); ++k) {
    list.write(k, got);
    const Accord& e = expected[k];
    ASSERT_EQ(got.noteCount, e.noteCount) << "record " << k;
    EXPECT_EQ(got.sortKey, e.sortKey) << "record " << k;
    EXPECT_EQ(got.instrument, e.instrument);
    EXPECT_EQ(got.volume, e.volume);
    EXPECT_EQ(got.name[0], e.name[0]);
    for (int s = 0; s < e.noteCount; ++s) {
      EXPECT_EQ(got.notes[s].pitch, e.notes[s].pitch) << "record " << k << " slot " << s;
      EXPECT_EQ(got.notes[s].pan, e.notes[s].pan) << "record " << k << " slot " << s;
      EXPECT_EQ(got.notes[s].muted, 0);
    }
  }
}

}  // namespace

class ArrangementModel : public ::testing::TestWithParam<bool> {
 protected:
  // Every case runs once with zero weights and once with real weights; TearDown restores zeros for
  // the tests after it.
  void SetUp() override { setWeights(GetParam()); }
  void TearDown() override { setWeights(false); }
};

TEST_P(ArrangementModel, MatchesRecordByRecordConversion) {
  const std::vector<Accord> sources = {
      makeAccord({}),
      makeAccord({{60, 1}}),
      makeAccord({{60}, {64}}),
      makeAccord({{60, -1}, {64, 1}, {67}}),
      makeAccord({{60, 1}, {62, 0, true}, {64, -1}}),
      makeAccord({{60}, {60}, {64}}),
      makeAccord({{60}, {60}, {60}}),
      makeAccord({{60}, {61}, {60}, {61}}),
      makeAccord({{48}, {60}, {60}, {72}, {67}, {64}}),
      makeAccord({{60}, {62}, {64}, {65}, {67}, {69}, {71}}),
      makeAccord({{55}, {55}, {59}, {62}, {62}, {65}, {67}, {71}, {74}}),
      makeAccord({{30}, {31}, {30}, {31}, {30}, {31}, {30}, {31}}),
  };
  // Bit 1 is withUnisonsAccord, bit 2 mirrorAccords and bit 4 withUnisonsConverter. All 8
  // combinations run over all 12 sources.
  for (int flags = 0; flags < 8; ++flags) {
    ArrangementOptions o;
    o.withUnisonsAccord = flags & 1;
    o.mirrorAccords = flags & 2;
    o.withUnisonsConverter = flags & 4;
    for (size_t i = 0; i < sources.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "source " << i << " flags " << flags);
      expectSameAsModel(sources[i], o);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Weights, ArrangementModel, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "RealWeights" : "ZeroWeights"; });

TEST(ArrangementList, LargeAccordCounts) {
  struct Case {
    int notes;
    bool mirror;
    int generated;
    int kept;
  };
  // With mirrorAccords off, exactly half of the generated records are kept (12012 to 6006); with
  // it on, all are kept.
  const Case cases[] = {
      {13, false, 12012, 6006}, {13, true, 12012, 12012}, {14, false, 3432, 1716},
      {15, false, 51480, 25740}, {15, true, 51480, 51480},
  };
  for (bool real : {false, true}) {
    setWeights(real);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.notes << " notes, mirror " << c.mirror << ", real " << real);
      ArrangementOptions o;
      o.mirrorAccords = c.mirror;
      ArrangementList list;
      ASSERT_TRUE(list.build(distinct(c.notes), o));
      EXPECT_EQ(list.generatedCount(), c.generated);
      EXPECT_EQ(list.size(), c.kept);
      // The kept keys must never decrease, under either weight table.
      for (int k = 1; k < list.size(); ++k) ASSERT_LE(list.key(k - 1), list.key(k));
    }
  }
  // Restores the zero table, since DissonanceTable is global.
  setWeights(false);
}

TEST(ArrangementList, NoteLimitAfterThinning) {
  Accord sixteen = distinct(16);
  ArrangementList list;
  // Sixteen distinct pitches exceed the limit: build fails and leaves the list empty.
  EXPECT_FALSE(list.build(sixteen, {}));
  EXPECT_EQ(list.size(), 0);

  // Two of the sixteen at one pitch: without unisons one goes and 15 remain.
  sixteen.notes[15].pitch = sixteen.notes[3].pitch;
  // With default options one repeat is removed, leaving 15 notes, so this generates the same 51480
  // records as the 15-note case. Keeping unisons leaves 16 notes, and the build fails.
  EXPECT_TRUE(list.build(sixteen, {}));
  EXPECT_EQ(list.generatedCount(), 51480);
  ArrangementOptions keep;
  keep.withUnisonsAccord = true;
  EXPECT_FALSE(list.build(sixteen, keep));

  // Muted slots do not count.
  Accord muted = distinct(15);
  muted.notes[muted.noteCount].pitch = 99;
  // A 16th slot at pitch 99 is marked muted. It does not count toward the limit, so the build
  // succeeds.
  muted.notes[muted.noteCount++].muted = 1;
  EXPECT_TRUE(list.build(muted, {}));
}

TEST(ArrangementList, ThreeEqualPitches) {
  const Accord a = makeAccord({{60}, {60}, {60}});
  ArrangementOptions o;
  o.withUnisonsAccord = true;
  o.withUnisonsConverter = true;
  ArrangementList list;
  ASSERT_TRUE(list.build(a, o));
  // Three unisons leave a single record when both unison options are set; without the converter
  // option that record is dropped as well.
  EXPECT_EQ(list.size(), 1);
  o.withUnisonsConverter = false;
  ASSERT_TRUE(list.build(a, o));
  EXPECT_EQ(list.size(), 0);
}
