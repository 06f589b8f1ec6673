// Storage in PostgreSQL, for many players and any number of server
// processes: the processes keep nothing of their own, the database holds
// every player, the rank tree and the tie order. A pool of connections, one
// per worker at a time; a lost connection is reopened on the next request.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage.h"

namespace ludo_server {

class PgConn;

class PgStorage : public Storage {
 public:
  static constexpr int kSchemaVersion = 2;

  // Connects, and creates or upgrades the schema (one process at a time).
  // Opens at most `connections` connections; more requests wait for one.
  // Throws StorageError when the database cannot be reached or is newer.
  explicit PgStorage(const std::string& url, size_t connections = 16);
  ~PgStorage() override;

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

 private:
  class Lease;
  template <class F>
  auto with_connection(F&& f) -> decltype(f(std::declval<PgConn&>()));

  std::unique_ptr<PgConn> acquire();
  void give_back(std::unique_ptr<PgConn> c);

  std::string conninfo_;
  size_t max_open_;
  std::mutex pool_mu_;
  std::condition_variable pool_cv_;
  size_t open_ = 0;  // connections in use or idle, and slots being connected
  std::vector<std::unique_ptr<PgConn>> idle_;
};

}  // namespace ludo_server
