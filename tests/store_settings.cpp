/*
 * Checks how Settings turns key = value text into fields. The tests feed text through load_text,
 * or a file through load_file, then compare the returned errors and use changed() to see which
 * fields moved away from their defaults. The rule behind most cases is all or nothing: a single
 * bad line leaves every field at its default.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "store/settings.h"

namespace fs = std::filesystem;
using eng::Settings;

namespace {

// Every field that differs from the built-in default.
std::map<std::string, std::string> changed(Settings& s) {
  // A fresh Settings supplies the defaults, so no default value is spelled out here. After loading
  // only "offline = 1" the result is {offline: 1}. The pointers from field() are used unchecked,
  // which relies on every listed key having a field, as EveryKeyNamesAField checks.
  Settings d;
  std::map<std::string, std::string> out;
  for (const std::string& k : Settings::keys()) {
    if (*s.field(k) != *d.field(k)) out[k] = *s.field(k);
  }
  return out;
}

TEST(Settings, EveryKeyNamesAField) {
  Settings s;
  for (const std::string& k : Settings::keys()) EXPECT_NE(s.field(k), nullptr) << k;
  // Pinned on purpose: adding or removing a key fails here until the count is updated.
  EXPECT_EQ(Settings::keys().size(), 14u);
  // Key lookup is case-sensitive, and an unknown name gives null.
  EXPECT_EQ(s.field("Banner_id"), nullptr);
  EXPECT_EQ(s.field("banner_id"), &s.banner_id);
}

struct TextCase {
  const char* what;
  std::string text;
  std::vector<std::string> errors;  // each error starts with this, in order
  // The complete set of changed fields, so an empty map means nothing was applied.
  std::map<std::string, std::string> values;
};

TEST(Settings, LoadText) {
  const TextCase cases[] = {
      {"empty", "", {}, {}},
      {"comments, blanks, spacing, CRLF and a byte-order mark",
       "\xEF\xBB\xBF# deployment\r\n\r\n   banner_id   =  unit 7  \r\n\t# register_url = nope\n"
       "store_host=https://shop.example:8443\noffline = 1\nhttp_timeout = 2.5\n",
       {},
       {{"banner_id", "unit 7"}, {"store_host", "https://shop.example:8443"}, {"offline", "1"},
        {"http_timeout", "2.5"}}},
      {"every url key",
       "ads_settings_url = https://h/a\nregister_url = http://h/r\nget_score_url = http://h/g\n"
       "update_score_url = http://h/u\nmulti_score_url = http://h/m\nleaderboard_url = http://h/l\n"
       "online_url = http://h/o\nsite_url = https://play.h\ninter_id = i\n",
       {},
       {{"ads_settings_url", "https://h/a"},
        {"register_url", "http://h/r"},
        {"get_score_url", "http://h/g"},
        {"update_score_url", "http://h/u"},
        {"multi_score_url", "http://h/m"},
        {"leaderboard_url", "http://h/l"},
        {"online_url", "http://h/o"},
        {"site_url", "https://play.h"},
        {"inter_id", "i"}}},
      {"unknown key", "banner_id = b\n\nbannerid = x\n",
       {"settings.ini:3: unknown key 'bannerid' (known keys: ads_settings_url, "}, {}},
      {"line without =", "# c\nbanner_id b\n", {"settings.ini:2: expected 'key = value'"}, {}},
      {"missing key", " = x\n", {"settings.ini:1: missing key"}, {}},
      {"duplicate key", "inter_id = a\nbanner_id = b\n\ninter_id = c\n",
       {"settings.ini:4: duplicate key 'inter_id' (first set on line 1)"}, {}},
      {"empty value", "inter_id =   \n", {"settings.ini:1: empty value for 'inter_id'"}, {}},
      {"url without scheme", "register_url = 127.0.0.1:8080/register\n",
       {"settings.ini:1: 'register_url' must be an http:// or https:// address"}, {}},
      {"store host is a url too", "store_host = market://details?id=x\n",
       {"settings.ini:1: 'store_host' must be an http:// or https:// address"}, {}},
      {"offline is 0 or 1", "offline = yes\n", {"settings.ini:1: 'offline' must be 0 or 1"}, {}},
      {"timeouts are seconds", "http_connect_timeout = 0\nhttp_timeout = 1e9\n",
       {"settings.ini:1: 'http_connect_timeout' must be a number of seconds",
        "settings.ini:2: 'http_timeout' must be a number of seconds"},
       {}},
      {"bare scheme", "leaderboard_url = https://\n",
       {"settings.ini:1: 'leaderboard_url' must be an http:// or https:// address"}, {}},
      // Good lines around bad ones are not applied either.
      {"every error is listed",
       "banner_id = fine\nnonsense\nget_score_url = ftp://x\nbanner_id = again\ncolour = red\n",
       {"settings.ini:2: expected", "settings.ini:3: 'get_score_url'",
        "settings.ini:4: duplicate key 'banner_id'", "settings.ini:5: unknown key 'colour'"},
       {}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s;
    auto r = s.load_text(c.text);
    EXPECT_TRUE(r.found);
    // Must stop the case on a mismatch, since the loop below indexes r.errors by the expected
    // count.
    ASSERT_EQ(r.errors.size(), c.errors.size()) << ::testing::PrintToString(r.errors);
    for (size_t i = 0; i < c.errors.size(); ++i) {
      // Only the start is compared, so the tail of a message, such as the key list, can change
      // freely.
      EXPECT_EQ(r.errors[i].rfind(c.errors[i], 0), 0u) << r.errors[i];
    }
    // Map equality catches unexpected changes as well as missing ones.
    EXPECT_EQ(changed(s), c.values);
  }
}

TEST(Settings, LoadFile) {
  fs::path dir = fs::temp_directory_path() / ("ludo-settings-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string path = (dir / "settings.ini").string();

  Settings s;
  // An absent file is no error: found is false and the defaults stand.
  auto missing = s.load_file(path);
  EXPECT_FALSE(missing.found);
  EXPECT_TRUE(missing.errors.empty());
  EXPECT_TRUE(changed(s).empty());

  // The temporary stream is closed at the end of this statement, so the text is on file before
  // load_file reads it.
  std::ofstream(path) << "inter_id = house-2\n";
  auto good = s.load_file(path);
  EXPECT_TRUE(good.found);
  EXPECT_TRUE(good.errors.empty());
  EXPECT_EQ(s.inter_id, "house-2");

  std::ofstream(path) << "inter_id = house-3\nregister_url = localhost\n";
  // A new object, because s already holds "house-2" and would not compare as unchanged.
  Settings t;
  auto bad = t.load_file(path);
  ASSERT_EQ(bad.errors.size(), 1u);
  EXPECT_EQ(bad.errors[0].rfind(path + ":2: ", 0), 0u) << bad.errors[0];
  EXPECT_TRUE(changed(t).empty());

  fs::remove_all(dir);
}

}  // namespace
