// The key-value store kept in a SQLite file in the data folder. This header
// names no SQLite type, so the app can open the store without including
// SQLite.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/store.h"

namespace eng {

// Where the store tells the player about trouble after start-up.
using StoreReport = std::function<void(const std::string&)>;

// One durable transaction per write. A write that cannot reach the file
// (disk full, I/O error, the file held too long by another copy) keeps its
// value in memory, is reported once, and is tried again with the next write.
// While the file cannot be opened at all the store runs on memory, reading
// what the file held when it could be read, and opens the file at the next
// write that finds it usable.
class SqliteStore : public KeyValueStore {
 public:
  struct Impl;
  explicit SqliteStore(std::unique_ptr<Impl> impl);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  int get_int(const std::string& key) override;
  std::string get_string(const std::string& key) override;
  void set_int(const std::string& key, int value) override;
  void set_string(const std::string& key, const std::string& value) override;
  bool has_key(const std::string& key) override;

  // Full path of the database file.
  const std::string& path() const;
  // True while the file is open; false while running on memory.
  bool on_disk() const;
  // Writes that have not reached the file yet.
  size_t unsaved() const;

 private:
  std::unique_ptr<Impl> impl_;
};

struct OpenResult {
  std::unique_ptr<KeyValueStore> store;  // never null
  std::vector<std::string> messages;     // for the player, to be shown once
};

// Opens data_dir/game.db, creating the folder and the file as needed. Only a
// file that SQLite finds damaged or that is not ours is moved aside (never
// deleted, with its log) and a fresh one started. A file that cannot be used
// now (busy, read-only, disk full, I/O error) is never moved: the store runs
// on memory as described above. Either case adds one message; later trouble
// goes to `report`.
OpenResult open_store(const std::string& data_dir, StoreReport report = {});

}  // namespace eng
