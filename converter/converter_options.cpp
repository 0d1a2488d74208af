/*
 * Parses chordmill's command line. The first argument names the input and picks the option slot,
 * MIDI or accords, by its extension. Each later pair of key and value is looked up in the kKeys
 * table and stored through member pointers. The file also builds the banner and the usage message.
 */
#include "converter/converter_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "converter/console.h"
#include "converter/converter_messages.h"
#include "converter/text_numbers.h"
#include "platform/core/text_codec.h"

const char16_t kConverterCaption[] = u"Ambitone Files Converter";

namespace {

// How storeOption bounds a value. AboveZero turns anything not above 0 into 0. AtLeastTick raises
// anything below 0.01 to 0.01. PanDigits clamps to 0..17. Repeat caps the value at one million and
// truncates it.
enum class Limit { None, AboveZero, AtLeastTick, PanDigits, Repeat };

// A double carries at most 17 significant digits; more pan digits would only add zeros.
constexpr int32_t kMaxPanDigits = 17;

// Each entry sets exactly one of ints, reals and single. The ints and reals members are two-slot
// arrays indexed by input kind; single is a field shared by both kinds.
struct OptionKey {
  const char* key;
  int32_t (ConverterOptions::*ints)[2];
  double (ConverterOptions::*reals)[2];
  int32_t ConverterOptions::*single;
  Limit limit;
};

constexpr OptionKey kKeys[] = {
    {"-col", &ConverterOptions::collapse_midi_tracks, nullptr, nullptr, Limit::None},
    {"-colex", &ConverterOptions::collapse_and_expand_midi_tracks, nullptr, nullptr, Limit::None},
    {"-pause", &ConverterOptions::use_start_pause, nullptr, nullptr, Limit::None},
    {"-clip", nullptr, &ConverterOptions::clip_music_time, nullptr, Limit::AboveZero},
    {"-text", &ConverterOptions::midi_as_text, nullptr, nullptr, Limit::None},
    {"-pan", &ConverterOptions::panorame_precision, nullptr, nullptr, Limit::PanDigits},
    {"-perc", &ConverterOptions::use_percussion, nullptr, nullptr, Limit::None},
    {"-trans", &ConverterOptions::optimize_transposition, nullptr, nullptr, Limit::None},
    {"-tlag", nullptr, &ConverterOptions::accord_time_lag, nullptr, Limit::AboveZero},
    {"-tick", nullptr, &ConverterOptions::tick_time_msec, nullptr, Limit::AtLeastTick},
    {"-rep", &ConverterOptions::repeat_upto_number, nullptr, nullptr, Limit::Repeat},
    {"-anum", &ConverterOptions::add_accord_number, nullptr, nullptr, Limit::None},
    {"-acomm", &ConverterOptions::add_accord_comment, nullptr, nullptr, Limit::None},
    {"-head", &ConverterOptions::add_daccords_header, nullptr, nullptr, Limit::None},
    {"-ncol", nullptr, nullptr, &ConverterOptions::notes_color, Limit::None},
    {"-m", nullptr, nullptr, &ConverterOptions::M, Limit::None},
    {"-n", nullptr, nullptr, &ConverterOptions::N, Limit::None},
    {"-k", nullptr, nullptr, &ConverterOptions::K, Limit::None},
    {"-seed", nullptr, nullptr, &ConverterOptions::random_seed, Limit::None},
};

void storeOption(ConverterOptions& o, const OptionKey& k, const char* value) {
  // The slot is the input kind, which parseCommandLine sets before any option is parsed. So "-tick
  // 5" after a .mid input fills tick_time_msec[0].
  const int slot = o.input_kind;
  const int32_t integer = textnum::atoiSaturating(value);
  const double real = textnum::atofClassic(value);
  if (k.single) {
    o.*k.single = integer;
  } else if (k.reals) {
    double v = real;
    // A NaN value fails v > 0.0 and so becomes the bound as well. For example, "-tick 0.001" is
    // stored as 0.01.
    if (k.limit == Limit::AboveZero) v = v > 0.0 ? v : 0.0;
    if (k.limit == Limit::AtLeastTick) v = v > 0.01 ? v : 0.01;
    (o.*k.reals)[slot] = v;
  } else if (k.limit == Limit::Repeat) {
    // Read as a real: at most one million, truncated toward zero.
    (o.*k.ints)[slot] = textnum::truncSaturating(std::isnan(real) ? 0.0 : std::min(real, 1000000.0));
  } else if (k.limit == Limit::PanDigits) {
    (o.*k.ints)[slot] = std::clamp(integer, 0, kMaxPanDigits);
  } else {
    (o.*k.ints)[slot] = integer;
  }
}

}  // namespace

// Compares the text after the last dot, or the whole name when there is no dot,
// case-insensitively. "song.MID" and plain "mid" count as MIDI names; "a.midi" and "mid.x" do not.
bool isMidiFileName(const std::string& name) {
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? name : name.substr(dot + 1);
  if (ext.size() != 3) return false;
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "mid";
}

// The input name and kind are filled before the options because storeOption writes into the slot
// of that kind. "GEN" turns on generate_music, and since "gen" is not "mid" its options go to the
// accords slots.
bool parseCommandLine(int argc, const char* const* argv, CommandLine& commandLine) {
  if (argc < 2) return false;
  ConverterOptions& o = commandLine.options;
  commandLine.inputNarrow = argv[1];
  commandLine.inputFileName = platform::decodeUtf8(commandLine.inputNarrow);
  o.input_kind = isMidiFileName(commandLine.inputNarrow) ? MidiInput : AccordsInput;
  if (commandLine.inputNarrow == "GEN") o.generate_music = true;
  // Arguments are taken in pairs from index 2. A key given as the last argument is stored with an
  // empty value text.
  for (int i = 2; i < argc; i += 2) {
    const char* key = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    const OptionKey* found = nullptr;
    for (const OptionKey& k : kKeys)
      if (std::strcmp(k.key, key) == 0) found = &k;
    if (found) {
      storeOption(o, *found, value);
    } else {
      // An unknown key rings the bell and is reported, and the argument after it is still skipped
      // as its value.
      consoleNarrow("\a\n");
      consoleNarrow(std::string("Warning: ignore unknown key \"") + key + "\"!\n");
    }
  }
  return true;
}

std::u16string converterBanner() { return std::u16string(kConverterCaption) + u" ver " + u"1.21"; }

std::u16string usageText() {
  static const char16_t* const kLines[] = {
      u"",
      u"",
      u"Usage for midi input:  chordmill.exe  INFILE.mid",
      u"",
      u"Usage for daccords input:  chordmill.exe  INFILE[.daccords]",
      u"",
      u"Usage for music generator output:  chordmill.exe  GEN",
      u"",
      u"optional parameters, their defaults for ([midi];[daccords]) and range min/max:",
      u"",
      u"-col    (0;  )  collapse_midi_tracks 0/1",
      u"-colex  (0;  )  collapse_and_expand_midi_tracks 0/1",
      u"-pause  (1; 1)  use_start_pause of music 0/1",
      u"-clip   (0.; )  clip_music_time seconds  0.=infinite/max double",
      u"-text   (0;  )  save midi_as_text  0/1",
      u"-pan    (2; 2)  panorame_precision digits  0/3",
      u"-perc   (0; 1)  use_percussion instruments  0/1",
      u"-trans  (1;  )  optimize_transposition  0/1",
      u"-tlag   (1.; )  accord_time_lag  0./100.",
      u"-tick   ( ;1.)  tick_time_msec midi tick  0.01/1000.",
      u"-rep    ( ; 1)  repeat_upto_number loop music  1/1e6",
      u"-anum   (1; 1)  add_accord_number text  0/1",
      u"-acomm  (1; 1)  add_accord_comment text  0/2",
      u"-head   ( ; 0)  add_daccords_header text as seq.specific  0/1",
      u"",
      u"-ncol (0) notes color for music GEN:  0/1",
      u"-m    (5) M for music GEN:  M <= 10",
      u"-n    (4) N for music GEN:  N <= M",
      u"-k    (2) K for music GEN:  2 <= K < N",
      u"-seed (0) random seed for music GEN:  -+2^31",
      u"",
      u"Example: chordmill.exe INFILE.mid -clip 60 -pause 0",
  };
  std::u16string text;
  // A line feed goes between neighbouring lines and none after the last, so the two leading empty
  // entries give two blank lines.
  for (size_t i = 0; i < sizeof kLines / sizeof kLines[0]; ++i) {
    if (i) text.push_back(u'\n');
    text += kLines[i];
  }
  return text;
}

void showUsage(const std::u16string& banner) { composeMessage(banner.c_str(), usageText().c_str()); }
