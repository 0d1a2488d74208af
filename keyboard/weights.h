#pragma once
// The keyboard's interval weights: 13 entries (intervals 0..12) of the shared
// weight table, with built-in defaults that "drfile.txt" may replace at start.
#include <cstdint>

namespace keyboard {

inline constexpr int kWeightCount = 13;

inline constexpr std::int32_t kDefaultWeights[kWeightCount] = {0, 22, 16, 10, 6, 4, 18, 2, 8, 12, 14, 20, 0};

// Puts 13 weights into the shared table (start-up only, before any thread
// runs). The defaults are installed during static initialisation.
void installWeights(const std::int32_t (&weights)[kWeightCount]);

}  // namespace keyboard
