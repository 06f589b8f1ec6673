// A small, fast generator of 64-bit values (splitmix64): the computer's
// levels and the tools that play them draw from it, so a seed replays.
#pragma once

#include <cstdint>

namespace rules {

inline uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace rules
