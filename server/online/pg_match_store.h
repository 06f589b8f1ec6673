// Online matches in PostgreSQL: the same tables as in SQLite, created under
// an advisory lock so several processes may start at once. One connection,
// reopened when it breaks. (One process serves a match: the matches are held
// in its memory.)
#pragma once

#include <mutex>
#include <string>

#include "online/match_store.h"

struct pg_conn;

namespace ludo_server::online {

class PgMatchStore : public MatchStore {
 public:
  // Throws StorageError when the database cannot be reached.
  explicit PgMatchStore(const std::string& url);
  ~PgMatchStore() override;
  void commit(const Batch& batch) override;
  std::vector<std::string> open_matches() override;
  std::optional<StoredMatch> load(const std::string& id) override;
  std::optional<Rating> rating(const std::string& player) override;
  std::vector<Rating> top_ratings(size_t n) override;
  int64_t count_rated_above(int rating) override;

 private:
  void connect();
  std::mutex mu_;
  std::string url_;
  pg_conn* conn_ = nullptr;
};

}  // namespace ludo_server::online
