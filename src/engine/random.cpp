/*
 * Draws the engine's random numbers from a four-word state that reseed() fills or set_state()
 * restores. range() hands out queued values first, and these leave the generator's state
 * untouched.
 */
#include "engine/engine.h"

#include <algorithm>

namespace eng {

void Random::reseed(uint64_t seed) {
  // splitmix64 to fill xoshiro256** state.
  uint64_t z = seed;
  for (auto& s : s_) {
    z += 0x9e3779b97f4a7c15ULL;
    uint64_t x = z;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    s = x ^ (x >> 31);
  }
}

bool Random::set_state(const State& st) {
  if ((st[0] | st[1] | st[2] | st[3]) == 0) return false;
  for (size_t i = 0; i < 4; ++i) s_[i] = st[i];
  return true;
}

uint64_t Random::next() {
  auto rotl = [](uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  uint64_t result = rotl(s_[1] * 5, 7) * 9;
  uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

int Random::range(int lo, int hi) {
  if (!queued_.empty()) {
    int v = queued_.front();
    queued_.pop_front();
    return std::clamp(v, lo, hi);
  }
  if (hi <= lo) return lo;
  // Rejection sampling keeps every value equally likely on every platform.
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
  // The largest multiple of `span` that fits: for a span of 6 it is UINT64_MAX - 3. Draws from
  // there up are repeated, because the remainder would otherwise favour the low values.
  uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  uint64_t r;
  do r = next();
  while (r >= limit);
  return static_cast<int>(lo + static_cast<int64_t>(r % span));
}

}  // namespace eng
