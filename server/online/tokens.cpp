#include "online/tokens.h"

#include "../tokens.h"  // the registration's, beside this folder

namespace ludo_server::online {

Access StoreTokens::check(const std::string& player, const std::string& token) {
  return storage_.check_token(player, tokens::hash(token));
}

Access FirstUseTokens::check(const std::string& player, const std::string& token) {
  std::string h = tokens::hash(token);
  std::lock_guard<std::mutex> lock(mu_);
  auto [it, fresh] = hashes_.try_emplace(player, h);
  return fresh || tokens::same(it->second, h) ? Access::granted : Access::wrong_token;
}

}  // namespace ludo_server::online
