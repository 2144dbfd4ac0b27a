#include <cstdint>
#include <cstring>

#include "console/console.h"
#include "console/state.h"

namespace {
// 24-bit linear congruential generator of the era's BASIC.
constexpr uint32_t start_state = 0x50000;
uint32_t generator_state = start_state;
constexpr uint32_t multiplier = 16598013u, increment = 12820163u, modulus_mask = 0xFFFFFFu;
}  // namespace

void randomize(double seed) {
  float single = static_cast<float>(seed);
  uint32_t bits;
  std::memcpy(&bits, &single, sizeof bits);
  // Mix the seed's upper bytes into the middle of the state, as RANDOMIZE does.
  uint32_t mixed = ((bits >> 16) ^ (bits & 0xFFFF)) & 0xFFFF;
  generator_state = (generator_state & 0xFF) | (mixed << 8);
}

float rnd() {
  generator_state = (generator_state * multiplier + increment) & modulus_mask;
  return static_cast<float>(generator_state) / 16777216.0f;
}

void reset_random() { generator_state = start_state; }
