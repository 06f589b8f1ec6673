#include "leaderboard_cache.h"

namespace ludo_server {

namespace {
constexpr size_t kMaxRanks = 100000;  // scores kept per table before starting over
}

Registration LeaderboardCache::register_player(const std::string& unique, const std::string& name,
                                               const TokenCheck& check, const std::string& fresh_hash) {
  Registration r = inner_.register_player(unique, name, check, fresh_hash);
  changed();
  return r;
}

Raise LeaderboardCache::raise_score(Board board, const std::string& unique, int64_t score, const TokenCheck& check,
                                    const RiseLimit& limit) {
  Raise r = inner_.raise_score(board, unique, score, check, limit);
  changed();
  return r;
}

bool LeaderboardCache::rename_player(const std::string& unique, const std::string& name) {
  bool known = inner_.rename_player(unique, name);
  changed();
  return known;
}

bool LeaderboardCache::reset_score(Board board, const std::string& unique) {
  bool known = inner_.reset_score(board, unique);
  changed();
  return known;
}

bool LeaderboardCache::remove_player(const std::string& unique) {
  bool known = inner_.remove_player(unique);
  changed();
  return known;
}

void LeaderboardCache::import_players(const std::vector<PlayerRecord>& players) {
  inner_.import_players(players);
  changed();
}

Leaderboard LeaderboardCache::leaderboard(const std::string& unique, size_t top) {
  if (keep_.count() <= 0) return inner_.leaderboard(unique, top);
  // The version is read before anything else: what a write changes after
  // this point is never kept under it.
  const uint64_t version = version_.load();
  const Clock::time_point now = Clock::now();
  std::shared_ptr<Kept> k;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (kept_ && kept_->top == top && fresh(*kept_, version, now)) k = kept_;
  }
  if (!k) {
    Leaderboard lb = inner_.leaderboard(unique, top);
    auto fresh_kept = std::make_shared<Kept>();
    fresh_kept->version = version;
    fresh_kept->when = now;
    fresh_kept->top = top;
    fresh_kept->rows.computer.top = lb.computer.top;
    fresh_kept->rows.multi.top = lb.multi.top;
    std::lock_guard<std::mutex> lock(mu_);
    kept_ = std::move(fresh_kept);
    return lb;
  }
  Leaderboard lb;
  lb.computer.top = k->rows.computer.top;
  lb.multi.top = k->rows.multi.top;
  std::optional<PlayerView> p = inner_.player(unique);
  if (!p) return lb;
  const int64_t scores[2] = {p->vscomputer, p->vsmulti};
  BoardView* views[2] = {&lb.computer, &lb.multi};
  for (int b = 0; b < 2; ++b) {
    if (scores[b] <= 0) continue;
    Kept::Stripe& s = k->ranks[b][static_cast<uint64_t>(scores[b]) % Kept::kStripes];
    std::optional<int64_t> above;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      auto it = s.above.find(scores[b]);
      if (it != s.above.end()) above = it->second;
    }
    if (!above) {
      above = inner_.count_above(b == 0 ? Board::computer : Board::multi, scores[b]);
      std::lock_guard<std::mutex> lock(s.mu);
      if (s.above.size() >= kMaxRanks / Kept::kStripes) s.above.clear();
      s.above.emplace(scores[b], *above);
    }
    views[b]->own = OwnEntry{p->name, 1 + *above, scores[b]};
  }
  return lb;
}

}  // namespace ludo_server
