// The key-value store kept in a SQLite file in the data folder. This header
// names no SQLite type, so the app can open the store without pulling SQLite
// in above platform/.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/services.h"

namespace eng {

// One durable transaction per write. A failed write (disk full, file gone)
// is dropped and leaves the previous value in place.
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

 private:
  std::unique_ptr<Impl> impl_;
};

struct OpenResult {
  std::unique_ptr<KeyValueStore> store;  // never null
  std::vector<std::string> messages;     // for the player, to be shown once
};

// Opens data_dir/game.db, creating the folder and the file as needed. A file
// that cannot be used as our database is moved aside (never deleted) and a
// fresh one started; a folder that cannot be written gives a MemoryStore.
// Either case adds one message.
OpenResult open_store(const std::string& data_dir);

}  // namespace eng
