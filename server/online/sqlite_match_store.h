// Online matches in SQLite: tables of their own in the service's file (or
// any file), one connection, write-ahead log and full sync. The inputs of
// matches in play are appended to one log table, so a commit writes a few
// pages however many matches it holds; the rows of each are found through
// a list in memory. When a match finishes its inputs move to a table kept
// in match order.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "online/match_store.h"

struct sqlite3;

namespace ludo_server::online {

class SqliteMatchStore : public MatchStore {
 public:
  static constexpr int kSchemaVersion = 2;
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
  struct Logged {
    int64_t last = 0;           // the match's last input number
    std::vector<int64_t> rows;  // its rows in the log, in order
  };
  std::unordered_map<std::string, Logged> logged_;
};

}  // namespace ludo_server::online
