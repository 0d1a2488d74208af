#pragma once
// The keyboard's own accords: numbered interval sets of 1..6 voices above a zero
// note, pressed and released through the voice engine, and the accord chain.

#include <cstdint>

#include "base/fixed_array.h"

namespace keyboard {

class VoiceEngine;

inline constexpr int kMaxAccordVoices = 6;
inline constexpr int kTopInterval = 127;

enum KeyState { Idle = 0, PressRequested = 1, Sounding = 2, ReleaseRequested = 3 };

struct GeneratorState {
  int voices = 3;
  int accordNumber = 1;
  int zeroNote = 60;
  int maxInterval = 11;
  int keyState = Idle;
  int notes[kMaxAccordVoices] = {};
};

// The notes a press sounded, so the release sounds off exactly these.
struct PressSnapshot {
  int zeroNote = 0;
  int voices = 0;
  // Zero-filled and made with the snapshot, so that a press needs no memory: a press
  // that the dialog already shows (its push-like box checked) cannot fail.
  FixedArray<int> notes{kMaxAccordVoices, 1};
};

struct AccordChain {
  int voices = 0;
  int count = 0;
  FixedArray<int> numbers{0, 1};
};

// Voices limited to what the generator holds (1..6).
int limitVoices(int voices);

// Accord number `number` of `voices` voices into notes[0..voices-1]: notes[0] = 0,
// then the ascending intervals above it. Ordered by top interval, then the lower
// intervals lexicographically; numbers past the last accord with top interval 127
// give that last accord, numbers below 1 the first. Computed from the number
// directly, without stepping through its predecessors.
void generateAccord(int voices, std::int64_t number, int (&notes)[kMaxAccordVoices]);
void generateAccord(GeneratorState& state);

// n over k as the count of accords: 0 when n <= 0, k <= 0 or n < k; saturates at
// the largest 64-bit value.
std::int64_t binomial(std::int64_t n, std::int64_t k);

// Press (type 1) only from Idle, release (type 3) only from Sounding; anything
// else does nothing. Returns true when the request was carried out.
bool requestAccordKey(GeneratorState& state, PressSnapshot& snapshot, VoiceEngine& engine, int type);

}  // namespace keyboard
