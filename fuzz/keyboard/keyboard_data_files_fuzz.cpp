// The readers of the keyboard's data files on arbitrary text, taken both as
// narrow text and as UTF-16 units; then the voice engine places a few
// generated accords and played keys with the weights and thresholds read, so
// any sums over them are run too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <cstdio>

#include "base/dual_string.h"
#include "keyboard/accord_generator.h"
#include "keyboard/data_files.h"
#include "keyboard/voice_engine.h"
#include "keyboard/weights.h"

namespace {

void discard(void*, std::uint32_t) {}

// Every voice freed again after its release, at one of the three places.
void checkSilent(const keyboard::VoiceEngine& engine) {
  keyboard::VoiceSlot slots[keyboard::kVoiceCount];
  int sounding = -1;
  engine.voices(slots, sounding);
  if (sounding != 0) __builtin_trap();
  for (const keyboard::VoiceSlot& slot : slots) {
    if (slot.active != 0) __builtin_trap();
    if (slot.angle != -90 && slot.angle != 0 && slot.angle != 90) __builtin_trap();
  }
}

void playWith(const std::int32_t (&weights)[keyboard::kWeightCount], const int (&thresholds)[keyboard::kThresholdCount],
              const keyboard::AccordChain& chain) {
  keyboard::installWeights(weights);
  for (int points = keyboard::kOnePoint; points <= keyboard::kThreePoints; ++points) {
    for (int analysis : {keyboard::Maximum, keyboard::Average}) {
      keyboard::VoiceEngine engine;
      engine.swapOutput({discard, nullptr});
      engine.setThresholds(thresholds);
      engine.setPanoramaPoints(points);
      engine.setAnalysisMode(analysis);
      engine.setSortMode(points - 1);
      engine.setAutoRePress(analysis == keyboard::Average);

      // The first accords of the chain, then three-voice accords whose
      // intervals reach every weight.
      keyboard::GeneratorState state;
      keyboard::PressSnapshot snapshot;
      const int fromChain = chain.count < 4 ? chain.count : 4;
      for (int i = 0; i < fromChain + 12; ++i) {
        state.voices = i < fromChain ? chain.voices : 3;
        state.accordNumber = i < fromChain ? chain.numbers.data[i] : 1 + 6 * (i - fromChain);
        keyboard::requestAccordKey(state, snapshot, engine, keyboard::PressRequested);
        keyboard::requestAccordKey(state, snapshot, engine, keyboard::ReleaseRequested);
        checkSilent(engine);
      }
      for (int key : {60, 61, 63}) engine.handleInput(0x90u | static_cast<std::uint32_t>(key) << 8 | 0x7Fu << 16);
      for (int key : {63, 60, 61}) engine.handleInput(0x90u | static_cast<std::uint32_t>(key) << 8);
      checkSilent(engine);
    }
  }
  keyboard::installWeights(keyboard::kDefaultWeights);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::u16string narrow = toWide(bytes);
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) units += static_cast<char16_t>(data[i] | data[i + 1] << 8);

  for (const std::u16string* text : {&narrow, &units}) {
    std::int32_t values[keyboard::kWeightCount];
    keyboard::readNumbers(*text, values, keyboard::kWeightCount);
    std::int32_t thresholdValues[keyboard::kThresholdCount];
    keyboard::readNumbers(*text, thresholdValues, keyboard::kThresholdCount);
    int thresholds[keyboard::kThresholdCount];
    for (int i = 0; i < keyboard::kThresholdCount; ++i) thresholds[i] = thresholdValues[i];
    keyboard::AccordChain chain;
    keyboard::readChain(*text, chain);
    if (chain.count != chain.numbers.count || chain.voices < 1 || chain.voices > keyboard::kMaxAccordVoices)
      __builtin_trap();
    for (int i = 0; i < chain.count; ++i)
      if (chain.numbers.data[i] == 0) __builtin_trap();
    playWith(values, thresholds, chain);
  }
  return 0;
}
