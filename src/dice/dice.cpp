/*
 * Makes die rolls that can be checked afterwards, by deriving each one from a seed instead of
 * drawing it directly. The hash of the seed is its commitment, and the clients' seeds are folded
 * into one digest. A roll is then a keyed hash over that digest, the roll's index and a nonce.
 * `verify` repeats the same steps from the revealed seed, so a change to any hashed byte makes
 * earlier records fail.
 */
#include "dice/dice.h"

#include <sodium.h>

#include <stdexcept>

namespace dice {

namespace {

void ensure_sodium() {
  // Runs once, on first use. `sodium_init` returns 1 if the library was already started, so only a
  // negative result is a failure, and every later call then throws again.
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("libsodium cannot start");
}

// Bytes at or above this would favour the low faces: 252 = 6 * 42.
constexpr unsigned kAccept = 252;
constexpr char kLabel[] = "ludo-roll";

}  // namespace

Seed fresh_seed() {
  ensure_sodium();
  Seed s;
  randombytes_buf(s.data(), s.size());
  return s;
}

// Writes lower case, high digit first: 0xA7 gives "a7".
std::string to_hex(const uint8_t* data, size_t size) {
  static const char* d = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += d[data[i] >> 4];
    out += d[data[i] & 15];
  }
  return out;
}

// Takes either case but exactly 64 digits; one bad character rejects the whole string.
std::optional<Seed> seed_from_hex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  Seed s;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 32; ++i) {
    int hi = nib(hex[2 * i]), lo = nib(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    s[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return s;
}

Digest commitment(const Seed& seed) {
  ensure_sodium();
  Digest d;
  crypto_generichash(d.data(), d.size(), seed.data(), seed.size(), nullptr, 0);
  return d;
}

Digest seeds_digest(const std::vector<std::string>& client_seeds) {
  ensure_sodium();
  crypto_generichash_state st;
  crypto_generichash_init(&st, nullptr, 0, 32);
  for (const std::string& s : client_seeds) {
    // The length byte keeps the boundaries between seeds: "ab", "c" and "a", "bc" hash
    // differently. Order counts too, and a seed contributes at most its first 255 bytes.
    const uint8_t len = static_cast<uint8_t>(s.size() > 255 ? 255 : s.size());
    crypto_generichash_update(&st, &len, 1);
    crypto_generichash_update(&st, reinterpret_cast<const uint8_t*>(s.data()), len);
  }
  Digest d;
  crypto_generichash_final(&st, d.data(), d.size());
  return d;
}

int derive_roll(const Seed& seed, const Digest& seeds, uint32_t index, std::string_view nonce) {
  ensure_sodium();
  // The label goes in without its terminating zero.
  std::vector<uint8_t> msg(kLabel, kLabel + sizeof kLabel - 1);
  msg.insert(msg.end(), seeds.begin(), seeds.end());
  // High byte first on every machine: index 258 becomes 0, 0, 1, 2.
  for (int shift = 24; shift >= 0; shift -= 8) msg.push_back(static_cast<uint8_t>(index >> shift));
  const size_t n = nonce.size() > 255 ? 255 : nonce.size();
  msg.push_back(static_cast<uint8_t>(n));
  msg.insert(msg.end(), nonce.begin(), nonce.begin() + static_cast<std::ptrdiff_t>(n));
  std::array<uint8_t, 64> h;
  // The seed is the key, so the message alone does not give the roll.
  crypto_generichash(h.data(), h.size(), msg.data(), msg.size(), seed.data(), seed.size());
  // Each round rejects all 64 bytes with odds of (4/256)^64: never in practice,
  // but defined: hash the block again.
  for (;;) {
    // The first accepted byte decides: 253 is skipped, then 200 gives 200 % 6 + 1 = 3.
    for (uint8_t b : h)
      if (b < kAccept) return b % 6 + 1;
    std::array<uint8_t, 64> again;
    crypto_generichash(again.data(), again.size(), h.data(), h.size(), seed.data(), seed.size());
    h = again;
  }
}

// Stops at the first mismatch and says why; `bad_roll` is set only when a roll differs. With no
// rolls, the seed and digest checks decide.
Verdict verify(std::string_view commitment_hex, std::string_view seed_hex, const std::vector<std::string>& client_seeds,
               std::string_view seeds_digest_hex, const std::vector<Roll>& rolls) {
  Verdict v;
  const std::optional<Seed> seed = seed_from_hex(seed_hex);
  if (!seed) {
    v.why = "the revealed seed is not 64 hex digits";
    return v;
  }
  // Compared as text, so the commitment must be in lower case, as must the digest below.
  if (to_hex(commitment(*seed)) != commitment_hex) {
    v.why = "the revealed seed does not match the commitment";
    return v;
  }
  const Digest d = seeds_digest(client_seeds);
  if (to_hex(d) != seeds_digest_hex) {
    v.why = "the seats' seeds do not match the digest";
    return v;
  }
  for (const Roll& r : rolls) {
    if (derive_roll(*seed, d, r.index, r.nonce) != r.value) {
      v.bad_roll = static_cast<int>(r.index);
      v.why = "roll " + std::to_string(r.index) + " is not the one the seeds give";
      return v;
    }
  }
  v.ok = true;
  return v;
}

}  // namespace dice
