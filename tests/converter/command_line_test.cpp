/*
 * Tests parseCommandLine together with the banner and usage texts. The parse helper puts the
 * program name in front of the given arguments, captures stdout and expects parsing to succeed, so
 * each test reads either the filled options or the console text. Many options are stored in arrays
 * indexed by input kind, and the input file's extension picks the slot a key fills.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "converter/converter_options.h"

namespace {

CommandLine parse(std::vector<const char*> args, std::string* console = nullptr) {
  args.insert(args.begin(), "chordmill");
  CommandLine cl;
  testing::internal::CaptureStdout();
  const bool parsed = parseCommandLine(static_cast<int>(args.size()), args.data(), cl);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(parsed);  // once the console is the test's again, so that a failure is shown
  if (console) *console = out;
  return cl;
}

}  // namespace

TEST(CommandLine, NoArgumentIsNoRun) {
  const char* argv[] = {"chordmill"};
  CommandLine cl;
  // With only the program name there is nothing to run, and parseCommandLine returns false.
  EXPECT_FALSE(parseCommandLine(1, argv, cl));
}

TEST(CommandLine, InputKindByExtension) {
  struct Case {
    const char* name;
    bool midi;
  } cases[] = {{"song.MID", true},      {"a.b.Mid", true}, {"mid", true},         {"song.midi", false},
               {"song.mid.txt", false}, {"gen", false},    {"x.daccords", false}, {"dir.mid/file", false}};
  for (const Case& c : cases) {
    CommandLine cl = parse({c.name});
    EXPECT_EQ(cl.options.input_kind, c.midi ? MidiInput : AccordsInput) << c.name;
    EXPECT_FALSE(cl.options.generate_music) << c.name;
  }
  // Only the upper-case GEN turns on music generation; lower-case gen above is read as an accords
  // file name.
  CommandLine gen = parse({"GEN"});
  EXPECT_TRUE(gen.options.generate_music);
  EXPECT_EQ(gen.options.input_kind, AccordsInput);
}

TEST(CommandLine, ValuesGoToTheSlotOfTheInputKind) {
  // Keys fill only the slot of the input's kind: a .mid input leaves the accords tick at 1.0 and
  // its pan precision at 2.
  CommandLine midi = parse({"song.mid", "-tick", "5", "-pan", "3", "-perc", "1"});
  EXPECT_DOUBLE_EQ(midi.options.tick_time_msec[AccordsInput], 1.0);
  EXPECT_DOUBLE_EQ(midi.options.tick_time_msec[MidiInput], 5.0);
  EXPECT_EQ(midi.options.panorame_precision[MidiInput], 3);
  EXPECT_EQ(midi.options.panorame_precision[AccordsInput], 2);
  EXPECT_EQ(midi.options.use_percussion[MidiInput], 1);
  CommandLine acc = parse({"t.daccords", "-pan", "0", "-perc", "0"});
  EXPECT_EQ(acc.options.panorame_precision[AccordsInput], 0);
  EXPECT_EQ(acc.options.use_percussion[AccordsInput], 0);
  EXPECT_EQ(acc.options.use_percussion[MidiInput], 0);
}

TEST(CommandLine, LimitsOfTheOptionTable) {
  struct Case {
    std::vector<const char*> args;
    double expected;
    double (*get)(const ConverterOptions&);
  };
  auto tick = [](const ConverterOptions& o) { return o.tick_time_msec[AccordsInput]; };
  auto rep = [](const ConverterOptions& o) { return double(o.repeat_upto_number[AccordsInput]); };
  auto pan = [](const ConverterOptions& o) { return double(o.panorame_precision[AccordsInput]); };
  auto clip = [](const ConverterOptions& o) { return o.clip_music_time[MidiInput]; };
  auto tlag = [](const ConverterOptions& o) { return o.accord_time_lag[MidiInput]; };
  auto seed = [](const ConverterOptions& o) { return double(o.random_seed); };
  // Examples: tick 0 or text reads the floor 0.01, 2.5ms reads its leading 2.5, repetitions are
  // capped at 1000000 and truncated, -1e30 saturates to INT_MIN, nan and text read 0, pan is held
  // to 0..17, negative clip and tlag read 0, a leading space is accepted, and the seed saturates
  // to the int range.
  const Case cases[] = {
      {{"t.x", "-tick", "0"}, 0.01, tick},
      {{"t.x", "-tick", "abc"}, 0.01, tick},
      {{"t.x", "-tick", "2.5ms"}, 2.5, tick},
      {{"t.x", "-rep", "5e6"}, 1000000, rep},
      {{"t.x", "-rep", "2.9"}, 2, rep},
      {{"t.x", "-rep", "-3"}, -3, rep},
      {{"t.x", "-rep", "-1e30"}, INT_MIN, rep},
      {{"t.x", "-rep", "nan"}, 0, rep},
      {{"t.x", "-rep", "x"}, 0, rep},
      {{"t.x", "-pan", "-2"}, 0, pan},
      {{"t.x", "-pan", "17"}, 17, pan},
      {{"t.x", "-pan", "18"}, 17, pan},
      {{"t.x", "-pan", "2147483647"}, 17, pan},
      {{"s.mid", "-clip", "-5"}, 0, clip},
      {{"s.mid", "-clip", "60"}, 60, clip},
      {{"s.mid", "-tlag", "-1"}, 0, tlag},
      {{"s.mid", "-tlag", " 0.5"}, 0.5, tlag},
      {{"GEN", "-seed", "99999999999"}, INT_MAX, seed},
      {{"GEN", "-seed", "-99999999999"}, INT_MIN, seed},
      {{"GEN", "-seed", "-5"}, -5, seed},
  };
  for (const Case& c : cases) {
    CommandLine cl = parse(c.args);
    EXPECT_DOUBLE_EQ(c.get(cl.options), c.expected) << c.args[1] << " " << c.args[2];
  }
}

TEST(CommandLine, LastKeyWithoutValueReadsZero) {
  CommandLine cl = parse({"song.mid", "-pause"});
  EXPECT_EQ(cl.options.use_start_pause[MidiInput], 0);
}

TEST(CommandLine, UnknownKeyWarnsAndSkipsItsValue) {
  std::string console;
  // An unknown key takes the next argument as its value: -x swallows -pause, so start pause reads
  // 1, and -Pan, unknown because keys are case sensitive, swallows 3, so pan precision stays 1.
  CommandLine cl = parse({"song.mid", "-x", "-pause", "-pan", "1", "-Pan", "3"}, &console);
  EXPECT_EQ(console,
            "\a\nWarning: ignore unknown key \"-x\"!\n"
            "\a\nWarning: ignore unknown key \"-Pan\"!\n");
  EXPECT_EQ(cl.options.use_start_pause[MidiInput], 1);
  EXPECT_EQ(cl.options.panorame_precision[MidiInput], 1);
}

TEST(CommandLine, UsageTextAndBanner) {
  EXPECT_EQ(converterBanner(), u"Ambitone Files Converter ver 1.21");
  std::u16string usage = usageText();
  size_t lines = 1;
  // Lines are counted as newlines plus one, so 32 lines means 31 newlines.
  for (char16_t c : usage) lines += c == u'\n';
  EXPECT_EQ(lines, 32u);
  EXPECT_EQ(usage.substr(0, 3), u"\n\nU");
  EXPECT_TRUE(usage.ends_with(u"\n\nExample: chordmill.exe INFILE.mid -clip 60 -pause 0"));
}
