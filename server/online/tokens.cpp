/*
 * Checks a device's token by its hash, either against the player store with a cache of grants in
 * front, or against the first token seen for that player.
 */
#include "online/tokens.h"

#include <chrono>

#include "../tokens.h"  // the registration's, beside this folder

namespace ludo_server::online {

Access StoreTokens::check(const std::string& player, const std::string& token) {
  using namespace std::chrono;
  const int64_t now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  std::string h = tokens::hash(token);
  if (granted_.known(player, h, now)) return Access::granted;
  // Read before the store is asked: a forget during the check then changes the generation, and
  // remember ignores the old grant.
  const uint64_t generation = granted_.generation();
  Access a = storage_.check_token(player, h);
  if (a == Access::granted) granted_.remember(player, h, now, generation);
  return a;
}

Access FirstUseTokens::check(const std::string& player, const std::string& token) {
  std::string h = tokens::hash(token);
  std::lock_guard<std::mutex> lock(mu_);
  // try_emplace leaves an existing hash untouched, so a later, different token is compared with
  // the first.
  auto [it, fresh] = hashes_.try_emplace(player, h);
  return fresh || tokens::same(it->second, h) ? Access::granted : Access::wrong_token;
}

}  // namespace ludo_server::online
