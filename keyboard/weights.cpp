/*
 * Installs the keyboard's 13 interval weights (intervals 0 to 12) into the shared DissonanceTable
 * through its assign call.
 */
#include "keyboard/weights.h"

#include "base/dissonance.h"

namespace keyboard {

void installWeights(const std::int32_t (&weights)[kWeightCount]) { DissonanceTable.assign(weights, kWeightCount); }

}  // namespace keyboard
