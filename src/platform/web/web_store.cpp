/*
 * Keeps integer and string settings in two in-memory maps, filled from one JSON file at
 * construction. Reads touch just the maps; each set changes a map and then rewrites the whole file
 * through save(), which ends by asking the page to sync.
 */
#include "platform/web/web_store.h"

#include <emscripten.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

namespace web {

namespace {
constexpr const char* kFile = "game.kv";
constexpr size_t kMaxFileBytes = 4 << 20;
}  // namespace

void sync_storage() {
  EM_ASM({
    if (Module.ludoSyncStorage) Module.ludoSyncStorage();
  });
}

WebStore::WebStore(std::string dir, std::vector<std::string>* messages) : dir_(std::move(dir)) {
  path_ = dir_ + "/" + kFile;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;  // first start
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // With exceptions off, a parse error gives a discarded value; a file over 4 MiB (4 << 20 =
  // 4194304 bytes) gives null. Both fail is_object() below.
  auto json = text.size() <= kMaxFileBytes ? nlohmann::json::parse(text, nullptr, false) : nlohmann::json();
  bool good = json.is_object() && json.value("format", 0) == 1 && json.contains("ints") && json["ints"].is_object() &&
              json.contains("strings") && json["strings"].is_object();
  if (good) {
    for (auto& [k, v] : json["ints"].items())
      if (v.is_number_integer()) ints_[k] = v.get<int>();
    for (auto& [k, v] : json["strings"].items())
      if (v.is_string()) strings_[k] = v.get<std::string>();
    return;
  }
  // Never deleted: kept beside under a dated name, and the game starts fresh.
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::gmtime(&now));
  std::string aside = path_ + ".corrupt-" + stamp;
  // Moving the file frees the name for the next save(), which would otherwise overwrite the
  // unreadable data.
  std::rename(path_.c_str(), aside.c_str());
  sync_storage();
  if (messages) messages->push_back("the saved data could not be read; it was kept as " + aside + " and the game starts fresh");
}

// An unset key reads as 0, the same as a stored 0; has_key tells them apart.
int WebStore::get_int(const std::string& key) {
  auto it = ints_.find(key);
  return it == ints_.end() ? 0 : it->second;
}

std::string WebStore::get_string(const std::string& key) {
  auto it = strings_.find(key);
  return it == strings_.end() ? std::string() : it->second;
}

bool WebStore::has_key(const std::string& key) { return ints_.count(key) != 0 || strings_.count(key) != 0; }

void WebStore::set_int(const std::string& key, int value) {
  // Dropping the other map's entry keeps a key to one type, the last one set.
  strings_.erase(key);
  ints_[key] = value;
  save();
}

void WebStore::set_string(const std::string& key, const std::string& value) {
  ints_.erase(key);
  strings_[key] = value;
  save();
}

void WebStore::save() {
  nlohmann::json j;
  j["format"] = 1;
  j["ints"] = nlohmann::json::object();
  j["strings"] = nlohmann::json::object();
  for (auto& [k, v] : ints_) j["ints"][k] = v;
  // Invalid UTF-8 is replaced rather than refused, so a write never throws.
  for (auto& [k, v] : strings_) j["strings"][k] = v;
  std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string tmp = path_ + ".tmp";
  bool ok = false;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    // Tested after the flush so that failed buffered writes count; leaving the block closes the
    // stream before the rename.
    ok = static_cast<bool>(out);
  }
  ok = ok && std::rename(tmp.c_str(), path_.c_str()) == 0;
  if (!ok) {
    // Only the temporary file is lost: the previous file stays, and the maps keep the change, so
    // the next successful save writes it too.
    std::remove(tmp.c_str());
    if (!reported_) std::fprintf(stderr, "ludo: cannot write %s; this change is kept until the page closes\n", path_.c_str());
    reported_ = true;
    return;
  }
  sync_storage();
}

}  // namespace web
