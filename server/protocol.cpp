/*
 * Turns the body of a game request into a storage call and the outcome into a JSON reply.
 * Protocol::handle applies the address limit, parses the body, applies the device limit, then
 * branches on the endpoint. Field helpers validate as they read and throw BadInput, which carries
 * the reply's status and reason, so no branch reaches storage with a malformed field. The catch
 * clauses at the end of handle turn what is thrown into replies.
 */
#include "protocol.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <algorithm>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "leaderboard_json.h"
#include "tokens.h"

namespace ludo_server {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Bad input: answered with "status" 0 and the reason, nothing stored.
struct BadInput {
  std::string why;
  int http_status = 400;
  int retry_after = 0;
};

// Rounds up so that a client does not return too early, and keeps the result between 1 second and
// one day: 1 ms gives 1, 1001 ms gives 2.
int retry_seconds(int64_t ms) { return static_cast<int>(std::min<int64_t>(86400, std::max<int64_t>(1, (ms + 999) / 1000))); }

std::string dump(const ojson& j) { return j.dump(-1, ' ', true); }

Reply ok(ojson j) { return {200, dump(j)}; }

// A text field: a string's contents or an integer's digits.
std::optional<std::string> text_field(const json& obj, const char* key) {
  // A missing key gives nullopt, leaving the caller to decide whether that is an error; null, a
  // fraction, a boolean or a nested value throws. The number 42 and the string "42" give the same
  // text. Unsigned is tested first because it also holds values too large for int64_t.
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_unsigned()) return std::to_string(it->get<uint64_t>());
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  throw BadInput{std::string("\"") + key + "\" must be a string"};
}

// A non-negative 32-bit integer: a JSON integer or a string of digits. A
// fraction, a sign or anything else is refused rather than guessed at.
int64_t int_field(const json& v, const char* key) {
  // Stays -1 unless a branch accepts the value, so the range check at the end catches each kind of
  // refusal. Ten digits always fit in int64_t: "9999999999" is parsed and then refused as too
  // large, while "007" gives 7.
  int64_t x = -1;
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u <= 2147483647u) x = static_cast<int64_t>(u);
  } else if (v.is_number_integer()) {
    x = v.get<int64_t>();
  } else if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    bool digits = !s.empty() && s.size() <= 10;
    for (char c : s) digits = digits && c >= '0' && c <= '9';
    if (digits) std::from_chars(s.data(), s.data() + s.size(), x);
  }
  if (x < 0 || x > 2147483647) throw BadInput{std::string("\"") + key + "\" must be an integer from 0 to 2147483647"};
  return x;
}

// Code points of well-formed UTF-8; nullopt otherwise.
std::optional<std::u32string> decode_utf8(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte. For C3 A9 the length is 2, the lead contributes 3, and 3
    // * 64 + 0x29 gives U+00E9.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return std::nullopt;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) return std::nullopt;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point that needs each length, indexed by length. It refuses overlong
    // forms: C0 80 decodes to 0, below the 0x80 a two-byte sequence must reach. Surrogates and
    // values past U+10FFFF are refused too.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += len;
  }
  return out;
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

std::string unique_field(const json& obj) {
  std::optional<std::string> u = text_field(obj, "unique");
  if (!u || u->empty()) throw BadInput{"\"unique\" is missing or empty"};
  if (u->size() > kMaxUniqueBytes) throw BadInput{"\"unique\" is longer than " + std::to_string(kMaxUniqueBytes) + " bytes"};
  auto cps = decode_utf8(*u);
  if (!cps) throw BadInput{"\"unique\" is not valid text"};
  for (char32_t cp : *cps) {
    if (is_control(cp)) throw BadInput{"\"unique\" holds a control character"};
  }
  return *u;
}

std::string name_field(const json& obj) {
  std::optional<std::string> n = text_field(obj, "name");
  if (!n) throw BadInput{"\"name\" is missing or empty"};
  std::string why = name_problem(*n);
  if (!why.empty()) throw BadInput{"\"name\" " + why};
  return *n;
}

// The hash of the token sent, empty when none was.
TokenCheck token_check(const json& obj) {
  TokenCheck c;
  auto it = obj.find("token");
  // A null token counts as none sent. Whether a token is required is decided later by storage, so
  // this is no error here.
  if (it == obj.end() || it->is_null()) return c;
  if (!it->is_string()) throw BadInput{"\"token\" must be a string"};
  const std::string& t = it->get_ref<const std::string&>();
  if (t.empty() || t.size() > kMaxTokenBytes) throw BadInput{"\"token\" must be 1 to 128 bytes"};
  c.presented_hash = tokens::hash(t);
  return c;
}

// A refused token check as the game reads it: 401 asks for a registration
// (none sent, or none issued yet), 403 says this one is wrong.
BadInput refusal(Access a, const TokenCheck& c) {
  if (a == Access::no_token_stored) return {"no token issued to this device yet: register to get one", 401};
  if (c.presented_hash.empty()) return {"\"token\" is missing: send the one registration answered", 401};
  return {"wrong token for this device", 403};
}

json parse_object(const std::string& body) {
  // The size is checked before parsing, so an oversized body costs no parse. The parser is told
  // not to throw and returns a discarded value for malformed JSON.
  if (body.size() > kMaxBody) throw BadInput{"body too large", 413};
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw BadInput{"body is not a JSON object"};
  return j;
}

ojson unknown_player() { return ojson{{"status", 0}, {"error", "unknown player"}}; }

}  // namespace

// Returns the rest of a sentence that name_field starts with "name", or an empty string when the
// name is acceptable. Length is counted in UTF-16 units, so a character beyond U+FFFF, such as
// most emoji, counts as 2.
std::string name_problem(const std::string& name) {
  if (name.empty()) return "is missing or empty";
  auto cps = decode_utf8(name);
  if (!cps) return "is not valid text";
  size_t units = 0;
  for (char32_t cp : *cps) {
    if (is_control(cp)) return "holds a control character";
    units += cp >= 0x10000 ? 2 : 1;
  }
  if (units > kMaxNameUnits) return "is longer than " + std::to_string(kMaxNameUnits) + " characters";
  return {};
}

std::string error_body(const std::string& why) { return dump(ojson{{"status", 0}, {"error", why}}); }

Protocol::Protocol(const Config& config, Storage& storage)
    : config_(config),
      storage_(storage),
      by_address_(std::make_unique<RateLimiter>(config.rate_per_address, config.burst_per_address)),
      by_device_(std::make_unique<RateLimiter>(config.rate_per_device, config.burst_per_device)),
      now_ms_([] {
        using namespace std::chrono;
        // Wall-clock time, because the times compared with it are stored with the player and must
        // keep their meaning across restarts and between processes, which a steady clock does not
        // offer.
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
      }) {}

Reply Protocol::handle(Endpoint endpoint, const std::string& body, const std::string& peer) const {
  try {
    // take() returns the milliseconds to wait, 0 when the request may proceed. This comes before
    // parsing, so a flood from one address is turned away cheaply; the device limit has to wait
    // until the id is read from the body.
    if (int64_t wait = by_address_->take(peer)) throw BadInput{"too many requests from this address", 429, retry_seconds(wait)};
    json req = parse_object(body);
    // Every request but the settings names its device.
    if (endpoint != Endpoint::ads_settings) {
      if (int64_t wait = by_device_->take(unique_field(req)))
        throw BadInput{"too many requests for this device", 429, retry_seconds(wait)};
    }
    switch (endpoint) {
      case Endpoint::ads_settings: {
        auto it = req.find("version");
        if (it == req.end()) throw BadInput{"\"version\" is missing"};
        int64_t v = int_field(*it, "version");
        // 0 is current, 1 is old but supported, 2 is too old. With latest 12 and oldest 8, version
        // 12 gives 0, 9 gives 1 and 7 gives 2.
        int vc = v >= config_.latest_version ? 0 : v >= config_.oldest_version ? 1 : 2;
        return ok(ojson{{"status", 1},
                        {"main_menu_banner", config_.main_menu_banner},
                        {"computer_banner", config_.computer_banner},
                        {"online_banner", config_.online_banner},
                        {"exit_inter", config_.exit_inter},
                        {"orvikad", config_.orvikad},
                        {"version_control", vc}});
      }
      case Endpoint::register_player: {
        std::string unique = unique_field(req);
        std::string name = name_field(req);
        TokenCheck check = token_check(req);
        // Made before it is known whether it will be needed, since storage decides that inside its
        // transaction. Storage receives just the hash; the token itself goes out in the reply if
        // it was issued and is otherwise dropped.
        std::string fresh = tokens::make();
        Registration reg = storage_.register_player(unique, name, check, tokens::hash(fresh));
        if (reg.access != Access::granted) throw refusal(reg.access, check);
        if (reg.issued && on_token_issued_) on_token_issued_(unique);
        // A device that proved its token keeps it; it is only ever sent to
        // the device that holds it.
        return ok(ojson{{"status", 1}, {"token", reg.issued ? fresh : req["token"].get<std::string>()}});
      }
      case Endpoint::get_score:
      case Endpoint::update_score:
      case Endpoint::multi_score: {
        std::string unique = unique_field(req);
        Board board = endpoint == Endpoint::multi_score ? Board::multi : Board::computer;
        auto it = req.find("score");
        // get_score without a score reads the computer board; with one it is a write, handled
        // exactly like update_score.
        if (it == req.end()) {
          if (endpoint != Endpoint::get_score) throw BadInput{"\"score\" is missing"};
          std::optional<int64_t> s = storage_.score(board, unique);
          if (!s) return ok(unknown_player());
          return ok(ojson{{"status", 1}, {"score", *s}});
        }
        int64_t score = int_field(*it, "score");
        TokenCheck check = token_check(req);
        RiseLimit limit;
        // Converts a rate into milliseconds per point: 30 a minute gives 2000. Rates above 60000
        // would divide to 0, so the result is at least 1. A rate of 0 or less leaves the default
        // limit.
        if (config_.score_rise_per_minute > 0)
          limit = RiseLimit{now_ms_(), std::max<int64_t>(1, 60000 / config_.score_rise_per_minute), config_.score_rise_burst};
        Raise r = storage_.raise_score(board, unique, score, check, limit);
        if (r.kind == Raise::refused) {
          // An unknown player is answered with HTTP 200 and "status" 0, as in the read above;
          // token refusals become 401 or 403.
          if (r.access == Access::unknown_player) return ok(unknown_player());
          throw refusal(r.access, check);
        }
        if (r.kind == Raise::too_big)
          throw BadInput{"score rises by more than " + std::to_string(config_.score_rise_burst) + " at once", 422};
        if (r.kind == Raise::too_fast)
          throw BadInput{"score rises faster than matches can be won", 429, retry_seconds(r.retry_ms)};
        return ok(ojson{{"status", 1}});
      }
      case Endpoint::leaderboard: {
        std::string unique = unique_field(req);
        std::string online;
        if (online_list_) {
          OnlineList ol = online_list_(unique, kTopRows);
          ojson all = ojson::array(), mine = ojson::array();
          for (const OnlineRow& r : ol.top)
            all.push_back(ojson{{"name", r.name}, {"rating", std::to_string(r.rating)}, {"wins", std::to_string(r.wins)},
                                {"matches", std::to_string(r.matches)}});
          if (ol.own)
            mine.push_back(ojson{{"name", ol.own->name}, {"rank", std::to_string(ol.own->rank)},
                                 {"rating", std::to_string(ol.own->rating)}, {"wins", std::to_string(ol.own->wins)},
                                 {"matches", std::to_string(ol.own->matches)}});
          // Starts with a comma because it is a fragment of members to be joined to the
          // leaderboard's own. Without an online list the string stays empty and neither key is
          // sent.
          online = ",\"allonline\":" + dump(all) + ",\"myrankonline\":" + dump(mine);
        }
        return {200, leaderboard_body(storage_.leaderboard(unique, kTopRows), online)};
      }
    }
    return {500, error_body("unknown endpoint")};
  } catch (const BadInput& e) {
    // BadInput does not derive from std::exception, so it needs its own clause. The two clauses
    // below send fixed texts: database messages and internal details stay out of the reply.
    return {e.http_status, error_body(e.why), e.retry_after};
  } catch (const StorageError&) {
    return {503, error_body("storage unavailable")};
  } catch (const std::exception&) {
    return {500, error_body("internal error")};
  }
}

}  // namespace ludo_server
