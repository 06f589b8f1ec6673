// Settings of scene objects that a deployment may change: the web service's
// endpoints, the ad unit identifiers and the store page link. They come from
// one `settings.ini` in the data folder, over built-in defaults that work on
// a fresh machine (the web service on loopback).
#pragma once

#include <string>
#include <vector>

namespace eng {

struct Settings {
  std::string ads_settings_url = "http://127.0.0.1:8080/ads_settings";
  std::string register_url = "http://127.0.0.1:8080/register";
  std::string get_score_url = "http://127.0.0.1:8080/get_score";
  std::string update_score_url = "http://127.0.0.1:8080/update_score";
  std::string multi_score_url = "http://127.0.0.1:8080/multi_score";
  std::string leaderboard_url = "http://127.0.0.1:8080/leaderboard";
  // The online matches' endpoints live under this root (`/quick`, `/wait`, ...).
  std::string online_url = "http://127.0.0.1:8080/online";
  // The browser game's page: a room's shared link is `<site_url>/?room=CODE`.
  std::string site_url = "http://127.0.0.1:8080";
  std::string banner_id = "house-banner-1";
  std::string inter_id = "house-interstitial-1";
  // The store's web address; the game's page path and query are the game's own.
  std::string store_host = "https://play.example.com";
  // "1": behave as if the device had no network (try the offline paths).
  std::string offline = "0";
  // Seconds a web-service request may take to connect, and in all.
  std::string http_connect_timeout = "3";
  std::string http_timeout = "8";

  bool force_offline() const { return offline == "1"; }
  // Puts the web-service endpoints (the six, and the online root) under one
  // base address.
  void set_server_base(const std::string& base);
  double connect_timeout_s() const;
  double total_timeout_s() const;

  // Reads `key = value` lines ('#' comments, blank lines ignored). Unknown
  // keys and malformed lines are reported in `errors` ("settings.ini:LINE:
  // what") and leave every value at its default; a missing file is no error.
  struct LoadResult {
    bool found = false;
    std::vector<std::string> errors;
  };
  LoadResult load_file(const std::string& path);
  LoadResult load_text(const std::string& text, const std::string& file_name = "settings.ini");

  // Every key, for documentation and error messages.
  static std::vector<std::string> keys();
  std::string* field(const std::string& key);
};

}  // namespace eng
