/*
 * Turns `key = value` text into a Config that starts from its defaults, and reports the first
 * problem as text instead of throwing. Two tables tie key names to the fields they fill, so one
 * loop over the lines handles splitting, duplicates, ranges and unknown keys. Checks that compare
 * settings with each other run after the last line, when defaults and given values have come
 * together. Reading from disk only wraps this parsing and puts the file's path before the message.
 */
#include "config.h"

#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace ludo_server {

namespace {

// Strips both ends. With \r in the set, files with Windows line ends parse too: "threads = 4\r"
// becomes "threads = 4". Text of nothing but blanks gives an empty string.
std::string trim(const std::string& s) {
  const char* ws = " \t\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// A path is matched exactly; keep it to characters that need no escaping.
bool valid_path(const std::string& p) {
  // The lower bound of two characters refuses a bare "/".
  if (p.size() < 2 || p.size() > 100 || p[0] != '/') return false;
  for (char c : p) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Accepts a value only if from_chars uses up the whole text: "12x" stops before the x and fails,
// as do an empty value, a leading "+" and a number beyond 64 bits. Both bounds are allowed values.
// On failure out keeps what it held.
bool read_int(const std::string& v, int64_t lo, int64_t hi, int64_t& out) {
  int64_t x = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  if (ec != std::errc() || end != v.data() + v.size() || x < lo || x > hi) return false;
  out = x;
  return true;
}

}  // namespace

// Kept by hand beside the two tables in parse_config: a key added there must be added here as
// well, or the two disagree on which keys exist.
std::vector<std::string> config_keys() {
  return {"ads_settings_path", "register_path", "get_score_path", "update_score_path", "multi_score_path",
          "leaderboard_path", "main_menu_banner", "computer_banner", "online_banner", "exit_inter",
          "orvikad", "latest_version", "oldest_version", "threads", "database_connections",
          "io_threads", "max_header_bytes", "max_header_count", "max_body_bytes", "request_timeout_ms",
          "idle_timeout_ms", "max_connections_per_address", "shutdown_grace_ms", "leaderboard_cache_ms",
          "rate_per_address", "burst_per_address", "rate_per_device", "burst_per_device",
          "score_rise_per_minute", "score_rise_burst",
          "online_turn_ms", "online_fill_ms", "online_away_ms", "online_wait_ms", "online_computer_ms",
          "online_rate_per_address", "online_burst_per_address", "online_rate_per_device", "online_burst_per_device",
          "online_shared"};
}

ConfigResult parse_config(const std::string& text) {
  ConfigResult r;
  Config& c = r.config;
  // The pointers lead into r.config through c, so storing a value through the table changes the
  // result itself.
  std::pair<const char*, std::string*> paths[] = {
      {"ads_settings_path", &c.paths.ads_settings}, {"register_path", &c.paths.register_player},
      {"get_score_path", &c.paths.get_score},       {"update_score_path", &c.paths.update_score},
      {"multi_score_path", &c.paths.multi_score},   {"leaderboard_path", &c.paths.leaderboard},
  };
  struct IntKey {
    const char* name;
    int64_t* field;
    int64_t lo, hi;
  };
  IntKey ints[] = {
      {"main_menu_banner", &c.main_menu_banner, 0, 2147483647}, {"computer_banner", &c.computer_banner, 0, 2147483647},
      {"online_banner", &c.online_banner, 0, 2147483647},       {"exit_inter", &c.exit_inter, 0, 2147483647},
      {"orvikad", &c.orvikad, 0, 2147483647},                   {"latest_version", &c.latest_version, 0, 2147483647},
      {"oldest_version", &c.oldest_version, 0, 2147483647},     {"threads", &c.threads, 1, 1024},
      {"database_connections", &c.database_connections, 1, 1000},
      {"io_threads", &c.io_threads, 1, 64},
      {"max_header_bytes", &c.max_header_bytes, 512, 1048576},
      {"max_header_count", &c.max_header_count, 8, 10000},
      {"max_body_bytes", &c.max_body_bytes, 64, 1048576},
      {"request_timeout_ms", &c.request_timeout_ms, 100, 600000},
      {"idle_timeout_ms", &c.idle_timeout_ms, 100, 3600000},
      {"max_connections_per_address", &c.max_connections_per_address, 1, 1000000},
      {"shutdown_grace_ms", &c.shutdown_grace_ms, 0, 60000},
      {"leaderboard_cache_ms", &c.leaderboard_cache_ms, 0, 60000},
      {"rate_per_address", &c.rate_per_address, 0, 1000000},   {"burst_per_address", &c.burst_per_address, 0, 1000000},
      {"rate_per_device", &c.rate_per_device, 0, 1000000},     {"burst_per_device", &c.burst_per_device, 0, 1000000},
      {"score_rise_per_minute", &c.score_rise_per_minute, 0, 60000}, {"score_rise_burst", &c.score_rise_burst, 0, 2147483647},
      {"online_turn_ms", &c.online_turn_ms, 10, 3600000},       {"online_fill_ms", &c.online_fill_ms, 0, 3600000},
      {"online_away_ms", &c.online_away_ms, 10, 3600000},       {"online_wait_ms", &c.online_wait_ms, 10, 120000},
      {"online_computer_ms", &c.online_computer_ms, 0, 60000},
      {"online_rate_per_address", &c.online_rate_per_address, 0, 1000000},
      {"online_burst_per_address", &c.online_burst_per_address, 0, 1000000},
      {"online_rate_per_device", &c.online_rate_per_device, 0, 1000000},
      {"online_burst_per_device", &c.online_burst_per_device, 0, 1000000},
      {"online_shared", &c.online_shared, 0, 1},
  };
  std::set<std::string> seen;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  // Returns a copy of r as it stands, with the values of earlier lines already stored, so callers
  // must look at error before they use config.
  auto fail = [&](const std::string& why) {
    r.error = "line " + std::to_string(n) + ": " + why;
    return r;
  };
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number in a message matches what an editor shows.
    ++n;
    std::string t = trim(line);
    // A "#" further along is part of the value: "threads = 4 # four" hands "4 # four" to read_int
    // and is refused.
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return fail("expected key = value");
    std::string key = trim(t.substr(0, eq));
    std::string value = trim(t.substr(eq + 1));
    // A repeated key is an error even if both lines give the same value, so no line can silently
    // override an earlier one.
    if (!seen.insert(key).second) return fail("duplicate key " + key);
    bool known = false;
    for (auto& [name, field] : paths) {
      if (key != name) continue;
      known = true;
      if (!valid_path(value)) return fail(key + " must be a path like /leaderboard (letters, digits, / _ - .)");
      *field = value;
    }
    for (IntKey& k : ints) {
      if (key != k.name) continue;
      known = true;
      if (!read_int(value, k.lo, k.hi, *k.field))
        return fail(key + " must be an integer from " + std::to_string(k.lo) + " to " + std::to_string(k.hi));
    }
    if (!known) return fail("unknown key " + key);
  }
  // Compares the final paths, defaults included: setting register_path to /leaderboard alone is
  // refused, because the untouched leaderboard_path already has that value.
  std::set<std::string> distinct;
  for (auto& [name, field] : paths) {
    if (!distinct.insert(*field).second) {
      r.error = "two endpoints share the path " + *field;
      return r;
    }
  }
  // Settings that contradict each other are refused, not quietly resolved.
  if (c.oldest_version > c.latest_version) r.error = "oldest_version is above latest_version";
  struct Pair {
    const char* rate;
    int64_t rate_v;
    const char* burst;
    int64_t burst_v;
  } pairs[] = {{"rate_per_address", c.rate_per_address, "burst_per_address", c.burst_per_address},
               {"rate_per_device", c.rate_per_device, "burst_per_device", c.burst_per_device},
               {"score_rise_per_minute", c.score_rise_per_minute, "score_rise_burst", c.score_rise_burst}};
  // An earlier error is kept, so one message comes out. A rate of 5 with a burst of 0 is refused;
  // a rate of 0 with a burst of 0 passes, since that limit is off.
  for (const Pair& p : pairs) {
    if (r.error.empty() && p.rate_v > 0 && p.burst_v < 1)
      r.error = std::string(p.burst) + " is 0 while " + p.rate + " is on: nothing could pass";
  }
  return r;
}

ConfigResult load_config(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    ConfigResult r;
    r.error = "cannot read " + path;
    return r;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  ConfigResult r = parse_config(ss.str());
  if (!r.error.empty()) r.error = path + ": " + r.error;
  return r;
}

}  // namespace ludo_server
