// The converter's MIDI-to-accords walk against the reference walk it replaced: on generated
// songs of every shape that keeps events pending (held notes under pan and program changes,
// keys struck again, channel mode messages, lyrics, lines fuller than a line can hold), both
// must give the same document and the same console lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "converter/midi_to_accords.h"
#include "midi_fixture.h"
#include "reference_walk.h"

namespace {

// How often each kind of event comes, in parts of the sum; `held` notes are struck at 0 and
// never released.
struct Shape {
  const char* name;
  int held;
  int strike, off, zeroOn, pan, program, mode, lyric, otherControl;
};

const Shape kShapes[] = {
    {"held note under pan changes", 1, 10, 8, 0, 10, 0, 0, 0, 1},
    {"held note under program changes", 1, 10, 8, 0, 0, 10, 0, 0, 1},
    {"keys struck again", 2, 14, 4, 4, 2, 2, 0, 0, 0},
    {"channel mode messages", 3, 12, 6, 2, 2, 2, 3, 0, 0},
    {"lyrics", 1, 10, 8, 1, 1, 1, 0, 6, 0},
    {"everything mixed", 4, 12, 8, 3, 4, 4, 1, 3, 1},
    {"fuller than a line", 300, 10, 6, 1, 4, 4, 1, 4, 0},
};

// A song of about `events` events in time order over three tracks, on a few channels and keys
// (so that keys meet again), percussion channel 9 among them.
void makeSong(MidiFixture& f, const Shape& s, std::mt19937& rng, int events) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const int channels[] = {0, 1, 2, 9};
  auto channel = [&] { return channels[pick(4)]; };
  for (int i = 0; i < s.held; ++i) {
    if (i % 7 == 0) f.pan(0, i % 16, pick(128), 1 + i % 3);
    f.on(0, i % 16, 20 + (i / 16) % 100, 1 + pick(127), 1 + i % 3);
  }
  const int weights[] = {s.strike, s.off, s.zeroOn, s.pan, s.program, s.mode, s.lyric, s.otherControl};
  int total = 0;
  for (int w : weights) total += w;
  uint32_t t = 0;
  for (int i = 0; i < events; ++i) {
    // Gaps of 0, 1 (the lag itself) and more, so that groups split and join.
    const int gap = pick(10);
    t += gap < 4 ? 0 : gap < 6 ? 1 : static_cast<uint32_t>(pick(300));
    const int track = 1 + pick(3);
    int r = pick(total);
    int kind = 0;
    while (r >= weights[kind]) r -= weights[kind++];
    const int c = channel();
    const int key = 40 + pick(12);
    tonvera::MIDITimedDataMsg m;
    switch (kind) {
      case 0:
        f.on(t, c, key, 1 + pick(127), track);
        break;
      case 1:
        f.off(t, c, key, track);
        break;
      case 2:
        f.on(t, c, key, 0, track);
        break;
      case 3:
        f.pan(t, c, pick(128), track);
        break;
      case 4:
        f.program(t, c, pick(128), track);
        break;
      case 5:
        m.SetControlChange(static_cast<uint8_t>(c), static_cast<uint8_t>(123 + pick(5)), 0);
        f.put(m, t, track);
        break;
      case 6: {
        static const char* kTexts[] = {"", "la", "a much longer lyric line", "x\ry", "\xC3\xA9t\xC3\xA9"};
        f.text(t, 5, kTexts[pick(5)], track);
        break;
      }
      default:
        m.SetControlChange(static_cast<uint8_t>(c), 7, static_cast<uint8_t>(pick(128)));
        f.put(m, t, track);
    }
  }
}

struct Walked {
  AccordsDocument doc;
  std::string console;
  bool ok = false;
};

// Both walks' results as a flag: whether the music was converted.
bool converted(bool result) { return result; }
bool converted(MidiToAccordsResult result) { return result == MidiToAccordsResult::Converted; }

template <class Walk>
void walk(Walked& w, MidiFixture& f, Walk convert, bool ignorePercussion, double lag, bool dropStartPause) {
  testing::internal::CaptureStdout();
  w.ok = converted(convert(w.doc, f.mt.get(), ignorePercussion, lag, dropStartPause));
  w.console = testing::internal::GetCapturedStdout();
}

// The whole document, voice by voice; the first difference is reported.
void expectSameDocument(const AccordsDocument& a, const AccordsDocument& b) {
  ASSERT_EQ(a.line_count, b.line_count);
  EXPECT_EQ(a.Commentary, b.Commentary);
  EXPECT_EQ(a.Transposition, b.Transposition);
  for (int32_t i = 0; i < a.line_count; ++i) {
    const AccordLine& x = a.lines[i];
    const AccordLine& y = b.lines[i];
    ASSERT_EQ(x.instrument, y.instrument) << "line " << i;
    ASSERT_EQ(x.duration, y.duration) << "line " << i;
    ASSERT_EQ(x.tempo_bps, y.tempo_bps) << "line " << i;
    ASSERT_EQ(x.volume, y.volume) << "line " << i;
    ASSERT_EQ(std::u16string(x.comment), std::u16string(y.comment)) << "line " << i;
    ASSERT_EQ(x.voice_count, y.voice_count) << "line " << i;
    for (int32_t k = 0; k < x.voice_count; ++k) {
      const AccordVoice v = a.voiceAt(x, k);
      const AccordVoice w = b.voiceAt(y, k);
      ASSERT_EQ(v.note, w.note) << "line " << i << " voice " << k;
      ASSERT_EQ(v.pan, w.pan) << "line " << i << " voice " << k;
      ASSERT_EQ(v.silent, w.silent) << "line " << i << " voice " << k;
    }
  }
}

TEST(MidiWalk, MatchesTheReferenceWalkOnEveryShape) {
  const double lags[] = {0.0, 1.0, 25.0};
  for (const Shape& shape : kShapes) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
      SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      MidiFixture f(4);
      makeSong(f, shape, rng, 200 + static_cast<int>(rng() % 400));
      const bool ignorePercussion = seed % 2 == 0;
      const bool dropStartPause = seed % 3 == 0;
      const double lag = lags[seed % 3];
      Walked now, before;
      walk(now, f, MidiToDaccords, ignorePercussion, lag, dropStartPause);
      walk(before, f, referenceMidiToDaccords, ignorePercussion, lag, dropStartPause);
      ASSERT_TRUE(now.ok);
      EXPECT_EQ(now.console, before.console);
      expectSameDocument(now.doc, before.doc);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// Small cases where the order of pending events decides the result.
TEST(MidiWalk, PendingOrderCases) {
  struct Case {
    const char* name;
    void (*make)(MidiFixture&);
  };
  const Case cases[] = {
      {"pan after a held note belongs to later notes",
       [](MidiFixture& f) {
         f.on(0, 0, 48);
         f.pan(50, 0, 127);
         f.on(100, 0, 60);
         f.off(200, 0, 60);
         f.pan(200, 0, 0);
         f.on(300, 0, 62);
         f.off(400, 0, 62);
         f.off(400, 0, 48);
       }},
      {"program after a held note, loudest later",
       [](MidiFixture& f) {
         f.program(0, 0, 3);
         f.on(0, 0, 48, 10);
         f.program(10, 0, 9);
         f.on(100, 0, 60, 90);
         f.off(300, 0, 60);
         f.off(300, 0, 48);
       }},
      {"key struck again before its note-off",
       [](MidiFixture& f) {
         f.on(0, 0, 60);
         f.on(100, 0, 60);
         f.off(100, 0, 60);
         f.on(100, 0, 60, 50);
         f.off(300, 0, 60);
       }},
      {"mode message ends only earlier notes of its channel",
       [](MidiFixture& f) {
         f.on(0, 0, 60);
         f.on(0, 1, 61);
         tonvera::MIDITimedDataMsg m;
         m.SetControlChange(0, 123, 0);
         f.put(m, 100, 1);
         f.on(100, 0, 64);
         f.off(300, 0, 64);
         f.off(300, 1, 61);
       }},
      {"lyric behind a full line waits for a line with room",
       [](MidiFixture& f) {
         for (int i = 0; i < 260; ++i) f.on(0, i % 8, 20 + i / 8);
         f.text(0, 5, "late");
         for (int i = 0; i < 260; ++i) f.off(100, i % 8, 20 + i / 8);
         f.on(100, 0, 90);
         f.off(200, 0, 90);
         f.on(200, 0, 91);
         f.off(300, 0, 91);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MidiFixture f;
    c.make(f);
    Walked now, before;
    walk(now, f, MidiToDaccords, true, 1.0, false);
    walk(before, f, referenceMidiToDaccords, true, 1.0, false);
    EXPECT_EQ(now.console, before.console);
    expectSameDocument(now.doc, before.doc);
  }
}

}  // namespace
