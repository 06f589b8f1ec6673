/*
 * Fills Settings from key = value text, all or nothing. load_file reads the file under a size
 * limit and hands it to load_text, which checks each line, collects the good values aside and
 * copies them into the fields only when no line had a problem. Timeouts stay as text in the fields
 * and are turned into numbers when asked for.
 */
#include "store/settings.h"

#include "store/file_read.h"

#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace eng {

namespace {

// A settings file is a dozen lines; anything far larger is not one.
constexpr size_t kMaxFileBytes = 64 * 1024;
// Past this many, more messages would only bury the first ones.
constexpr size_t kMaxMessages = 10;

// Strips the carriage return too, so files with CRLF line ends read the same. The newline is not
// in the set because getline has already removed it.
std::string trim(const std::string& s) {
  const char* ws = " \t\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

bool is_url_key(const std::string& key) {
  return key == "store_host" || (key.size() > 4 && key.compare(key.size() - 4, 4, "_url") == 0);
}

bool is_web_address(const std::string& v) {
  // Control bytes and spaces have no place in a link and could forge a
  // request line or a log line.
  for (char c : v) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  // The length test refuses a bare scheme with nothing after it. The comparison is case-sensitive,
  // so an upper-case scheme is refused as well.
  for (const char* scheme : {"http://", "https://"}) {
    size_t n = std::strlen(scheme);
    if (v.size() > n && v.compare(0, n, scheme) == 0) return true;
  }
  return false;
}

// strtod must consume the whole text: "2.5" gives 2.5, while "3s" stops at the s and gives
// nothing. The isfinite test is what stops "nan", which would pass both range comparisons.
std::optional<double> seconds_value(const std::string& v) {
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  if (v.empty() || end != v.c_str() + v.size() || !std::isfinite(d) || d < 0.1 || d > 600) return std::nullopt;
  return d;
}

std::string known_keys() {
  std::string out;
  for (const std::string& k : Settings::keys()) out += (out.empty() ? "" : ", ") + k;
  return out;
}

}  // namespace

// Feeds the list in the unknown-key message, while field() decides what is accepted. A new setting
// has to be added to both.
std::vector<std::string> Settings::keys() {
  return {"ads_settings_url", "register_url",    "get_score_url",
          "update_score_url", "multi_score_url", "leaderboard_url", "online_url", "site_url",
          "banner_id",        "inter_id",        "store_host",
          "offline",          "http_connect_timeout", "http_timeout"};
}

// The pointer leads into this object, so writing through it changes the setting directly, without
// the checks of load_text. Null means the key is unknown.
std::string* Settings::field(const std::string& key) {
  std::pair<const char*, std::string*> fields[] = {
      {"ads_settings_url", &ads_settings_url}, {"register_url", &register_url},
      {"get_score_url", &get_score_url},       {"update_score_url", &update_score_url},
      {"multi_score_url", &multi_score_url},   {"leaderboard_url", &leaderboard_url},
      {"online_url", &online_url},             {"site_url", &site_url},
      {"banner_id", &banner_id},               {"inter_id", &inter_id},
      {"store_host", &store_host},             {"offline", &offline},
      {"http_connect_timeout", &http_connect_timeout}, {"http_timeout", &http_timeout},
  };
  for (auto& [name, f] : fields) {
    if (key == name) return f;
  }
  return nullptr;
}

// The fields are public, so they can hold text that load_text never checked; anything unusable
// falls back to 3 seconds here and 8 below.
double Settings::connect_timeout_s() const { return seconds_value(http_connect_timeout).value_or(3); }
double Settings::total_timeout_s() const { return seconds_value(http_timeout).value_or(8); }

// Each path brings its own leading slash, so base is given without a trailing one. The site page
// and the store address are not touched.
void Settings::set_server_base(const std::string& base) {
  ads_settings_url = base + "/ads_settings";
  register_url = base + "/register";
  get_score_url = base + "/get_score";
  update_score_url = base + "/update_score";
  multi_score_url = base + "/multi_score";
  leaderboard_url = base + "/leaderboard";
  online_url = base + "/online";
}

Settings::LoadResult Settings::load_text(const std::string& text, const std::string& file_name) {
  LoadResult r;
  r.found = true;
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::pair<std::string, int>> seen;  // key, line first set

  size_t problems = 0;
  bool listed_keys = false;

  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    // trim does not remove these three bytes, so without this the first key would be reported as
    // unknown, or a first-line comment as malformed.
    if (line == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);  // editors' byte-order mark
    std::string s = trim(raw);
    if (s.empty() || s[0] == '#') continue;

    auto error = [&](const std::string& what) {
      // Counts every problem, even past the message limit, so the closing line can say how many
      // were left out.
      ++problems;
      if (r.errors.size() < kMaxMessages)
        r.errors.push_back(printable(file_name + ":" + std::to_string(line) + ": " + what));
    };
    size_t eq = s.find('=');
    if (eq == std::string::npos) {
      error("expected 'key = value'");
      continue;
    }
    // Split at the first '=': values such as links carry their own.
    std::string key = trim(s.substr(0, eq));
    std::string value = trim(s.substr(eq + 1));
    if (key.empty()) {
      error("missing key before '='");
      continue;
    }
    if (!field(key)) {
      // The list of keys is given once, not with every stray line.
      error("unknown key '" + printable_cut(key) + "'" +
            (listed_keys ? std::string(" (known keys are listed above)") : " (known keys: " + known_keys() + ")"));
      listed_keys = true;
      continue;
    }
    bool duplicate = false;
    for (const auto& [k, first] : seen) {
      if (k == key) {
        error("duplicate key '" + key + "' (first set on line " + std::to_string(first) + ")");
        duplicate = true;
      }
    }
    if (duplicate) continue;
    // Recorded before the value is checked, so a second line for the same key is a duplicate even
    // when the first had a bad value. Duplicates are not added, so the message always names the
    // first line.
    seen.emplace_back(key, line);
    if (value.empty()) {
      error("empty value for '" + key + "'");
    } else if (is_url_key(key) && !is_web_address(value)) {
      error("'" + key + "' must be an http:// or https:// address, not '" + printable_cut(value) + "'");
    } else if (key == "offline" && value != "0" && value != "1") {
      error("'offline' must be 0 or 1, not '" + printable_cut(value) + "'");
    } else if ((key == "http_connect_timeout" || key == "http_timeout") && !seconds_value(value)) {
      error("'" + key + "' must be a number of seconds from 0.1 to 600, not '" + printable_cut(value) + "'");
    } else {
      values.emplace_back(key, value);
    }
  }

  // With 13 problems, ten messages are kept and this adds "3 more problems not shown".
  if (problems > r.errors.size()) {
    r.errors.push_back(printable(file_name) + ": " + std::to_string(problems - r.errors.size()) +
                       " more problems not shown");
  }
  // One bad line makes the whole file untrusted: nothing from it is used.
  if (r.errors.empty()) {
    // field() cannot return null here, since unknown keys were skipped before reaching values.
    for (auto& [k, v] : values) *field(k) = std::move(v);
  }
  return r;
}

// A missing file returns found as false with no errors, so the defaults stand quietly. An
// unreadable one returns found as true with an error, which lets the caller tell the two apart.
Settings::LoadResult Settings::load_file(const std::string& path) {
  std::string text, why;
  switch (read_regular_file(path, kMaxFileBytes, &text, &why)) {
    case FileRead::missing:
      return {};
    case FileRead::failed: {
      LoadResult r;
      r.found = true;
      r.errors.push_back(printable(path) + ": cannot read the file: " + why);
      return r;
    }
    case FileRead::ok:
      break;
  }
  return load_text(text, path);
}

}  // namespace eng
