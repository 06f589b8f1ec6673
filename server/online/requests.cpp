/*
 * Turns a path into an endpoint and a request body into checked values. parse_request() runs first
 * and yields a JSON object; the field readers then take one value each from it and throw
 * BadRequest, carrying the ready refusal, at the first thing wrong. They keep no state, so they
 * may be called in whatever order suits the endpoint.
 */
#include "online/requests.h"

#include <array>
#include <utility>

#include "online/room_code.h"

namespace ludo_server::online {

namespace {

using json = nlohmann::json;

// Read in both directions, so each endpoint has one row; a new one also needs the array's size
// raised.
constexpr std::array<std::pair<const char*, OnlineEndpoint>, 11> kPaths = {{
    {"/online/quick", OnlineEndpoint::quick},
    {"/online/room/create", OnlineEndpoint::room_create},
    {"/online/room/join", OnlineEndpoint::room_join},
    {"/online/room/start", OnlineEndpoint::room_start},
    {"/online/leave", OnlineEndpoint::leave},
    {"/online/back", OnlineEndpoint::back},
    {"/online/roll", OnlineEndpoint::roll},
    {"/online/move", OnlineEndpoint::move},
    {"/online/wait", OnlineEndpoint::wait},
    {"/online/match", OnlineEndpoint::match},
    {"/online/rating", OnlineEndpoint::rating},
}};

[[noreturn]] void bad(const std::string& why) { throw BadRequest{Refusal{400, "bad_request", why}}; }

// The result points into `req` and is valid only as long as that object is.
const std::string& string_of(const json& req, const char* key) {
  auto it = req.find(key);
  if (it == req.end()) bad(std::string("\"") + key + "\" is missing");
  if (!it->is_string()) bad(std::string("\"") + key + "\" must be a string");
  return it->get_ref<const std::string&>();
}

// Counts UTF-16 units of well-formed UTF-8 without control characters; -1 otherwise.
long text_units(std::string_view s) {
  long units = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte such as 0x80 matches no case and gives 0.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) return -1;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((cc >> 6) != 2) return -1;
      // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The least code point each length may carry, indexed by length. It refuses overlong forms: C0
    // 80 decodes to 0, below 0x80.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return -1;
    // Code points from 0x10000 up take a surrogate pair in UTF-16.
    units += cp >= 0x10000 ? 2 : 1;
    i += static_cast<size_t>(len);
  }
  return units;
}

}  // namespace

std::optional<OnlineEndpoint> online_endpoint(std::string_view path) {
  for (auto& [p, e] : kPaths)
    if (path == p) return e;
  return std::nullopt;
}

const char* endpoint_path(OnlineEndpoint e) {
  for (auto& [p, x] : kPaths)
    if (x == e) return p;
  return "";
}

json parse_request(const std::string& body) {
  // Checked before parsing, so an oversized body costs no parse.
  if (body.size() > kMaxOnlineBody) throw BadRequest{Refusal{413, "too_large", "body too large"}};
  // The false turns exceptions off: broken JSON comes back as a discarded value.
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) bad("body is not a JSON object");
  return j;
}

std::string player_field(const json& req) {
  const std::string& u = string_of(req, "unique");
  if (u.empty() || u.size() > 128 || text_units(u) < 0) bad("\"unique\" must be 1 to 128 bytes of text");
  return u;
}

std::string token_field(const json& req) {
  const std::string& t = string_of(req, "token");
  if (t.empty() || t.size() > 256) bad("\"token\" must be 1 to 256 bytes");
  return t;
}

// The limit counts UTF-16 units, not bytes: 64 three-byte characters, 192 bytes, still pass.
std::string name_field(const json& req) {
  const std::string& n = string_of(req, "name");
  long units = text_units(n);
  if (n.empty() || units < 0 || units > 64) bad("\"name\" must be 1 to 64 characters without control characters");
  return n;
}

std::string seed_field(const json& req, const char* key) {
  const std::string& s = string_of(req, key);
  bool ok = !s.empty() && s.size() <= kMaxSeedBytes;
  for (char c : s)
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
  if (!ok) bad(std::string("\"") + key + "\" must be 1 to 64 of the characters A-Z a-z 0-9 - _");
  return s;
}

// Takes "m" and 16 lower-case hex digits. Anything else cannot name a match, so it gets 404 rather
// than 400.
std::string match_field(const json& req) {
  const std::string& m = string_of(req, "match");
  bool ok = m.size() == 17 && m[0] == 'm';
  for (size_t i = 1; ok && i < m.size(); ++i) ok = (m[i] >= '0' && m[i] <= '9') || (m[i] >= 'a' && m[i] <= 'f');
  if (!ok) throw BadRequest{Refusal{404, "unknown_match", "no such match"}};
  return m;
}

std::string code_field(const json& req) {
  auto code = normal_room_code(string_of(req, "code"));
  if (!code) throw BadRequest{Refusal{404, "unknown_room", "no room has this code"}};
  return *code;
}

// Reads an integer in [lo, hi]; hi must not be negative, as it is compared unsigned. A number
// written 3.0 is a float to the parser and is refused.
int64_t int_field(const json& req, const char* key, int64_t lo, int64_t hi) {
  auto it = req.find(key);
  if (it == req.end()) bad(std::string("\"") + key + "\" is missing");
  int64_t v = 0;
  // Tested first because is_number_integer() holds for unsigned values too. Comparing before the
  // cast matters: 18446744073709551615 would turn into -1.
  if (it->is_number_unsigned()) {
    uint64_t u = it->get<uint64_t>();
    if (u > static_cast<uint64_t>(hi)) bad(std::string("\"") + key + "\" is out of range");
    v = static_cast<int64_t>(u);
  } else if (it->is_number_integer()) {
    v = it->get<int64_t>();
  } else {
    bad(std::string("\"") + key + "\" must be an integer");
  }
  if (v < lo || v > hi)
    bad(std::string("\"") + key + "\" must be from " + std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

}  // namespace ludo_server::online
