#pragma once
// A linear congruential generator modulo 2^bits (bits 1..32) whose multiplier
// and increment follow from the width alone: multiplier = 5 mod 8 near pi/8 of
// the modulus, odd increment near (1/2 - sqrt(3)/6) of it.
#include <cstdint>

struct CongruentialGenerator {
  std::uint32_t state = 1;  // always below 2^bits
  std::uint32_t multiplier = 0;
  std::uint32_t increment = 0;
  std::uint32_t bits = 0;
  std::uint32_t mask = 0;
  std::uint32_t down8 = 0;   // bits - 8 when bits > 8
  std::uint32_t down16 = 0;  // bits - 16 when bits > 16
  std::uint32_t up8 = 0;     // 8 - bits when bits < 8
  std::uint32_t up16 = 0;    // 16 - bits when bits < 16
  std::uint32_t up32 = 0;    // 32 - bits when bits < 32

  // init(bits, no time seed): the generator starts at state 1.
  explicit CongruentialGenerator(std::int32_t bits);

  // Clamps the width (0 -> 1; above 32 as unsigned, so any negative -> 32)
  // and derives the unreduced multiplier and increment for it.
  static void deriveParameters(std::uint32_t& bits, std::uint32_t& multiplier, std::uint32_t& increment);

  // Sets the width and parameters; the state becomes the calendar time in
  // seconds (masked) when seedFromTime, else 1.
  void init(std::int32_t bits, bool seedFromTime);

  void seed(std::uint32_t value) { state = value & mask; }

  // state := (multiplier * state + increment) mod 2^bits; returns the new state.
  std::uint32_t step() {
    state = (multiplier * state + increment) & mask;
    return state;
  }

  // The state aligned to the top of 8, 16 or 32 bits.
  std::uint32_t output8() const { return bits > 8 ? state >> down8 : state << up8; }
  std::uint32_t output16() const { return bits > 16 ? state >> down16 : state << up16; }
  std::uint32_t output32() const { return state << up32; }
};

// XORs each byte with the 8-bit output of a generator of `bits` width, stepped
// once before each byte, starting from `seed` (or from `length` when
// seedFromLength). False, with nothing changed, for a null buffer, a negative
// length or a width outside 1..32. Applying it twice restores the buffer.
bool xorWithGenerator(void* buffer, std::int32_t length, std::int32_t seed, std::int32_t bits, bool seedFromLength);
