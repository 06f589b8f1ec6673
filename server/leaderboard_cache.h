// Storage with the leaderboard's shared parts kept for a moment: the top
// rows of both tables, and the rank that goes with each score. A request
// then costs one lookup of its own player. Every write through this object
// drops what is kept, so this process answers each of its acknowledged
// writes at once; writes by other processes on the same database show
// within `keep` at most. A `keep` of zero keeps nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "storage.h"

namespace ludo_server {

class LeaderboardCache : public Storage {
 public:
  LeaderboardCache(Storage& inner, std::chrono::milliseconds keep) : inner_(inner), keep_(keep) {}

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

 private:
  using Clock = std::chrono::steady_clock;
  // What was read at `version`, at `when`.
  struct Kept {
    uint64_t version = 0;
    Clock::time_point when;
    size_t top = 0;
    Leaderboard rows;  // top rows only
    // Score -> players above it, per table, in stripes by score so that
    // parallel requests seldom wait for each other.
    struct Stripe {
      std::mutex mu;
      std::unordered_map<int64_t, int64_t> above;
    };
    static constexpr size_t kStripes = 32;
    Stripe ranks[2][kStripes];
  };
  void changed() { ++version_; }
  bool fresh(const Kept& k, uint64_t version, Clock::time_point now) const {
    return k.version == version && now - k.when < keep_;
  }

  Storage& inner_;
  const std::chrono::milliseconds keep_;
  std::atomic<uint64_t> version_{1};
  std::mutex mu_;
  std::shared_ptr<Kept> kept_;
};

}  // namespace ludo_server
