#pragma once
// The keyboard's data files, read once at start from the current directory:
// "drfile.txt" (13 interval weights), "maxdrfile.txt" (7 thresholds) and
// "accordsfile.txt" (the accord chain: its voices, then accord numbers up to
// the first 0). UTF-16LE after a byte-order mark, otherwise narrow text (after
// a UTF-8 byte-order mark, if one is there).
#include <cstdint>
#include <string>

#include "keyboard/accord_generator.h"
#include "keyboard/voice_engine.h"
#include "keyboard/weights.h"

namespace keyboard {

struct KeyboardTables {
  std::int32_t weights[kWeightCount];
  int thresholds[kThresholdCount];
};

// The first `count` numbers of the text into values; a missing or unreadable
// number reads as 0, and so does every number after it.
void readNumbers(const std::u16string& text, std::int32_t* values, int count);

// The chain's voices (limited to 1..6), then its numbers up to the first 0 or
// the first unreadable number.
void readChain(const std::u16string& text, AccordChain& chain);

// Reads the three files by name; a file that is missing or empty leaves what
// its table held. Returns which files were read (bit 0 weights, 1 thresholds, 2 chain).
int loadDataFiles(KeyboardTables& tables, AccordChain& chain, const char16_t* weightsFile = u"drfile.txt",
                  const char16_t* thresholdsFile = u"maxdrfile.txt", const char16_t* chainFile = u"accordsfile.txt");

}  // namespace keyboard
