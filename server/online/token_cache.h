// Tokens already found to be a device's, so the requests of a match in play
// do not each read the player store. Bounded (emptied when full), and each
// entry trusted for a while only: a device that an operator removes from
// another process is refused again within that time. A token issued afresh
// in this process forgets the device's entry at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ludo_server::online {

class TokenCache {
 public:
  explicit TokenCache(size_t max_entries = 200000, int64_t trust_ms = 60000)
      : max_(max_entries), trust_ms_(trust_ms) {}

  // Whether `hash` is the one remembered for `player`, and still trusted.
  bool known(const std::string& player, const std::string& hash, int64_t now_ms);
  // What to pass to remember(): read before the store is asked.
  uint64_t generation() const;
  // Remembers a hash the store granted, unless a device was forgotten since
  // `generation` was read (the grant may predate a new token).
  void remember(const std::string& player, const std::string& hash, int64_t now_ms, uint64_t generation);
  void forget(const std::string& player);

 private:
  struct Entry {
    std::string hash;
    int64_t at = 0;
  };
  size_t max_;
  int64_t trust_ms_;
  mutable std::mutex mu_;
  uint64_t generation_ = 0;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace ludo_server::online
