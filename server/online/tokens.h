// The device token every online request carries: the one its registration
// issued. The server checks it against the player store (StoreTokens); the
// in-process tests, the fuzz target and the memory bench, which have no
// registrations, use FirstUseTokens.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "online/token_cache.h"
#include "storage.h"

namespace ludo_server::online {

class TokenCheck {
 public:
  virtual ~TokenCheck() = default;
  // Whether `token` is the one issued to `player`. May read storage, so the
  // service calls it outside its lock; safe from several threads at once.
  virtual Access check(const std::string& player, const std::string& token) = 0;
  // `player` was issued a new token: what was granted before may be stale.
  virtual void forget(const std::string& player) { (void)player; }
};

// The registration's token: the stored hash compared in constant time,
// a granted one remembered for a while.
class StoreTokens : public TokenCheck {
 public:
  explicit StoreTokens(Storage& storage) : storage_(storage) {}
  Access check(const std::string& player, const std::string& token) override;
  void forget(const std::string& player) override { granted_.forget(player); }

 private:
  Storage& storage_;
  TokenCache granted_;
};

// Test double: binds a player to the first token it shows (as a hash, in memory).
class FirstUseTokens : public TokenCheck {
 public:
  Access check(const std::string& player, const std::string& token) override;

 private:
  std::mutex mu_;
  std::unordered_map<std::string, std::string> hashes_;
};

}  // namespace ludo_server::online
