/*
 * Builds small accord documents line by line, runs DaccordsToMidi on them with stdout captured,
 * and checks the resulting tracks through a flat text rendering of each event. addLine appends one
 * line with its voices. convert maps the test's Options onto MidiConversionOptions and renders
 * each event as "track@time kind values". has and count then search that list. The tests cover the
 * division, track and channel layout by pan, percussion, repetitions, lyrics, clamping of data
 * bytes, the reported duration and the refusal of music that runs past the last 32-bit clock.
 */
#include "converter/accords_to_midi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "converter/text_numbers.h"
#include "midi/midi_multitrack.h"
#include "midi/midi_utilities.h"

namespace {

// One voice of a line: its pan, its note (negative notes are used below as percussion keys) and
// whether it is silent, which keeps it from sending a note-on.
struct Voice {
  double pan;
  int note;
  bool silent = false;
};

// Appends one line to doc, failing the test if appendLine refuses it; the defaults give duration
// 500, instrument 0, volume 100 and tempo 1000.
void addLine(AccordsDocument& doc, std::vector<Voice> voices, int duration = 500, const char16_t* comment = u"",
             int instrument = 0, int volume = 100, int tempo = 1000) {
  AccordLine line = makeEmptyAccordLine();
  line.instrument = instrument;
  line.duration = duration;
  line.tempo_bps = tempo;
  // voice_count is the size of the given list, so an empty list makes a line without voices, used
  // below as a pause.
  line.voice_count = static_cast<int32_t>(voices.size());
  line.volume = volume;
  setAccordComment(line, comment, std::char_traits<char16_t>::length(comment));
  std::vector<AccordVoice> v;
  for (const Voice& x : voices)
    v.push_back(AccordVoice{.pan = x.pan, .note = x.note, .silent = int16_t(x.silent ? 1 : 0), .channel = -1});
  EXPECT_TRUE(doc.appendLine(line, v.data()));
}

// Test-side mirror of MidiConversionOptions: tick 1, one repetition, two pan digits, and no
// header, line numbers or comments unless a designated initializer sets them.
struct Options {
  double tick = 1.0;
  bool head = false;
  int rep = 1;
  int anum = 0;
  int acomm = 0;
  int digits = 2;
  bool ignorePercussion = false;
};

// One text line per event: track, time and what it is.
std::vector<std::string> convert(AccordsDocument& doc, const Options& o, std::string* console = nullptr,
                                 int* division = nullptr) {
  // A new multitrack for each call, so events from earlier conversions never mix into the result.
  tonvera::MIDIMultiTrack mt(1, true);
  // Stdout is captured around the conversion so the duration line and warnings can be compared as
  // text.
  testing::internal::CaptureStdout();
  MidiConversionOptions options;
  options.tick_ms = o.tick;
  options.head = o.head;
  options.repeats = o.rep;
  options.line_numbers = o.anum != 0;
  options.comment_mode = o.acomm;
  options.pan_digits = o.digits;
  options.ignore_percussion = o.ignorePercussion;
  const AccordsToMidiResult result = DaccordsToMidi(&mt, doc, options);
  std::string out = testing::internal::GetCapturedStdout();
  // Checked once the console is the test's again, so that a failure is shown.
  EXPECT_EQ(result, AccordsToMidiResult::Converted);
  if (console) *console = out;
  // clocks_per_beat is the division the converter chose for the tick; at the default tick 1 it
  // reads 1000.
  if (division) *division = mt.clocks_per_beat;
  std::vector<std::string> events;
  for (int t = 0; t < mt.num_tracks; ++t) {
    const tonvera::MIDIEventTrack* track = mt.tracks[t];
    // Ordering is checked within each track only, not across tracks.
    EXPECT_TRUE(track->IsSortedByTime());
    for (int i = 0; i < track->num_events; ++i) {
      const tonvera::MIDITimedDataMsg* e = track->GetEvent(i);
      // Example: a note-on on channel 0, key 60, velocity 90 at clock 0 of track 1 renders as "1@0
      // on0 60 90".
      std::string s = std::to_string(t) + "@" + std::to_string(e->GetTime()) + " ";
      // Meta events show their MIDI meta type byte (3 track name, 5 lyric, 81 tempo, 127 header
      // text below) and their payload as raw bytes.
      if (e->IsMetaEvent()) {
        s += "meta" + std::to_string(e->byte1);
        if (e->GetPayload())
          s += " " + std::string(reinterpret_cast<const char*>(e->GetPayload()->buf), e->GetPayload()->length);
      } else if (e->IsNoteOn()) {
        s += "on" + std::to_string(e->status & 15) + " " + std::to_string(e->byte1) + " " + std::to_string(e->byte2);
      } else if (e->IsNoteOff()) {
        s += "off" + std::to_string(e->status & 15) + " " + std::to_string(e->byte1) + " " + std::to_string(e->byte2);
      } else if (e->IsControlChange()) {
        s += "pan" + std::to_string(e->status & 15) + " " + std::to_string(e->byte2);
      } else if (e->IsProgramChange()) {
        s += "prog" + std::to_string(e->status & 15) + " " + std::to_string(e->byte1);
      }
      events.push_back(s);
    }
  }
  return events;
}

bool has(const std::vector<std::string>& events, const std::string& e) {
  for (const std::string& x : events)
    if (x == e) return true;
  return false;
}

// Counts entries that contain the text anywhere, not only at the start, so callers add a leading
// space or a track@time prefix to narrow the match.
int count(const std::vector<std::string>& events, const std::string& prefix) {
  int n = 0;
  for (const std::string& x : events) n += x.find(prefix) != std::string::npos;
  return n;
}

}  // namespace

TEST(AccordsToMidi, DivisionFromTick) {
  // The division matches 1000 / tick truncated and held to 1..32767: tick 3 gives 333, tick 0.01
  // would give 100000 and is capped, tick 2000 would give 0.5 and is raised to 1.
  const std::pair<double, int> cases[] = {{1, 1000}, {3, 333}, {0.01, 32767}, {2000, 1}, {0.001, 32767}};
  for (auto [tick, division] : cases) EXPECT_EQ(divisionForTick(tick), division) << tick;
}

TEST(AccordsToMidi, OneLineInTheSeventeenTrackLayout) {
  AccordsDocument doc;
  doc.Commentary = u"Song";
  doc.Transposition = 10;
  // Transposition 10 lifts notes 50 and 54 to 60 and 64, and the voice at pan -1 with note 2 to
  // 12; instrument 7 and volume 90 become the program and the velocity.
  addLine(doc, {{0.5, 50}, {0.5, 54}, {-1, 2}}, 500, u"", 7, 90);
  int division = 0;
  std::string console;
  std::vector<std::string> e = convert(doc, Options{}, &console, &division);
  EXPECT_EQ(division, 1000);
  // Track 0 holds the commentary as a track name and the tempo; the two voices sharing pan 0.5
  // (value 96) share channel 0 on track 1, pan -1 (value 0) gets channel 1 on track 2, and
  // note-offs repeat the velocity.
  EXPECT_EQ(e, (std::vector<std::string>{"0@0 meta3 Song", "0@0 meta81", "1@0 pan0 96", "1@0 prog0 7", "1@0 on0 60 90",
                                         "1@0 on0 64 90", "1@500 off0 60 90", "1@500 off0 64 90", "2@0 pan1 0",
                                         "2@0 prog1 7", "2@0 on1 12 90", "2@500 off1 12 90"}));
  // 500 clocks at 1 ms each are reported as 0.5 seconds.
  EXPECT_EQ(console, "Music duration in sec = 0.5\n");
}

TEST(AccordsToMidi, ChainSpeedAndTempoSetTheLength) {
  AccordsDocument doc;
  doc.Chain_Speed = 2.0;
  addLine(doc, {{0, 60}}, 500);
  // Chain_Speed 2 halves the line, so a duration of 500 at tick 1 ends at clock 250.
  EXPECT_TRUE(has(convert(doc, Options{}), "1@250 off0 60 100"));
  // A length that cannot be computed counts as no time at all.
  AccordsDocument zero;
  addLine(zero, {{0, 60}}, 500);
  zero.lines[0].tempo_bps = 0;
  addLine(zero, {{0, 61}}, 500);
  zero.lines[1].duration = -400;
  // Both lines thus take no time, and each note ends at clock 0 where it started.
  std::vector<std::string> e = convert(zero, Options{});
  EXPECT_TRUE(has(e, "1@0 off0 60 100"));
  EXPECT_TRUE(has(e, "1@0 off0 61 100"));
}

TEST(AccordsToMidi, ThreePanPositionsWithoutPanDigits) {
  AccordsDocument doc;
  // With pan digits 0 pans fall into three positions: -0.5 and -0.7 go Left, 0.49 Centre, 0.5
  // Right, each named track with its own channel 0, 1 or 2; the last voice, note -36, is a
  // percussion key.
  addLine(doc, {{-0.5, 60}, {-0.7, 61}, {0.49, 62}, {0.5, 63}, {-36 + 0.0, -36}});
  std::vector<std::string> e = convert(doc, Options{.digits = 0});
  EXPECT_TRUE(has(e, "1@0 meta3 Left"));
  EXPECT_TRUE(has(e, "2@0 meta3 Centre"));
  EXPECT_TRUE(has(e, "3@0 meta3 Right"));
  EXPECT_TRUE(has(e, "1@0 on0 60 100"));
  EXPECT_TRUE(has(e, "1@0 on0 61 100"));
  EXPECT_TRUE(has(e, "2@0 on1 62 100"));
  EXPECT_TRUE(has(e, "3@0 on2 63 100"));
  // Only the three pan events of time 0, plus the percussion channel's own.
  EXPECT_EQ(count(e, " pan"), 4);
  // The percussion key 36 sounds on channel 9 and here shows up on track 3.
  EXPECT_TRUE(has(e, "3@0 on9 36 100"));
}

TEST(AccordsToMidi, PanChannelsAllocatedAndReused) {
  AccordsDocument doc;
  // At two pan digits the pans -0.5, -0.7, 0.49 and 0.5 are four distinct channels 0 to 3 on
  // tracks 1 to 4.
  addLine(doc, {{-0.5, 60}, {-0.7, 61}, {0.49, 62}, {0.5, 63}});
  addLine(doc, {{0.49, 64}, {0.49, 65}});
  std::vector<std::string> e = convert(doc, Options{.anum = 1});
  EXPECT_TRUE(has(e, "1@0 on0 60 100"));
  EXPECT_TRUE(has(e, "2@0 on1 61 100"));
  EXPECT_TRUE(has(e, "3@0 on2 62 100"));
  EXPECT_TRUE(has(e, "4@0 on3 63 100"));
  // The second line's pan 0.49 matches channel 2, which is reused without a new pan event.
  EXPECT_TRUE(has(e, "3@500 on2 64 100"));
  EXPECT_EQ(count(e, " pan2"), 1);
  // Two voices of one channel in a line carry one lyric.
  EXPECT_EQ(count(e, "3@500 meta5"), 1);
}

TEST(AccordsToMidi, SixteenPansInOneLineWarn) {
  AccordsDocument doc;
  std::vector<Voice> voices;
  // Pans -1.0, -0.9, ... 0.5 with notes 40 to 55: sixteen distinct pans in a single line.
  for (int i = 0; i < 16; ++i) voices.push_back({-1.0 + i * 0.1, 40 + i});
  addLine(doc, voices);
  std::string console;
  std::vector<std::string> e = convert(doc, Options{}, &console);
  EXPECT_TRUE(console.starts_with("\nMIDI warnings 1: all midi channels busy, Note Pan not right!\n\nMusic"));
  // Channel 9 is passed over: note 49, the tenth voice, lands on channel 10 (track 11), and note
  // 54 on the last channel 15.
  EXPECT_TRUE(has(e, "11@0 on10 49 100"));
  EXPECT_TRUE(has(e, "16@0 on15 54 100"));
  // The sixteenth voice, note 55, finds no free channel, falls back to channel 0 and sends it a
  // second pan event, the case the warning reports.
  EXPECT_TRUE(has(e, "1@0 on0 55 100"));
  EXPECT_EQ(count(e, " pan0"), 2);
}

TEST(AccordsToMidi, PercussionKeys) {
  AccordsDocument doc;
  // Notes -36 and -38 become percussion keys 36 and 38 on channel 9 of track 10; the third line
  // moves the pan to 0.5.
  addLine(doc, {{0, -36}});
  addLine(doc, {{0, -38}});
  addLine(doc, {{0.5, -36}});
  std::vector<std::string> e = convert(doc, Options{});
  EXPECT_TRUE(has(e, "10@0 on9 36 100"));
  EXPECT_TRUE(has(e, "10@500 off9 36 100"));
  EXPECT_EQ(count(e, " pan9"), 2);  // the first one, then the changed pan
  // The percussion channel never gets a program change.
  EXPECT_EQ(count(e, "prog9"), 0);
  // With ignore_percussion every voice here is a drum, so no note-on is sent at all.
  EXPECT_EQ(count(convert(doc, Options{.ignorePercussion = true}), " on"), 0);

  AccordsDocument shifted;
  // Transposition is applied before the sign decides: 3 - 5 = -2 becomes percussion key 2.
  shifted.Transposition = -5;
  addLine(shifted, {{0, 3}});
  EXPECT_TRUE(has(convert(shifted, Options{}), "10@0 on9 2 100"));
}

TEST(AccordsToMidi, RepetitionsAndTrailingPause) {
  AccordsDocument doc;
  addLine(doc, {{0, 60}});
  // The empty line is a pause of 300, so one pass lasts 500 + 300 = 800 and the second pass starts
  // at 800.
  addLine(doc, {}, 300);
  std::vector<std::string> e = convert(doc, Options{.rep = 2, .anum = 1});
  EXPECT_TRUE(has(e, "1@800 on0 60 100"));
  EXPECT_EQ(count(e, "meta5 1"), 2);  // the numbering restarts in every repetition
  // The closing pause ends with a note-on of key 0 and velocity 0 at 2 × 800 = 1600.
  EXPECT_TRUE(has(e, "1@1600 on0 0 0"));
  EXPECT_EQ(convert(doc, Options{.rep = 0}).size(), 1u);  // the tempo alone

  AccordsDocument silent;
  // A silent voice sends no note-on.
  addLine(silent, {{0, 60, true}});
  EXPECT_EQ(count(convert(silent, Options{}), " on"), 0);
}

TEST(AccordsToMidi, LyricTexts) {
  struct Case {
    int anum, acomm;
    const char* lyric;
  } cases[] = {{1, 1, "3 intro"}, {0, 1, "intro"}, {1, 2, "3intro"}, {1, 0, "3"}, {0, 0, nullptr}};
  for (const Case& c : cases) {
    AccordsDocument doc;
    addLine(doc, {{0, 60}});
    addLine(doc, {{0, 61}});
    addLine(doc, {{0, 62}}, 500, u"intro");
    std::vector<std::string> e = convert(doc, Options{.anum = c.anum, .acomm = c.acomm});
    if (c.lyric)
      EXPECT_TRUE(has(e, std::string("1@1000 meta5 ") + c.lyric)) << c.anum << c.acomm;
    else
      EXPECT_EQ(count(e, "meta5"), 0);
  }
}

TEST(AccordsToMidi, HeaderAndInstrumentOverride) {
  AccordsDocument doc;
  doc.header_text = u"a\r\nb";
  doc.Dont_Change_GM_Instrument = 1;
  doc.Instrument_Number = 33;
  addLine(doc, {{0, 60}}, 500, u"", 5);
  std::vector<std::string> e = convert(doc, Options{.head = true});
  // The header text is kept byte for byte, CR LF included, as a meta 127 event first on track 0.
  EXPECT_EQ(e[0], "0@0 meta127 a\r\nb");
  // Dont_Change_GM_Instrument makes Instrument_Number 33 replace the line's instrument 5.
  EXPECT_TRUE(has(e, "1@0 prog0 33"));
}

TEST(AccordsToMidi, DataBytesStayBelow128) {
  AccordsDocument doc;
  doc.Transposition = 2000000000;
  // Out-of-range inputs: transposition plus note far above 127, instrument 300 and volume 999,
  // then instrument -7 and volume -3.
  addLine(doc, {{0, 2000000000}, {0, -1}}, 500, u"", 300, 999);
  addLine(doc, {{0, 5}}, 500, u"", -7, -3);
  std::vector<std::string> e = convert(doc, Options{});
  // Each is held to 0..127: program and velocity 127 at clock 0, 0 at clock 500, and the note
  // stays 127.
  EXPECT_TRUE(has(e, "1@0 prog0 127"));
  EXPECT_TRUE(has(e, "1@0 on0 127 127"));
  EXPECT_TRUE(has(e, "1@500 prog0 0"));
  EXPECT_TRUE(has(e, "1@500 on0 127 0"));
}

// The duration reported is the one the sequencer finds walking all of the music,
// to the last digit, also where milliseconds gather rounding over many odd lines,
// long pauses and repetitions.
TEST(AccordsToMidi, ReportedDurationIsTheWholeMusics) {
  struct Case {
    double tick;
    int rep;
    bool trailingPause;
  };
  // Ticks 1, 3, 0.7 and 1000, with one to three repetitions, with and without a closing pause.
  const Case cases[] = {{1, 1, false}, {3, 2, true}, {0.7, 1, true}, {1000, 3, false}};
  for (const Case& c : cases) {
    AccordsDocument doc;
    // 3000 lines of durations 7 to 19 with two melodic voices and a drum; the sixth line and every
    // 97th after it are instead pauses of over 100000.
    for (int i = 0; i < 3000; ++i) {
      if (i % 97 == 5)
        addLine(doc, {}, 100000 + i);  // a pause of many beats
      else
        addLine(doc, {{-0.3, 40 + i % 30}, {0.6, 50 + i % 20}, {0, -38}}, 7 + i % 13);
    }
    if (c.trailingPause) addLine(doc, {}, 1234);
    tonvera::MIDIMultiTrack mt(1, true);
    testing::internal::CaptureStdout();
    const AccordsToMidiResult result =
        DaccordsToMidi(&mt, doc, {.tick_ms = c.tick, .repeats = c.rep, .line_numbers = true});
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, AccordsToMidiResult::Converted);
    // The console line must equal the multitrack's own duration, formatted by textnum::general.
    EXPECT_EQ(console, "Music duration in sec = " + textnum::general(tonvera::GetMultiTrackDurationSeconds(&mt)) + "\n")
        << c.tick;
  }
}

// The last clock of a MIDI file is 2^32 - 1. Music whose events all fall on or before it
// converts exactly; an event one clock later refuses the whole music. The tick offered then is the
// first of six digits at which no event falls past it: lines that send nothing (rests, percussion
// left out) count only by their length, and a closing pause by its note-on.
TEST(AccordsToMidi, MusicPastTheLastClockIsRefused) {
  constexpr int kThird = 1431655765;  // three of them end on the last clock
  constexpr int kHalf = 2147483647;   // at one beat a second, two of them end a clock before it
  struct Line {
    char kind;  // 'n' a note, 'p' a pause, 'r' a rest, 'd' a drum
    int duration;
    int tempo = 1000;
  };
  const auto note = [](int d, int tempo = 1000) { return Line{'n', d, tempo}; };
  const auto pause = [](int d, int tempo = 1000) { return Line{'p', d, tempo}; };
  const auto rest = [](int d, int tempo = 1000) { return Line{'r', d, tempo}; };
  const auto drum = [](int d, int tempo = 1000) { return Line{'d', d, tempo}; };
  struct Case {
    const char* name;
    std::vector<Line> lines;
    int rep;
    double chainSpeed;
    bool noPercussion;
    AccordsToMidiResult result;
    uint32_t lastTime;   // of the last event when converted
    const char* advice;  // the tick offered when refused, as shown; "none" when none fits
  };
  const auto Converted = AccordsToMidiResult::Converted;
  const auto TooLong = AccordsToMidiResult::TooLong;
  // lastTime is checked only for converted cases and advice only for refused ones; for example
  // 4295 passes of 1000000 end at 4295000000, past 4294967295, while 4294 passes end at
  // 4294000000.
  const Case cases[] = {
      {"notes end on the last clock",
       {note(kThird), note(kThird), note(kThird)},
       1,
       1.0,
       false,
       Converted,
       4294967295u,
       ""},
      {"a note ends one clock later",
       {note(kThird), note(kThird), note(kThird + 1)},
       1,
       1.0,
       false,
       TooLong,
       0,
       "1.00051"},
      {"repeated past it", {note(1000000)}, 4295, 1.0, false, TooLong, 0, "1.00051"},
      {"repeated up to it", {note(1000000)}, 4294, 1.0, false, Converted, 4294000000u, ""},
      {"a final pause ends past it",
       {note(kThird), note(kThird), pause(kThird + 1)},
       1,
       1.0,
       false,
       TooLong,
       0,
       "1.00051"},
      {"a final pause ends on it",
       {note(kThird), note(kThird), pause(kThird)},
       1,
       1.0,
       false,
       Converted,
       4294967295u,
       ""},
      {"a rest past it sends nothing",
       {note(kThird), note(kThird), note(kThird), rest(2000000000)},
       1,
       1.0,
       false,
       Converted,
       4294967295u,
       ""},
      {"one line beyond 32 bits", {note(1000)}, 1, 1e-7, false, TooLong, 0, "2.32829"},
      {"no tempo counts no ticks", {note(1000), note(1000)}, 1, 0.0, false, Converted, 0, ""},
      {"two long notes", {note(kHalf, 1), note(kHalf, 1)}, 1, 1.0, false, TooLong, 0, "666.667"},
      {"three long notes", {note(kHalf, 1), note(kHalf, 1), note(kHalf, 1)}, 1, 1.0, false, TooLong, 0, "none"},
      {"a trailing rest", {note(kHalf, 1), rest(kHalf, 1)}, 1, 1.0, false, TooLong, 0, "400.001"},
      {"two trailing rests", {note(kHalf, 1), rest(kHalf, 1), rest(kHalf, 1)}, 1, 1.0, false, TooLong, 0, "400.001"},
      {"drums left out", {note(kHalf, 1), drum(kHalf, 1), drum(kHalf, 1)}, 1, 1.0, true, TooLong, 0, "400.001"},
      {"drums sent", {note(kHalf, 1), drum(kHalf, 1), drum(kHalf, 1)}, 1, 1.0, false, TooLong, 0, "none"},
      {"a closing pause", {note(kHalf, 1), pause(kHalf, 1)}, 1, 1.0, false, TooLong, 0, "666.667"},
      {"a rest after the pause",
       {note(kHalf, 1), pause(kHalf, 1), rest(kHalf, 1)},
       1,
       1.0,
       false,
       TooLong,
       0,
       "400.001"},
      {"a rest ending each pass", {note(2000000000), rest(2000000000)}, 2, 1.0, false, TooLong, 0, "1.39763"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccordsDocument doc;
    doc.Chain_Speed = c.chainSpeed;
    for (const Line& l : c.lines) {
      std::vector<Voice> voices;
      // Notes and drums sit at pan 0.5, a rest is one silent voice, and a pause has no voices.
      if (l.kind == 'n') voices = {{0.5, 60}};
      if (l.kind == 'r') voices = {{0, 60, true}};
      if (l.kind == 'd') voices = {{0.5, -36}};
      addLine(doc, voices, l.duration, u"", 0, 100, l.tempo);
    }
    tonvera::MIDIMultiTrack mt(1, true);
    // Only repetitions and percussion are set; tick_ms keeps the options' default.
    const MidiConversionOptions options{.repeats = c.rep, .ignore_percussion = c.noPercussion};
    testing::internal::CaptureStdout();
    const AccordsToMidiResult result = DaccordsToMidi(&mt, doc, options);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, c.result);
    if (result == AccordsToMidiResult::TooLong) {
      // A refused conversion prints nothing, not even the duration line.
      EXPECT_EQ(console, "");
      // The conversion at another tick, its console line dropped.
      const auto resultAt = [&](double tick) {
        MidiConversionOptions at = options;
        at.tick_ms = tick;
        testing::internal::CaptureStdout();
        const AccordsToMidiResult r = DaccordsToMidi(&mt, doc, at);
        testing::internal::GetCapturedStdout();
        return r;
      };
      // smallestFittingTick returns 0 when no tick fits and otherwise the tick offered.
      const double tick = smallestFittingTick(doc, options);
      if (tick == 0.0) {
        EXPECT_STREQ(c.advice, "none");
        // Not even the longest tick, a clock a beat.
        EXPECT_EQ(resultAt(1000), AccordsToMidiResult::TooLong);
      } else {
        // The tick offered, as shown, converts; so does every longer one; the one shown before it
        // does not.
        const std::string shown = textnum::general(tick);
        EXPECT_EQ(shown, c.advice);
        const double value = std::stod(shown);
        // The offered tick and longer ones up to 5000 must all convert.
        for (double longer : {value, value * 1.5, 1000.0, 5000.0})
          EXPECT_EQ(resultAt(longer), AccordsToMidiResult::Converted) << longer;
        // One step down in the sixth significant digit: 1.00051 gives 1.00050 and 666.667 gives
        // 666.666, each of which must still be refused.
        const double before = value - std::pow(10.0, std::floor(std::log10(value)) - 5);
        EXPECT_EQ(resultAt(before), AccordsToMidiResult::TooLong) << before;
      }
      continue;
    }
    uint32_t last = 0;
    for (int t = 0; t < mt.num_tracks; ++t)
      for (int i = 0; i < mt.tracks[t]->num_events; ++i) last = std::max(last, mt.tracks[t]->GetEvent(i)->GetTime());
    // The latest event over all tracks must equal lastTime; with chain speed 0 every event sits at
    // clock 0.
    EXPECT_EQ(last, c.lastTime);
  }
}

// Music that even a tick of a whole beat cannot hold has no tick to offer.
TEST(AccordsToMidi, NoTickFitsMusicOfMoreThan2To32Beats) {
  AccordsDocument doc;
  addLine(doc, {{0, 60}}, 2000000000);
  const MidiConversionOptions options{.tick_ms = 1000, .repeats = 3000};
  // A line of 2000000000 repeated 3000 times yields 0, while 2000 repetitions of it still get a
  // tick.
  EXPECT_EQ(smallestFittingTick(doc, options), 0.0);
  EXPECT_EQ(textnum::general(smallestFittingTick(doc, {.tick_ms = 1000, .repeats = 2000})), "666.667");
}

// The pan 123 and the program 12345 are values a file may hold like any other: a channel that
// has no pan or program yet still sends them.
TEST(AccordsToMidi, PanAndProgramOfTheUnsetMarksAreSent) {
  AccordsDocument doc;
  addLine(doc, {{123, 60}, {123, -36}}, 500, u"", 12345);
  std::vector<std::string> e = convert(doc, Options{});
  // Pan 123 and program 12345 are held to 127 and sent, on melodic channel 0 and percussion
  // channel 9 alike.
  EXPECT_TRUE(has(e, "1@0 pan0 127"));
  EXPECT_TRUE(has(e, "1@0 prog0 127"));
  EXPECT_TRUE(has(e, "10@0 pan9 127"));
  EXPECT_TRUE(has(e, "1@0 on0 60 100"));
}
