// Dice anyone can verify. The server commits to a secret seed by its hash
// before the first roll; each roll is a keyed hash (BLAKE2b, keyed by the
// seed) of the clients' seeds, the roll's index and the rolling seat's fresh
// value, mapped to 1..6 by rejection. Once the seed is revealed anyone can
// recompute every roll; before, nobody can, and the seat's fresh value makes
// the server unable to know a roll before it is asked for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dice {

using Seed = std::array<uint8_t, 32>;
using Digest = std::array<uint8_t, 32>;

// 32 bytes from the system's secure random source.
Seed fresh_seed();
// Lower-case hex, and back (nullopt unless exactly 64 hex digits).
std::string to_hex(const uint8_t* data, size_t size);
template <size_t N>
std::string to_hex(const std::array<uint8_t, N>& a) { return to_hex(a.data(), N); }
std::optional<Seed> seed_from_hex(std::string_view hex);

// The commitment: BLAKE2b-256 of the seed.
Digest commitment(const Seed& seed);
// BLAKE2b-256 over every seat's seed in seat order, each as one length byte
// and its bytes (a computer seat's seed is empty).
Digest seeds_digest(const std::vector<std::string>& client_seeds);
// Roll `index` (0 for a match's first) with the rolling seat's value.
int derive_roll(const Seed& seed, const Digest& seeds, uint32_t index, std::string_view nonce);

// A finished match checked from what its events said: the revealed seed
// against the commitment, the seats' seeds against the digest, and every
// roll. `ok` false names the first fault.
struct Roll {
  uint32_t index = 0;
  std::string nonce;
  int value = 0;
};
struct Verdict {
  bool ok = false;
  int bad_roll = -1;  // the index of the first roll that differs, -1 if none
  std::string why;    // empty when ok
};
Verdict verify(std::string_view commitment_hex, std::string_view seed_hex, const std::vector<std::string>& client_seeds,
               std::string_view seeds_digest_hex, const std::vector<Roll>& rolls);

}  // namespace dice
