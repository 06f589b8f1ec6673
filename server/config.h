// The server's configuration file: endpoint paths, the ad switches it hands
// out, the version codes that decide "version_control", its threads, the
// bounds every connection is held to, and the limits that hold back abuse.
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
  // Worker threads that run the storage calls and file reads, off the
  // network threads.
  int64_t threads = 16;
  // Most PostgreSQL connections one process opens; requests beyond wait.
  int64_t database_connections = 16;
  // Network threads; each serves any number of connections.
  int64_t io_threads = 4;
  // Bounds of one request: its header section (request line included) in
  // bytes and in fields, its body, and the time from its first byte (or the
  // connection's start) until it has all arrived.
  int64_t max_header_bytes = 8192;
  int64_t max_header_count = 64;
  int64_t max_body_bytes = 4096;
  int64_t request_timeout_ms = 10000;
  // How long a keep-alive connection may wait for its next request.
  int64_t idle_timeout_ms = 30000;
  // Open connections from one client address; more are refused at once.
  int64_t max_connections_per_address = 256;
  // After SIGTERM: how long answers under way may take before the rest are
  // closed.
  int64_t shutdown_grace_ms = 3000;
  // How long the leaderboard's top rows and ranks are kept; writes by this
  // process drop them at once, other processes' show within this time.
  int64_t leaderboard_cache_ms = 1000;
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
  // Online matches' clocks, in milliseconds: a player's time for each action,
  // a quick match's wait before the computer fills it, how long without a
  // request a seat stays present, how long a wait is held, and the
  // computer's pace.
  int64_t online_turn_ms = 20000;
  int64_t online_fill_ms = 20000;
  int64_t online_away_ms = 60000;
  int64_t online_wait_ms = 25000;
  int64_t online_computer_ms = 700;
  // The online endpoints' own request limits, per address and per device
  // (a rate of 0 turns one off): a seat in play asks far more often than a
  // score report.
  int64_t online_rate_per_address = 200;
  int64_t online_burst_per_address = 800;
  int64_t online_rate_per_device = 20;
  int64_t online_burst_per_device = 80;
  // 1: every process on the same PostgreSQL database serves every online
  // match (the database orders each match's actions); PostgreSQL only.
  int64_t online_shared = 0;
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
