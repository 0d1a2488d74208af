/*
 * Parses the keyboard's data-file text into its tables. loadDataFiles loads each file by name and
 * hands non-empty text to readNumbers for the weights and thresholds, or to readChain for the
 * chain. It reports in a bit mask which files were read, and a skipped file leaves its table
 * untouched.
 */
#include "keyboard/data_files.h"

#include <vector>

#include "base/dual_string.h"
#include "base/file_access.h"

namespace keyboard {

void readNumbers(const std::u16string& text, std::int32_t* values, int count) {
  DualString rest(text);
  for (int i = 0; i < count; ++i) {
    std::int32_t value = 0;
    rest >> value;
    values[i] = value;
  }
}

void readChain(const std::u16string& text, AccordChain& chain) {
  DualString rest(text);
  std::int32_t voices = 0;
  rest >> voices;
  std::vector<int> numbers;
  for (;;) {
    std::int32_t value = 0;
    rest >> value;
    // The first 0 ends the chain, so "3 5 7 0 9" gives 3 voices and the numbers 5 and 7.
    if (value == 0) break;
    numbers.push_back(value);
  }
  chain.voices = limitVoices(voices);
  chain.count = static_cast<int>(numbers.size());
  chain.numbers.resize(chain.count);
  chain.numbers.assignFrom(numbers.data(), chain.count);
}

namespace {

// The file as UTF-16 text; empty when it is missing or empty.
std::u16string loadText(const char16_t* name) { return loadDataFileText(DualString(name)); }

}  // namespace

int loadDataFiles(KeyboardTables& tables, AccordChain& chain, const char16_t* weightsFile,
                  const char16_t* thresholdsFile, const char16_t* chainFile) {
  int read = 0;
  std::u16string text = loadText(weightsFile);
  if (!text.empty()) {
    readNumbers(text, tables.weights, kWeightCount);
    read |= 1;
  }
  text = loadText(thresholdsFile);
  if (!text.empty()) {
    // Thresholds are read as 32-bit values into a local array and then copied into the int table.
    std::int32_t values[kThresholdCount];
    readNumbers(text, values, kThresholdCount);
    for (int i = 0; i < kThresholdCount; ++i) tables.thresholds[i] = values[i];
    read |= 2;
  }
  text = loadText(chainFile);
  if (!text.empty()) {
    readChain(text, chain);
    read |= 4;
  }
  return read;
}

}  // namespace keyboard
