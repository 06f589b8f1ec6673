/*
 * Answers leaderboard requests from a model in memory and passes writes on to the storage. After a
 * write, read_back() brings that player and the top rows into the model before the caller gets its
 * result. leaderboard() uses the model while it is young and not stale; otherwise refresh() loads
 * it anew or the storage is asked. Locks are taken in the order refresh_mu_, apply_mu_, mu_, and
 * player and board queries run outside mu_, so readers do not wait for them.
 */
#include "leaderboard_cache.h"

#include <limits>

#include "rank_tree.h"

namespace ludo_server {

// A Fenwick tree kept as a sparse map: each step adds the lowest set bit, so position 6 touches 6,
// 8, 16 and so on below kSize. Nodes that fall to zero are erased. The position must be at least
// 1, as 0 would never advance. Scores of zero or less are not ranked.
void LeaderboardModel::count(int board, int64_t score, int64_t d) {
  if (score <= 0) return;
  for (int64_t i = rank_tree::position(score); i < rank_tree::kSize; i += i & -i) {
    auto it = nodes_[board].try_emplace(i, 0).first;
    if ((it->second += d) == 0) nodes_[board].erase(it);
  }
}

// Sums the positions before this one: for position 7 it adds nodes 6 and 4. Equal scores share a
// position and are not counted, so two tied leaders both get rank 1 and the next player rank 3.
int64_t LeaderboardModel::above(int board, int64_t score) const {
  int64_t n = 0;
  for (int64_t i = rank_tree::position(score) - 1; i > 0; i -= i & -i) {
    auto it = nodes_[board].find(i);
    if (it != nodes_[board].end()) n += it->second;
  }
  return n;
}

void LeaderboardModel::put(const std::string& unique, const std::optional<PlayerView>& p) {
  auto it = players_.find(unique);
  if (it != players_.end()) {
    // The old scores must leave the trees before they are overwritten or erased, or they would go
    // on counting in everyone's rank.
    for (int b = 0; b < 2; ++b) count(b, it->second.score[b], -1);
    if (!p) {
      players_.erase(it);
      return;
    }
  } else {
    if (!p) return;
    it = players_.try_emplace(unique).first;
  }
  it->second.name = p->name;
  it->second.score[0] = p->vscomputer;
  it->second.score[1] = p->vsmulti;
  for (int b = 0; b < 2; ++b) count(b, it->second.score[b], +1);
}

void LeaderboardModel::set_top(const Leaderboard& lb) {
  top_rows_[0] = lb.computer.top;
  top_rows_[1] = lb.multi.top;
}

Leaderboard LeaderboardModel::answer_for(const std::optional<PlayerView>& p) const {
  Leaderboard lb;
  lb.computer.top = top_rows_[0];
  lb.multi.top = top_rows_[1];
  if (!p) return lb;
  const int64_t scores[2] = {p->vscomputer, p->vsmulti};
  BoardView* views[2] = {&lb.computer, &lb.multi};
  for (int b = 0; b < 2; ++b) {
    if (scores[b] > 0) views[b]->own = OwnEntry{p->name, 1 + above(b, scores[b]), scores[b]};
  }
  return lb;
}

Leaderboard LeaderboardModel::answer(const std::string& unique) const {
  auto it = players_.find(unique);
  if (it == players_.end()) return answer_for(std::nullopt);
  return answer_for(PlayerView{it->second.name, it->second.score[0], it->second.score[1]});
}

// A `keep` of zero or less turns the model off: no thread starts, and reads go straight to inner_.
LeaderboardCache::LeaderboardCache(Storage& inner, std::chrono::milliseconds keep) : inner_(inner), keep_(keep) {
  if (keep_.count() > 0) bg_ = std::thread([this] { refresher(); });
}

LeaderboardCache::~LeaderboardCache() {
  if (!bg_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(bg_mu_);
    bg_stop_ = true;
  }
  bg_cv_.notify_all();
  bg_.join();
}

int64_t LeaderboardCache::age_ms() const {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - epoch_).count();
  return now - checked_ms_.load();
}

// Writes that reached inner_ without passing here (another object on the
// same storage). In-flight writes of ours only make the difference smaller.
bool LeaderboardCache::passed_by() const {
  // With 12 writes begun, 9 of them ours and a base of 3, the difference is no excess; one more by
  // someone else gives 13 - 9 = 4, and the model counts as passed by.
  int64_t inner = static_cast<int64_t>(inner_.writes_begun());
  int64_t ours = static_cast<int64_t>(forwarded_.load());
  return inner - ours > base_excess_.load();
}

bool LeaderboardCache::answers_now() const {
  if (keep_.count() <= 0 || stale_.load()) return false;
  {
    std::shared_lock<std::shared_mutex> lock(mu_);
    if (!model_) return false;
  }
  // A margin, so that the answer that follows does not find the model expired.
  return age_ms() < keep_.count() - keep_.count() / 4 && !passed_by();
}

template <class F>
auto LeaderboardCache::write(const std::string& unique, F&& f) {
  // Counted before the call, so that a write of ours is not taken for someone else's once inner_
  // counts it.
  forwarded_.fetch_add(1);
  in_flight_.fetch_add(1);
  std::optional<decltype(f())> r;
  try {
    r.emplace(f());
  } catch (...) {
    // It may have been stored all the same.
    in_flight_.fetch_sub(1);
    stale_ = true;
    throw;
  }
  in_flight_.fetch_sub(1);
  read_back(unique);
  return std::move(*r);
}

void LeaderboardCache::read_back(const std::string& unique) {
  if (keep_.count() <= 0) return;
  // Held over both the reads and the put, so two writes of one player cannot apply their results
  // in the wrong order. refresh() publishes under it too, so `m` stays the current model.
  std::lock_guard<std::mutex> apply(apply_mu_);
  // A load under way may have read this player already; refresh() reads the noted ones again.
  if (loading_) written_.push_back(unique);
  std::shared_ptr<LeaderboardModel> m;
  {
    std::shared_lock<std::shared_mutex> lock(mu_);
    m = model_;
  }
  if (!m) return;
  try {
    std::optional<PlayerView> p = inner_.player(unique);
    Leaderboard top = inner_.leaderboard({}, m->top());
    std::unique_lock<std::shared_mutex> lock(mu_);
    m->put(unique, p);
    m->set_top(top);
  } catch (const StorageError&) {
    stale_ = true;  // the next request loads the model anew
  }
}

std::shared_ptr<LeaderboardModel> LeaderboardCache::load(size_t top) {
  auto m = std::make_shared<LeaderboardModel>(top);
  for (const PlayerRecord& p : inner_.list_players(0, std::numeric_limits<int64_t>::max()))
    m->put(p.unique, PlayerView{p.name, p.vscomputer, p.vsmulti});
  m->set_top(inner_.leaderboard({}, top));
  return m;
}

void LeaderboardCache::refresh(size_t top, int64_t within_ms) {
  std::lock_guard<std::mutex> one(refresh_mu_);
  {
    std::shared_lock<std::shared_mutex> lock(mu_);
    if (model_ && model_->top() == top && !stale_.load() && age_ms() < within_ms) return;  // done meanwhile
  }
  // Time and marker are taken before the reading, so a change made during the load counts as later
  // than the model.
  const int64_t start = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - epoch_).count();
  const std::optional<uint64_t> marker = inner_.foreign_changes();
  bool same = false;
  {
    std::shared_lock<std::shared_mutex> lock(mu_);
    same = model_ && model_->top() == top && marker && marker == marker_;
  }
  if (same && !stale_.load() && !passed_by()) {
    checked_ms_ = start;
    return;
  }
  // Everyone else's writes up to here are in what is read next.
  int64_t excess = static_cast<int64_t>(inner_.writes_begun()) - static_cast<int64_t>(forwarded_.load());
  // A write of ours may be in forwarded_ but not yet begun in inner_: with 10 begun, 8 forwarded
  // and 1 such write, the base is 10 - 8 + 1 = 3. Once it begins, 11 - 8 is still 3, no excess.
  excess += in_flight_.load();
  // Cleared before the load, so that a write failing meanwhile leaves its mark on the new model.
  stale_ = false;
  {
    std::lock_guard<std::mutex> apply(apply_mu_);
    loading_ = true;
    written_.clear();
  }
  std::shared_ptr<LeaderboardModel> m;
  try {
    m = load(top);
    // Held until the model is published: a write of ours is either noted in written_ or finds the
    // new model in read_back().
    std::lock_guard<std::mutex> apply(apply_mu_);
    loading_ = false;
    // Our writes that the load may have missed.
    for (const std::string& u : written_) m->put(u, inner_.player(u));
    if (!written_.empty()) m->set_top(inner_.leaderboard({}, top));
    written_.clear();
    std::unique_lock<std::shared_mutex> lock(mu_);
    model_ = std::move(m);
    marker_ = marker;
    base_excess_ = excess;
    checked_ms_ = start;
  } catch (...) {
    // Unwinding has released the lock taken in the try block, so taking it again does not
    // deadlock.
    std::lock_guard<std::mutex> apply(apply_mu_);
    loading_ = false;
    written_.clear();
    stale_ = true;
    throw;
  }
}

void LeaderboardCache::refresher() {
  std::unique_lock<std::mutex> lock(bg_mu_);
  for (;;) {
    bg_cv_.wait(lock, [this] { return bg_stop_ || bg_wanted_; });
    if (bg_stop_) return;
    bg_wanted_ = false;
    size_t top = 0;
    {
      std::shared_lock<std::shared_mutex> m(mu_);
      if (model_) top = model_->top();
    }
    lock.unlock();
    try {
      if (top > 0) refresh(top, keep_.count() / 2);
    } catch (const std::exception&) {
      // The next request tries again, and answers the error.
    }
    // Cleared after the refresh, so requests that ask during it do not queue another.
    bg_pending_ = false;
    lock.lock();
  }
}

void LeaderboardCache::wake_refresher() {
  if (bg_pending_.exchange(true)) return;
  {
    std::lock_guard<std::mutex> bg(bg_mu_);
    bg_wanted_ = true;
  }
  bg_cv_.notify_one();
}

bool LeaderboardCache::kept_model(size_t top) const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return model_ && model_->top() == top && !stale_.load();
}

Leaderboard LeaderboardCache::leaderboard(const std::string& unique, size_t top) {
  if (keep_.count() <= 0) return inner_.leaderboard(unique, top);
  // Two rounds at most: the first may refresh, the second answers from the new model or asks the
  // storage.
  for (int attempt = 0;; ++attempt) {
    std::shared_ptr<LeaderboardModel> m;
    {
      std::shared_lock<std::shared_mutex> lock(mu_);
      if (model_ && model_->top() == top && !stale_.load() && age_ms() < keep_.count()) {
        if (!passed_by()) {
          Leaderboard lb = model_->answer(unique);
          lock.unlock();
          // With a keep of 1000 ms, renewal is asked for from 500 ms on, while requests still get
          // the model until 1000.
          if (age_ms() >= keep_.count() / 2) wake_refresher();
          return lb;
        }
        // The shared pointer keeps this model alive if refresh() replaces it. Its top rows and
        // counts may lag behind the other writer until the keep runs out.
        m = model_;
      }
    }
    if (m) {
      // Someone wrote past the model: the own row is read afresh.
      std::optional<PlayerView> p = inner_.player(unique);
      std::shared_lock<std::shared_mutex> lock(mu_);
      return m->answer_for(p);
    }
    if (attempt > 0) return inner_.leaderboard(unique, top);  // another size of top, or kept for less than a load
    // A database that cannot tell whether another process wrote (PostgreSQL)
    // has its model loaded anew in the background: a request does not wait
    // for a load, which at a million players outlasts the keep, but asks the
    // database itself meanwhile.
    if (kept_model(top) && !inner_.foreign_changes()) {
      wake_refresher();
      return inner_.leaderboard(unique, top);
    }
    refresh(top, keep_.count());
  }
}

Registration LeaderboardCache::register_player(const std::string& unique, const std::string& name,
                                               const TokenCheck& check, const std::string& fresh_hash) {
  return write(unique, [&] { return inner_.register_player(unique, name, check, fresh_hash); });
}

Raise LeaderboardCache::raise_score(Board board, const std::string& unique, int64_t score, const TokenCheck& check,
                                    const RiseLimit& limit) {
  return write(unique, [&] { return inner_.raise_score(board, unique, score, check, limit); });
}

bool LeaderboardCache::rename_player(const std::string& unique, const std::string& name) {
  return write(unique, [&] { return inner_.rename_player(unique, name); });
}

bool LeaderboardCache::reset_score(Board board, const std::string& unique) {
  return write(unique, [&] { return inner_.reset_score(board, unique); });
}

// The read back finds the player gone, and put() then takes the old scores out of the trees.
bool LeaderboardCache::remove_player(const std::string& unique) {
  return write(unique, [&] { return inner_.remove_player(unique); });
}

// One full load replaces reading each imported player back, so success and failure both mark the
// model stale.
void LeaderboardCache::import_players(const std::vector<PlayerRecord>& players) {
  forwarded_.fetch_add(1);
  in_flight_.fetch_add(1);
  try {
    inner_.import_players(players);
  } catch (...) {
    in_flight_.fetch_sub(1);
    stale_ = true;
    throw;
  }
  in_flight_.fetch_sub(1);
  stale_ = true;  // loaded anew by the next request
}

}  // namespace ludo_server
