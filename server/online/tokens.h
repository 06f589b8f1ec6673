// The device token every online request carries. The registration work
// issues tokens and keeps their hashes; until then the service checks
// them through this interface, with a stand-in that binds a player to the
// first token it shows (kept as a hash, in memory).
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

namespace ludo_server::online {

class TokenCheck {
 public:
  virtual ~TokenCheck() = default;
  // True when `token` is the one issued to `player`.
  virtual bool valid(const std::string& player, const std::string& token) = 0;
};

class FirstUseTokens : public TokenCheck {
 public:
  bool valid(const std::string& player, const std::string& token) override;

 private:
  std::mutex mu_;
  std::unordered_map<std::string, std::string> hashes_;
};

}  // namespace ludo_server::online
