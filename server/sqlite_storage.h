// Storage in one SQLite file: write-ahead log, full sync, one writer
// connection behind a lock and a small pool of reader connections, which the
// log lets read while a write is under way.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage.h"

namespace ludo_server {

class SqliteDb;

class SqliteStorage : public Storage {
 public:
  static constexpr int kSchemaVersion = 2;

  // Opens or creates the file and brings its schema up to date. Throws
  // StorageError if it is not a database or comes from a newer server.
  explicit SqliteStorage(const std::string& path);
  ~SqliteStorage() override;

  using Storage::raise_score;
  using Storage::register_player;
  Registration register_player(const std::string& unique, const std::string& name, const TokenCheck& check,
                               const std::string& fresh_hash) override;
  std::optional<int64_t> score(Board board, const std::string& unique) override;
  Raise raise_score(Board board, const std::string& unique, int64_t score, const TokenCheck& check,
                    const RiseLimit& limit) override;
  Leaderboard leaderboard(const std::string& unique, size_t top) override;
  std::optional<PlayerView> player(const std::string& unique) override;
  Access check_token(const std::string& unique, const std::string& presented_hash) override;
  void import_players(const std::vector<PlayerRecord>& players) override;

  int64_t count_above(Board board, int64_t score) override;
  std::vector<PlayerRecord> list_players(int64_t offset, int64_t limit) override;
  int64_t player_count() override;
  bool rename_player(const std::string& unique, const std::string& name) override;
  bool reset_score(Board board, const std::string& unique) override;
  bool remove_player(const std::string& unique) override;
  std::vector<std::string> durability() override;
  std::optional<uint64_t> foreign_changes() override;

 private:
  class Reader;
  std::unique_ptr<SqliteDb> open_connection() const;
  Reader reader();

  std::string path_;
  std::mutex write_mu_;
  std::unique_ptr<SqliteDb> writer_;
  std::mutex pool_mu_;
  std::vector<std::unique_ptr<SqliteDb>> idle_readers_;
};

}  // namespace ludo_server
