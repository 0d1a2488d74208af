/*
 * Builds a daccords document of up to 300 one-note lines and writes it under a name made from the
 * options. generateMusicDocument clamps M, N and K. It seeds a congruential generator from the
 * seed. It gives the first N lines the table's opening notes in order. For each later line it
 * draws up to 1000 notes until windowAccepted approves the N notes that end at it. generateMusic
 * runs the generation, reports a rejected parameter set or an abandoned draw, and writes the file
 * only when the document holds no error bits.
 */
#include "converter/music_generator.h"

#include <algorithm>
#include <vector>

#include "base/congruential_generator.h"
#include "converter/console.h"
#include "converter/converter_messages.h"
#include "converter/text_numbers.h"

namespace {

constexpr int32_t kLines = 300;
constexpr int32_t kDrawsPerLine = 1000;
constexpr int32_t kMaxM = 10;
constexpr int32_t kNotesA[10] = {1, 3, 6, 8, 10, 13, 15, 18, 20, 22};  // the black keys
constexpr int32_t kNotesB[10] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16};    // a major scale

// Exactly one note value repeats among the window's notes, and it occurs exactly k times.
bool windowAccepted(const int32_t* notes, int32_t n, int32_t k) {
  // Worked example: {3, 8, 3, 10, 3} with k = 3 sorts to {3, 3, 3, 8, 10}. The first equal pair
  // starts the run at 2 and the second raises it to 3, so the window is accepted. {3, 3, 8, 8}
  // fails because the second pair has another value.
  int32_t sorted[kMaxM];
  // The clamp keeps the copy inside the ten-slot buffer. With n of 0 or 1 no pair is found, so
  // only k = 0 would accept.
  n = std::clamp(n, 0, kMaxM);
  // Insertion sort: at most ten notes.
  for (int32_t i = 0; i < n; ++i) {
    int32_t j = i;
    for (; j > 0 && sorted[j - 1] > notes[i]; --j) sorted[j] = sorted[j - 1];
    sorted[j] = notes[i];
  }
  int32_t runCount = 0;
  int32_t runValue = 0;
  for (int32_t i = 1; i < n; ++i) {
    if (sorted[i] != sorted[i - 1]) continue;
    // After sorting, equal values sit side by side, so one run per value is all the loop can meet.
    if (runCount == 0) {
      runValue = sorted[i];
      runCount = 2;
    } else {
      if (sorted[i] != runValue) return false;
      if (++runCount > k) return false;
    }
  }
  return runCount == k;
}

}  // namespace

bool generateMusicDocument(ConverterOptions& o, AccordsDocument& document, bool& gaveUp) {
  gaveUp = false;
  // M at most 10 keeps every drawn index inside a ten-entry table. N at most M and K below N make
  // a window of N able to hold K equal notes, e.g. M 12, N 8, K 9 becomes 10, 8, 7.
  o.M = std::min(o.M, kMaxM);
  o.N = std::min(o.N, o.M);
  o.K = std::min(o.K, o.N - 1);
  // A repeated note needs K of at least 2, so N must be at least 3 after clamping.
  if (o.K <= 1) return false;

  document.Commentary = u"Music GEN";
  document.Transposition = 50;
  document.Chain_Speed = 1.0;
  document.Dont_Change_GM_Instrument = 1;
  document.Instrument_Number = 1;
  document.error_bits = 0;

  CongruentialGenerator generator(32);
  generator.state = static_cast<uint32_t>(o.random_seed) & generator.mask;
  const int32_t* table = o.notes_color == 0 ? kNotesA : kNotesB;

  std::vector<int32_t> notes;
  notes.reserve(kLines);
  AccordLine line = makeEmptyAccordLine();
  line.instrument = 1;
  line.duration = 333;
  line.tempo_bps = 1000;
  line.voice_count = 1;
  line.volume = 100;
  for (int32_t i = 0; i < kLines; ++i) {
    int32_t note;
    // The first N lines take distinct table notes, so the first window checked, at i = N, differs
    // from them only in its newest draw.
    if (i < o.N) {
      note = table[i];
      notes.push_back(note);
    } else {
      // A slot for line i so that the window pointer covers it; each draw overwrites it.
      notes.push_back(0);
      bool accepted = false;
      for (int32_t draw = 0; draw < kDrawsPerLine && !accepted; ++draw) {
        generator.step();
        // Scales the state as a fraction of 2^32 onto 0..M-1, e.g. state 2147483648 with M = 10
        // gives index 5.
        uint64_t index = (static_cast<uint64_t>(generator.state) * static_cast<uint32_t>(o.M)) >> 32;
        notes[i] = table[index];
        accepted = windowAccepted(notes.data() + i - o.N + 1, o.N, o.K);
      }
      note = notes[i];
      // The last rejected draw stays as the line's note and is still appended before the loop
      // stops.
      if (!accepted) gaveUp = true;
    }
    AccordVoice voice{.pan = 0.0, .note = note};
    if (!document.appendLine(line, &voice)) break;  // the document says so in error_bits
    if (gaveUp) break;
  }
  return true;
}

// E.g. colour 1, M 10, N 8, K 3, seed 7 gives "col1m10n8k3seed7.daccords".
std::u16string generatedMusicFileName(const ConverterOptions& o) {
  std::u16string name = u"col";
  textnum::appendInt(name, o.notes_color);
  name += u"m";
  textnum::appendInt(name, o.M);
  name += u"n";
  textnum::appendInt(name, o.N);
  name += u"k";
  textnum::appendInt(name, o.K);
  name += u"seed";
  textnum::appendInt(name, o.random_seed);
  name += u".daccords";
  return name;
}

void generateMusic(ConverterOptions& o) {
  AccordsDocument document;
  bool gaveUp = false;
  if (!generateMusicDocument(o, document, gaveUp)) {
    // The values shown are the clamped ones, since generateMusicDocument changed the options.
    composeMessage("Error in M, N, K =", o.M, o.N, o.K);
    return;
  }
  // The lines made before giving up are still written.
  if (gaveUp) composeMessage("Error in music GEN, infinite loop!");
  const std::u16string name = generatedMusicFileName(o);
  // A document that could not be held whole is not written.
  if (document.error_bits != 0 || !writeAccordsDocument(document, name, 0, true, 0)) {
    composeMessage(u"Error writing daccords file", name);
    return;
  }
  consoleWide(u"OK writing file  " + name + u"\n");
  std::string count = "Number of accords is ";
  textnum::appendInt(count, document.line_count);
  consoleNarrow(count + "\n");
}
