// Token buckets by key (a device id, a peer address): each key may make
// `per_second` requests a second on average and `burst` at once. Kept in
// memory of one process; keys whose bucket has refilled are forgotten, so
// the table stays small while nobody is being held back.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ludo_server {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // per_second 0: no limit.
  RateLimiter(int64_t per_second, int64_t burst, size_t max_keys = 100000);

  // Takes one request from `key`'s bucket: 0 if it may go ahead, otherwise
  // the milliseconds until it could.
  int64_t take(const std::string& key, Clock::time_point now = Clock::now());

  bool enabled() const { return per_second_ > 0; }
  size_t keys() const;

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  double refilled(const Bucket& b, Clock::time_point now) const;
  void sweep(Clock::time_point now);

  double per_second_, burst_;
  size_t max_keys_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace ludo_server
