/*
 * Remembers one granted hash per player for a limited time, under a mutex. A generation counter,
 * raised by forget, lets remember drop a grant that was being checked meanwhile.
 */
#include "online/token_cache.h"

#include "../tokens.h"

namespace ludo_server::online {

bool TokenCache::known(const std::string& player, const std::string& hash, int64_t now_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = entries_.find(player);
  if (it == entries_.end()) return false;
  // With the default 60000 ms, an entry made at 1000 holds until 60999. A time before the entry's
  // own also drops it.
  if (now_ms - it->second.at >= trust_ms_ || now_ms < it->second.at) {
    entries_.erase(it);
    return false;
  }
  return tokens::same(it->second.hash, hash);
}

uint64_t TokenCache::generation() const {
  std::lock_guard<std::mutex> lock(mu_);
  return generation_;
}

void TokenCache::remember(const std::string& player, const std::string& hash, int64_t now_ms, uint64_t generation) {
  std::lock_guard<std::mutex> lock(mu_);
  // The counter is shared, so forgetting one player also discards other players' pending grants,
  // which only costs another store read.
  if (generation != generation_) return;
  if (entries_.size() >= max_ && !entries_.count(player)) entries_.clear();
  entries_.insert_or_assign(player, Entry{hash, now_ms});
}

void TokenCache::forget(const std::string& player) {
  std::lock_guard<std::mutex> lock(mu_);
  ++generation_;
  entries_.erase(player);
}

}  // namespace ludo_server::online
