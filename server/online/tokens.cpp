#include "online/tokens.h"

#include <sodium.h>

#include "online/dice.h"

namespace ludo_server::online {

bool FirstUseTokens::valid(const std::string& player, const std::string& token) {
  if (sodium_init() < 0) return false;
  Digest h;
  crypto_generichash(h.data(), h.size(), reinterpret_cast<const uint8_t*>(token.data()), token.size(), nullptr, 0);
  std::string hex = to_hex(h);
  std::lock_guard<std::mutex> lock(mu_);
  auto [it, fresh] = hashes_.try_emplace(player, hex);
  return fresh || sodium_memcmp(it->second.data(), hex.data(), hex.size()) == 0;
}

}  // namespace ludo_server::online
