// The six requests of the game's web-service protocol: read leniently, as
// the game reads its answers (an integer may be a JSON number or a string of
// digits), checked strictly before anything is stored, answered with the
// fields the game reads. Knows nothing of HTTP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "rate_limit.h"
#include "storage.h"

namespace ludo_server {

enum class Endpoint { ads_settings, register_player, get_score, update_score, multi_score, leaderboard };

struct Reply {
  int http_status = 200;
  std::string body;     // one JSON object
  int retry_after = 0;  // seconds, for a Retry-After header; 0: none
};

// Limits of what is accepted.
constexpr size_t kMaxBody = 4096;        // bytes of a request body
constexpr size_t kMaxNameUnits = 64;     // UTF-16 code units, as the game counts text
constexpr size_t kMaxUniqueBytes = 128;  // the device identifier
constexpr size_t kMaxTokenBytes = 128;   // a token as sent (ours are 64)
constexpr size_t kTopRows = 10;          // rows of each leaderboard table

// The leaderboard's third list, online ratings, from the online matches.
struct OnlineRow {
  std::string name;
  int64_t rank = 0, rating = 0, wins = 0, matches = 0;
};
struct OnlineList {
  std::vector<OnlineRow> top;
  std::optional<OnlineRow> own;
};
using OnlineListFn = std::function<OnlineList(const std::string& unique, size_t top)>;

// A score change or a name change must carry the token the device's
// registration answered; a device registered before tokens gets one at its
// next registration. Requests are limited per peer address and per device,
// and a score rises no faster than the configured pace.
class Protocol {
 public:
  Protocol(const Config& config, Storage& storage);
  // With it, the leaderboard answer also has "allonline" and "myrankonline".
  void set_online_list(OnlineListFn f) { online_list_ = std::move(f); }
  // Called with the device after a registration stored a new token for it.
  void set_on_token_issued(std::function<void(const std::string&)> f) { on_token_issued_ = std::move(f); }

  // `peer`: the address the request came from, for its rate limit.
  // Never throws: bad input and storage failures get a "status" 0 answer.
  Reply handle(Endpoint endpoint, const std::string& body, const std::string& peer) const;

  // The wall clock in milliseconds that score rises are timed by.
  void set_clock(std::function<int64_t()> now_ms) { now_ms_ = std::move(now_ms); }

 private:
  const Config& config_;
  Storage& storage_;
  std::unique_ptr<RateLimiter> by_address_, by_device_;
  std::function<int64_t()> now_ms_;
  OnlineListFn online_list_;
  std::function<void(const std::string&)> on_token_issued_;
};

// Why `name` cannot be a player's name ("is longer than 64 characters"),
// empty when it can.
std::string name_problem(const std::string& name);

// The answer for a request the protocol does not handle, e.g. 404 or 413.
std::string error_body(const std::string& why);

}  // namespace ludo_server
