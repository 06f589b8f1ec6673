#include "protocol.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ludo_server {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Bad input: answered with "status" 0 and the reason, nothing stored.
struct BadInput {
  std::string why;
  int http_status = 400;
};

std::string dump(const ojson& j) { return j.dump(-1, ' ', true); }

Reply ok(ojson j) { return {200, dump(j)}; }

// A text field: a string's contents or an integer's digits.
std::optional<std::string> text_field(const json& obj, const char* key) {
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
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return std::nullopt;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) return std::nullopt;
      cp = (cp << 6) | (cc & 0x3F);
    }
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
  if (!n || n->empty()) throw BadInput{"\"name\" is missing or empty"};
  auto cps = decode_utf8(*n);
  if (!cps) throw BadInput{"\"name\" is not valid text"};
  size_t units = 0;
  for (char32_t cp : *cps) {
    if (is_control(cp)) throw BadInput{"\"name\" holds a control character"};
    units += cp >= 0x10000 ? 2 : 1;
  }
  if (units > kMaxNameUnits) throw BadInput{"\"name\" is longer than " + std::to_string(kMaxNameUnits) + " characters"};
  return *n;
}

json parse_object(const std::string& body) {
  if (body.size() > kMaxBody) throw BadInput{"body too large", 413};
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw BadInput{"body is not a JSON object"};
  return j;
}

ojson unknown_player() { return ojson{{"status", 0}, {"error", "unknown player"}}; }

ojson board_json(const BoardView& v, const char* score_key) {
  ojson all = ojson::array(), mine = ojson::array();
  for (const Entry& e : v.top) all.push_back(ojson{{"name", e.name}, {score_key, std::to_string(e.score)}});
  if (v.own)
    mine.push_back(ojson{{"name", v.own->name}, {"rank", std::to_string(v.own->rank)}, {score_key, std::to_string(v.own->score)}});
  return ojson{{"all", std::move(all)}, {"mine", std::move(mine)}};
}

}  // namespace

std::string error_body(const std::string& why) { return dump(ojson{{"status", 0}, {"error", why}}); }

Reply Protocol::handle(Endpoint endpoint, const std::string& body) const {
  try {
    json req = parse_object(body);
    switch (endpoint) {
      case Endpoint::ads_settings: {
        auto it = req.find("version");
        if (it == req.end()) throw BadInput{"\"version\" is missing"};
        int64_t v = int_field(*it, "version");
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
        storage_.register_player(unique, name);
        return ok(ojson{{"status", 1}});
      }
      case Endpoint::get_score:
      case Endpoint::update_score:
      case Endpoint::multi_score: {
        std::string unique = unique_field(req);
        Board board = endpoint == Endpoint::multi_score ? Board::multi : Board::computer;
        auto it = req.find("score");
        if (it == req.end()) {
          if (endpoint != Endpoint::get_score) throw BadInput{"\"score\" is missing"};
          std::optional<int64_t> s = storage_.score(board, unique);
          if (!s) return ok(unknown_player());
          return ok(ojson{{"status", 1}, {"score", *s}});
        }
        int64_t score = int_field(*it, "score");
        if (!storage_.raise_score(board, unique, score)) return ok(unknown_player());
        return ok(ojson{{"status", 1}});
      }
      case Endpoint::leaderboard: {
        std::string unique = unique_field(req);
        Leaderboard lb = storage_.leaderboard(unique, kTopRows);
        ojson comp = board_json(lb.computer, "vscomputer");
        ojson multi = board_json(lb.multi, "vsmulti");
        ojson msg{{"allvscomputer", std::move(comp["all"])},
                  {"myrankvscomputer", std::move(comp["mine"])},
                  {"allvsmulti", std::move(multi["all"])},
                  {"myrankvsmulti", std::move(multi["mine"])}};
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
          msg["allonline"] = std::move(all);
          msg["myrankonline"] = std::move(mine);
        }
        return ok(ojson{{"status", 1}, {"msg", std::move(msg)}});
      }
    }
    return {500, error_body("unknown endpoint")};
  } catch (const BadInput& e) {
    return {e.http_status, error_body(e.why)};
  } catch (const StorageError&) {
    return {503, error_body("storage unavailable")};
  } catch (const std::exception&) {
    return {500, error_body("internal error")};
  }
}

}  // namespace ludo_server
