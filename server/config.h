// The server's configuration file: endpoint paths, the ad switches it hands
// out, the version codes that decide "version_control", and its thread count.
// Lines are `key = value`; `#` starts a comment line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ludo_server {

struct Paths {
  std::string ads_settings = "/ads_settings";
  std::string register_player = "/register";
  std::string get_score = "/get_score";
  std::string update_score = "/update_score";
  std::string multi_score = "/multi_score";
  std::string leaderboard = "/leaderboard";
};

struct Config {
  Paths paths;
  int64_t main_menu_banner = 1;
  int64_t computer_banner = 1;
  int64_t online_banner = 1;
  int64_t exit_inter = 1;
  int64_t orvikad = 0;
  // Installed versions at or above `latest_version` are current; from
  // `oldest_version` up to it an update is offered; below it one is forced.
  int64_t latest_version = 1;
  int64_t oldest_version = 1;
  // Worker threads; each keeps one client connection while it is open.
  int64_t threads = 64;
  // Most PostgreSQL connections one process opens; requests beyond wait.
  int64_t database_connections = 16;
  // Online matches' clocks, in milliseconds: a player's time for each action,
  // a quick match's wait before the computer fills it, how long without a
  // request a seat stays present, how long a wait is held, and the
  // computer's pace.
  int64_t online_turn_ms = 20000;
  int64_t online_fill_ms = 20000;
  int64_t online_away_ms = 60000;
  int64_t online_wait_ms = 25000;
  int64_t online_computer_ms = 700;
};

struct ConfigResult {
  Config config;
  std::string error;  // empty when the text was valid; names the line otherwise
};

ConfigResult parse_config(const std::string& text);
// A file that cannot be read is an error, like a malformed one.
ConfigResult load_config(const std::string& path);
std::vector<std::string> config_keys();

}  // namespace ludo_server
