// Storage with a read model of the leaderboard in memory: every player's
// name and scores, the number of players above each score, and the top
// rows of both tables. A leaderboard request is then answered from memory,
// without waiting on the database, so the network thread may answer it.
//
// Writes through this object go to the database, and the player written is
// read back into the model before the write returns: this process sees its
// own acknowledged writes at once. Writes by other processes on the same
// database show within `keep`: the model is checked against the database
// when it is older than `keep` / 2 (in the background) and at the latest
// when it is `keep` old (the request waits), and loaded again when the
// database says someone else wrote (or cannot say: then a request that
// finds the model `keep` old asks the database rather than wait for the
// load). A `keep` of zero keeps nothing: every request is the database's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "storage.h"

namespace ludo_server {

// The model itself: not safe for threads on its own.
class LeaderboardModel {
 public:
  explicit LeaderboardModel(size_t top) : top_(top) {}
  // Sets the player's row (nullopt: the player is gone).
  void put(const std::string& unique, const std::optional<PlayerView>& p);
  void set_top(const Leaderboard& lb);
  // What the database would answer for `unique`, as of the last put/set_top.
  Leaderboard answer(const std::string& unique) const;
  // The same for a player read elsewhere (nullopt: unknown).
  Leaderboard answer_for(const std::optional<PlayerView>& p) const;
  size_t top() const { return top_; }
  size_t players() const { return players_.size(); }

 private:
  struct Row {
    std::string name;
    int64_t score[2] = {0, 0};
  };
  void count(int board, int64_t score, int64_t d);
  int64_t above(int board, int64_t score) const;

  size_t top_;
  std::unordered_map<std::string, Row> players_;
  // Players per rank-tree node, per table: the count above a score is a
  // sum of at most 31 of them.
  std::unordered_map<int64_t, int64_t> nodes_[2];
  std::vector<Entry> top_rows_[2];
};

class LeaderboardCache : public Storage {
 public:
  LeaderboardCache(Storage& inner, std::chrono::milliseconds keep);
  ~LeaderboardCache() override;
  LeaderboardCache(const LeaderboardCache&) = delete;
  LeaderboardCache& operator=(const LeaderboardCache&) = delete;

  // True when leaderboard() answers from memory now, without the database.
  bool answers_now() const;

  using Storage::raise_score;
  using Storage::register_player;
  Registration register_player(const std::string& unique, const std::string& name, const TokenCheck& check,
                               const std::string& fresh_hash) override;
  std::optional<int64_t> score(Board board, const std::string& unique) override { return inner_.score(board, unique); }
  Raise raise_score(Board board, const std::string& unique, int64_t score, const TokenCheck& check,
                    const RiseLimit& limit) override;
  Leaderboard leaderboard(const std::string& unique, size_t top) override;
  std::optional<PlayerView> player(const std::string& unique) override { return inner_.player(unique); }
  Access check_token(const std::string& unique, const std::string& presented_hash) override {
    return inner_.check_token(unique, presented_hash);
  }
  void import_players(const std::vector<PlayerRecord>& players) override;
  int64_t count_above(Board board, int64_t score) override { return inner_.count_above(board, score); }
  std::vector<PlayerRecord> list_players(int64_t offset, int64_t limit) override {
    return inner_.list_players(offset, limit);
  }
  int64_t player_count() override { return inner_.player_count(); }
  bool rename_player(const std::string& unique, const std::string& name) override;
  bool reset_score(Board board, const std::string& unique) override;
  bool remove_player(const std::string& unique) override;
  std::vector<std::string> durability() override { return inner_.durability(); }
  std::optional<uint64_t> foreign_changes() override { return inner_.foreign_changes(); }

 private:
  using Clock = std::chrono::steady_clock;
  // A write through this object: counted before it starts, so that a write
  // that went past this object shows as more writes begun in `inner_`.
  template <class F>
  auto write(const std::string& unique, F&& f);
  void read_back(const std::string& unique);
  // Brings the model up to date with the database; loads it anew when
  // someone else wrote. Throws StorageError.
  void refresh(size_t top, int64_t within_ms);
  std::shared_ptr<LeaderboardModel> load(size_t top);
  bool passed_by() const;
  int64_t age_ms() const;
  void refresher();
  void wake_refresher();
  bool kept_model(size_t top) const;  // a model of these rows, not known to be stale

  Storage& inner_;
  const std::chrono::milliseconds keep_;
  const Clock::time_point epoch_ = Clock::now();

  std::atomic<uint64_t> forwarded_{0};  // write calls sent on to inner_
  std::atomic<int64_t> in_flight_{0};   // of those, not returned yet
  mutable std::shared_mutex mu_;        // the model's contents and the fields below
  std::shared_ptr<LeaderboardModel> model_;
  std::atomic<int64_t> checked_ms_{0};  // since epoch_: when the model was last known current
  std::optional<uint64_t> marker_;      // inner_.foreign_changes() then
  std::atomic<int64_t> base_excess_{0};  // inner_'s writes beyond ours, as of the last load
  std::atomic<bool> stale_{false};  // a write the model cannot follow (an import, a failed read-back)

  std::mutex refresh_mu_;             // one refresh at a time
  std::mutex apply_mu_;               // read-backs in order; the fields below
  std::vector<std::string> written_;  // players written while a load runs
  bool loading_ = false;
  std::atomic<bool> bg_pending_{false};
  std::mutex bg_mu_;
  std::condition_variable bg_cv_;
  bool bg_wanted_ = false, bg_stop_ = false;
  std::thread bg_;
};

}  // namespace ludo_server
