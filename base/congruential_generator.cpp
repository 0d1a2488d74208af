/*
 * Builds a linear congruential generator modulo 2^width from the width alone and uses it as a byte
 * keystream. init clamps the width through deriveParameters, masks both parameters, precomputes
 * the alignment shifts and sets the start state. xorWithGenerator seeds a fresh generator and
 * steps it once before each byte.
 */
#include "base/congruential_generator.h"

#include <cmath>
#include <ctime>

namespace {

std::uint32_t clampWidth(std::uint32_t bits) {
  if (bits == 0) return 1;
  if (bits > 32) return 32;
  return bits;
}

}  // namespace

CongruentialGenerator::CongruentialGenerator(std::int32_t width) { init(width, false); }

void CongruentialGenerator::deriveParameters(std::uint32_t& width, std::uint32_t& mult, std::uint32_t& inc) {
  width = clampWidth(width);
  // h is half the modulus. For width 8, h = 128, so mult = 8*round(0.7854*128/8)+5 = 8*13+5 = 109
  // and inc = 2*round(0.2113*128)+1 = 2*27+1 = 55.
  const double h = std::ldexp(1.0, static_cast<int>(width) - 1);
  const double quarterPi = std::atan(1.0);
  // x + 1/2 cut toward zero; x is never negative.
  const auto roundHalfUp = [](double x) { return static_cast<std::uint64_t>(x + 0.5); };
  mult = static_cast<std::uint32_t>(8 * roundHalfUp(quarterPi * h / 8) + 5);
  inc = static_cast<std::uint32_t>(2 * roundHalfUp((0.5 - std::sqrt(3.0) / 6) * h) + 1);
}

void CongruentialGenerator::init(std::int32_t width, bool seedFromTime) {
  std::uint32_t w = static_cast<std::uint32_t>(width);
  deriveParameters(w, multiplier, increment);
  bits = w;
  // Width 32 is handled apart because shifting 1u by 32 bits is undefined.
  mask = w == 32 ? 0xFFFFFFFFu : (1u << w) - 1;
  multiplier &= mask;
  increment &= mask;
  down8 = bits > 8 ? bits - 8 : 0;
  down16 = bits > 16 ? bits - 16 : 0;
  up8 = bits < 8 ? 8 - bits : 0;
  up16 = bits < 16 ? 16 - bits : 0;
  up32 = bits < 32 ? 32 - bits : 0;
  state = seedFromTime ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr))) & mask : 1;
}

bool xorWithGenerator(void* buffer, std::int32_t length, std::int32_t seed, std::int32_t bits, bool seedFromLength) {
  if (buffer == nullptr || length < 0 || bits < 1 || bits > 32) return false;
  CongruentialGenerator g(bits);
  if (length == 0) return true;
  // The seed is masked to the width, so only its low bits matter.
  g.seed(static_cast<std::uint32_t>(seedFromLength ? length : seed));
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (std::int32_t i = 0; i < length; ++i) {
    g.step();
    bytes[i] = static_cast<unsigned char>(bytes[i] ^ g.output8());
  }
  return true;
}
