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
  std::string banner_id = "house-banner-1";
  std::string inter_id = "house-interstitial-1";
  std::string store_link = "https://play.example.com/store/apps/details?id=com.example.ludo";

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
