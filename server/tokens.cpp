/*
 * Makes, hashes and compares tokens with libsodium; make and hash call ready first.
 */
#include "tokens.h"

#include <sodium.h>

#include <stdexcept>

namespace ludo_server::tokens {

namespace {

void ready() {
  // A function-local static runs sodium_init once, even with threads racing; a failure is
  // remembered and throws each time.
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("libsodium cannot start");
}

std::string hex(const unsigned char* p, size_t n) {
  // sodium_bin2hex also writes a terminator, hence the extra byte popped afterwards.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), p, n);
  out.pop_back();
  return out;
}

}  // namespace

std::string make() {
  ready();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  return hex(bytes, sizeof bytes);
}

std::string hash(const std::string& token) {
  ready();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  return hex(digest, sizeof digest);
}

bool same(const std::string& a, const std::string& b) {
  // Two empty strings are not the same, so a missing hash never matches.
  if (a.size() != b.size() || a.empty()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ludo_server::tokens
