// The server's configuration file: endpoint paths, the ad switches it hands
// out, the version codes that decide "version_control", its thread count,
// and the limits that hold back abuse.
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
  // Requests a second (on average) and at once, from one peer address and
  // for one device id; a rate of 0 turns that limit off.
  int64_t rate_per_address = 20;
  int64_t burst_per_address = 100;
  int64_t rate_per_device = 2;
  int64_t burst_per_device = 30;
  // How fast a device's score may rise: points a minute on average, and at
  // once (a device that reports its total after some time offline); 0 turns
  // it off. Matches take minutes, so honest players stay far below.
  int64_t score_rise_per_minute = 2;
  int64_t score_rise_burst = 30;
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
