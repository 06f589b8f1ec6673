// The key-value store of the web build: kept in a file on the browser's
// IndexedDB (emscripten's IDBFS, mounted and loaded by the page before the
// game starts). Each write replaces the file whole (a temporary name, then a
// rename) and asks the page to copy the folder to IndexedDB; the page runs
// one copy at a time and another after it when writes came in meanwhile.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/store.h"

namespace web {

class WebStore : public eng::KeyValueStore {
 public:
  // `dir`: the mounted folder. `messages` gets what the player should be
  // told once (a damaged file set aside).
  WebStore(std::string dir, std::vector<std::string>* messages);

  int get_int(const std::string& key) override;
  std::string get_string(const std::string& key) override;
  void set_int(const std::string& key, int value) override;
  void set_string(const std::string& key, const std::string& value) override;
  bool has_key(const std::string& key) override;

  const std::string& path() const { return path_; }

 private:
  void save();

  std::string dir_, path_;
  std::map<std::string, int> ints_;
  std::map<std::string, std::string> strings_;
  bool reported_ = false;
};

// Asks the page to copy the store's folder to IndexedDB (see web_pre.js).
void sync_storage();

}  // namespace web
