#include "keyboard/accord_generator.h"

#include <cstdint>
#include <limits>

#include "keyboard/voice_engine.h"

namespace keyboard {

namespace {

// Exact n over k for the small arguments of the generator (n <= 127, k <= 5).
std::int64_t choose(int n, int k) {
  if (k < 0 || n < k) return 0;
  std::int64_t result = 1;
  for (int i = 0; i < k; ++i) result = result * (n - i) / (i + 1);
  return result;
}

bool isMidiNote(std::int64_t note) { return note >= 0 && note <= 127; }

}  // namespace

int limitVoices(int voices) {
  if (voices < 1) return 1;
  if (voices > kMaxAccordVoices) return kMaxAccordVoices;
  return voices;
}

void generateAccord(int voices, std::int64_t number, int (&notes)[kMaxAccordVoices]) {
  for (int& n : notes) n = 0;
  const int v = limitVoices(voices);
  if (v < 2) return;
  const int k = v - 1;  // intervals above the zero note
  const int lower = v - 2;
  if (number < 1) number = 1;

  if (number > choose(kTopInterval, k)) {
    // The last accord: top 127 and the highest lower intervals below it.
    for (int i = 1; i < v; ++i) notes[i] = kTopInterval - k + i;
    return;
  }
  // The accords with top interval at most t are the first C(t, k).
  int top = k;
  while (choose(top, k) < number) ++top;
  std::int64_t rank = number - 1 - choose(top - 1, k);
  // The lower intervals: combination number `rank` (lexicographic) of 1..top-1.
  int candidate = 1;
  for (int j = 0; j < lower; ++j) {
    for (;;) {
      std::int64_t following = choose(top - 1 - candidate, lower - j - 1);
      if (rank < following) break;
      rank -= following;
      ++candidate;
    }
    notes[j + 1] = candidate++;
  }
  notes[v - 1] = top;
}

void generateAccord(GeneratorState& state) { generateAccord(state.voices, state.accordNumber, state.notes); }

std::int64_t binomial(std::int64_t n, std::int64_t k) {
  if (n <= 0 || k <= 0 || n < k) return 0;
  const std::int64_t m = k < n - k ? k : n - k;
  constexpr double kLimit = 9223372036854775807.0;
  double result = 1.0;
  // Each partial product is itself n-m+i over i, an integer, so small results are exact.
  for (std::int64_t i = 1; i <= m; ++i) {
    result = result * static_cast<double>(n - m + i) / static_cast<double>(i);
    if (result >= kLimit) return std::numeric_limits<std::int64_t>::max();
  }
  result += 0.5;
  if (result >= kLimit) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(result);
}

namespace {

void runAccordKey(GeneratorState& state, PressSnapshot& snapshot, VoiceEngine& engine) {
  if (state.keyState == PressRequested) {
    generateAccord(state);
    snapshot.zeroNote = state.zeroNote;
    snapshot.voices = limitVoices(state.voices);
    snapshot.notes.assignFrom(state.notes, snapshot.voices);
    for (int i = 0; i < snapshot.voices; ++i) {
      std::int64_t note = static_cast<std::int64_t>(state.zeroNote) + state.notes[i];
      if (isMidiNote(note)) engine.noteOn(static_cast<int>(note));
    }
    state.keyState = Sounding;
  } else if (state.keyState == ReleaseRequested) {
    for (int i = 0; i < snapshot.voices && i < snapshot.notes.count; ++i) {
      std::int64_t note = static_cast<std::int64_t>(snapshot.zeroNote) + snapshot.notes.data[i];
      if (isMidiNote(note)) engine.noteOff(static_cast<int>(note));
    }
    state.keyState = Idle;
  }
}

}  // namespace

bool requestAccordKey(GeneratorState& state, PressSnapshot& snapshot, VoiceEngine& engine, int type) {
  bool take = (type == PressRequested && state.keyState == Idle) ||
              (type == ReleaseRequested && state.keyState == Sounding);
  if (!take) return false;
  state.keyState = type;
  runAccordKey(state, snapshot, engine);
  return true;
}

}  // namespace keyboard
