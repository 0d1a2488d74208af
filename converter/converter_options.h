#pragma once
// chordmill's command line: the options of the three jobs, the input kind, the banner and the
// usage text.
#include <cstdint>
#include <string>

enum InputKind : int32_t { MidiInput = 0, AccordsInput = 1 };

// Most options have two slots: [MidiInput] for a MIDI input, [AccordsInput] for an accords
// input. Parsing stores a value only in the slot of the current input kind.
struct ConverterOptions {
  int32_t collapse_midi_tracks[2] = {0, 0};
  int32_t collapse_and_expand_midi_tracks[2] = {0, 0};
  int32_t use_start_pause[2] = {1, 1};
  double clip_music_time[2] = {0.0, 0.0};
  int32_t midi_as_text[2] = {0, 0};
  int32_t panorame_precision[2] = {2, 2};
  int32_t use_percussion[2] = {0, 1};
  int32_t optimize_transposition[2] = {1, 0};
  double accord_time_lag[2] = {1.0, 0.0};
  double tick_time_msec[2] = {0.0, 1.0};
  int32_t repeat_upto_number[2] = {0, 1};
  int32_t add_accord_number[2] = {1, 1};
  int32_t add_accord_comment[2] = {1, 1};
  int32_t add_daccords_header[2] = {0, 0};
  int32_t notes_color = 0;
  int32_t M = 5;
  int32_t N = 4;
  int32_t K = 2;
  int32_t random_seed = 0;

  InputKind input_kind = MidiInput;
  bool generate_music = false;
};

// What the command line gives: the options and the input name (its narrow text as given, its
// UTF-16 text converted from it).
struct CommandLine {
  ConverterOptions options;
  std::string inputNarrow;
  std::u16string inputFileName;
};

// False when there is no first argument. Unknown keys are reported on the console as they are
// met; the argument after such a key is skipped as its value.
bool parseCommandLine(int argc, const char* const* argv, CommandLine& commandLine);

// True when the text after the last '.' (the whole name without one) is "mid" in any case.
bool isMidiFileName(const std::string& name);

// "Ambitone Files Converter ver 1.21"
extern const char16_t kConverterCaption[];
std::u16string converterBanner();
// The 32 lines of the usage message joined by line feeds.
std::u16string usageText();
// Shows the banner, a blank and the usage text in one message.
void showUsage(const std::u16string& banner);
