#include "rate_limit.h"

#include <algorithm>
#include <cmath>

namespace ludo_server {

RateLimiter::RateLimiter(int64_t per_second, int64_t burst, size_t max_keys)
    : per_second_(static_cast<double>(per_second)),
      burst_(static_cast<double>(std::max<int64_t>(burst, 1))),
      max_keys_(std::max<size_t>(max_keys, 1)) {}

double RateLimiter::refilled(const Bucket& b, Clock::time_point now) const {
  double s = std::chrono::duration<double>(now - b.at).count();
  return std::min(burst_, b.tokens + std::max(0.0, s) * per_second_);
}

void RateLimiter::sweep(Clock::time_point now) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    it = refilled(it->second, now) >= burst_ ? buckets_.erase(it) : std::next(it);
  }
  // Still full: more keys are being held back than the table is meant for
  // (ids made up by the thousand). Forgetting them fails open rather than
  // growing without bound; the address limit still holds them.
  if (buckets_.size() >= max_keys_) buckets_.clear();
}

int64_t RateLimiter::take(const std::string& key, Clock::time_point now) {
  if (per_second_ <= 0) return 0;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    if (buckets_.size() >= max_keys_) sweep(now);
    it = buckets_.emplace(key, Bucket{burst_, now}).first;
  }
  Bucket& b = it->second;
  b.tokens = refilled(b, now);
  b.at = now;
  if (b.tokens >= 1) {
    b.tokens -= 1;
    return 0;
  }
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil((1 - b.tokens) / per_second_ * 1000)));
}

size_t RateLimiter::keys() const {
  std::lock_guard<std::mutex> lock(mu_);
  return buckets_.size();
}

}  // namespace ludo_server
