// Online matches in SQLite: tables of their own in the service's file (or
// any file), one connection, write-ahead log and full sync.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "online/match_store.h"

struct sqlite3;

namespace ludo_server::online {

class SqliteMatchStore : public MatchStore {
 public:
  static constexpr int kSchemaVersion = 1;
  // Throws StorageError when the file cannot be opened or is from a newer server.
  explicit SqliteMatchStore(const std::string& path);
  ~SqliteMatchStore() override;
  void commit(const Batch& batch) override;
  std::vector<std::string> open_matches() override;
  std::optional<StoredMatch> load(const std::string& id) override;
  std::optional<Rating> rating(const std::string& player) override;
  std::vector<Rating> top_ratings(size_t n) override;
  int64_t count_rated_above(int rating) override;

 private:
  void exec(const char* sql);
  [[noreturn]] void fail(const char* what);
  std::mutex mu_;
  sqlite3* db_ = nullptr;
};

}  // namespace ludo_server::online
