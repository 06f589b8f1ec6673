// The online endpoints and the fields of their requests, read strictly: a
// field of the wrong type, out of range or too long is refused with a
// reason, before anything is looked up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "online/refusal.h"

namespace ludo_server::online {

enum class OnlineEndpoint { quick, room_create, room_join, room_start, leave, back, roll, move, wait, match, rating };

// "/online/quick" and so on; nullopt for another path.
std::optional<OnlineEndpoint> online_endpoint(std::string_view path);
const char* endpoint_path(OnlineEndpoint e);

// Thrown by the readers below.
struct BadRequest {
  Refusal refusal;
};

inline constexpr size_t kMaxOnlineBody = 4096;
inline constexpr size_t kMaxSeedBytes = 64;  // client seeds and roll values

nlohmann::json parse_request(const std::string& body);
std::string player_field(const nlohmann::json& req);  // "unique"
std::string token_field(const nlohmann::json& req);   // "token"
std::string name_field(const nlohmann::json& req);    // "name": 1..64 UTF-16 units, no control characters
// "seed" or "nonce": 1..64 of A-Z a-z 0-9 - _
std::string seed_field(const nlohmann::json& req, const char* key);
std::string match_field(const nlohmann::json& req);   // "match": an id as the service gives them
std::string code_field(const nlohmann::json& req);    // "code": a room code, either case
int64_t int_field(const nlohmann::json& req, const char* key, int64_t lo, int64_t hi);

}  // namespace ludo_server::online
