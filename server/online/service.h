// The online match service, transport-neutral: a request is an endpoint and
// a body, and its answer comes through a callback, at once or later (a held
// wait, or an action answered once it is durable). No thread waits for
// anything here: a held wait is an entry in a list. Two threads of its own,
// when started: one commits the queued inputs of every match together (group
// commit) and answers their requests, one acts on the clocks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "online/adaptive_mutex.h"
#include "online/deadlines.h"
#include "online/match.h"
#include "online/match_store.h"
#include "online/requests.h"
#include "online/settings.h"
#include "online/shared_pg.h"
#include "online/tokens.h"
#include "protocol.h"
#include "rate_limit.h"

namespace ludo_server::online {

using Done = std::function<void(Reply)>;
using NowMs = std::function<int64_t()>;

int64_t wall_ms();

class OnlineService {
 public:
  // `store` may be null: matches then live in memory only (tests).
  OnlineService(Settings settings, MatchStore* store, TokenCheck& tokens, NowMs now = wall_ms);
  ~OnlineService();
  OnlineService(const OnlineService&) = delete;
  OnlineService& operator=(const OnlineService&) = delete;

  // Serves the matches together with other processes on `shared`'s
  // database; call before restore() and start_threads().
  void share(PgShared* shared);

  // Replays every open match from the store; call once, before serving.
  void restore();
  // The commit and clock threads. Without them every request commits
  // before handle() returns, and the caller calls tick().
  void start_threads();
  void stop_threads();

  // Never throws; `done` is called exactly once, maybe from another thread.
  void handle(OnlineEndpoint endpoint, const std::string& body, Done done);
  // The same from `peer`, an address the rate limit per address counts.
  void handle(OnlineEndpoint endpoint, const std::string& body, const std::string& peer, Done done);

  // Answers every held wait now, and every later one at once: for a stop.
  void release_waits();

  // Acts on every clock that is due, and ends the waits that have waited long enough.
  void tick();

  size_t live_matches() const;
  // The device was issued a new token (it registered afresh).
  void token_issued(const std::string& player) { tokens_.forget(player); }
  // The best online ratings and the player's own, with its rank.
  OnlineList online_list(const std::string& player, size_t top);

 private:
  struct Presence {
    int64_t last_seen = 0;
    int held = 0;
  };
  struct Waiter {
    std::string player;
    int64_t after = 0;
    int64_t until = 0;
    Done done;
  };
  struct Live {
    explicit Live(std::string id, Settings s) : match(std::move(id), s) {}
    Match match;
    int64_t committed = 0;  // events up to here are durable and shown
    int64_t stored = 0;     // inputs queued or committed
    std::vector<Waiter> waiters;
    std::unordered_map<std::string, Presence> presence;
    std::vector<std::string> indexed;  // its players in active_
  };
  struct Pending {
    Batch batch;
    std::string match;
    int64_t seq = 0;
    Done done;
    Reply reply;
  };
  using Calls = std::vector<std::function<void()>>;

  Reply dispatch(OnlineEndpoint e, const nlohmann::json& req, Done& done, Calls& calls);
  Live* find(const std::string& id);
  Live& create(Kind kind, int seats);
  // Applies an input and queues it; `*done` (taken only when the input
  // applies) gets the events after `reply_from` once they are durable.
  bool input(Live& l, const json& in, Done* done, int64_t reply_from, const std::string& asker);
  Reply answer(Live& l, int64_t from, const std::string& asker, int64_t upto) const;
  void drain();
  void publish(Live& l, Calls& calls);
  void see(Live& l, const std::string& player);
  void index_after(Live& l);
  // Tells the clock when `l` next has something due.
  void schedule(Live& l);
  void finished(Live& l, Batch& b);
  void commit_loop();
  void clock_loop();

  // With a shared database: the request in a transaction that holds the
  // rows it reads, the process's copy brought up to date first.
  Reply dispatch_shared(OnlineEndpoint e, const nlohmann::json& req, Done& done, Calls& calls);
  // Brings the copy of `id` up to the inputs after `have` (read under the
  // caller's row lock, or as committed); under mu_.
  void catch_up(const std::string& id, int64_t have, const std::vector<std::string>& inputs, Calls& calls);
  // The inputs this process's copy of `id` has; 0 with no copy. Takes mu_.
  int64_t stored_of(const std::string& id) const;
  void lock_and_catch_up(PgShared::Tx& tx, const std::string& id, Calls& calls);
  void refresh(const std::string& id, Calls& calls);
  void heard(const std::vector<Notice>& notices);
  // Writes what `work` queued, with the clocks of `claimed`, and commits;
  // then answers. `before` is each match's index before.
  struct Indexed {
    std::vector<std::string> players;
    Stage stage = Stage::Lobby;
  };
  void commit_shared(PgShared::Tx& tx, std::vector<Pending>& work, const std::map<std::string, Indexed>& before,
                     const std::vector<std::string>& claimed, Calls& calls);
  // Quick-match joins wait for one lobby's lock in turn, so those that
  // arrive together are taken in one transaction: one flush for them all.
  struct QuickJoin {
    const nlohmann::json* req = nullptr;
    Done* done = nullptr;
    Reply now;
    std::exception_ptr error;
    bool finished = false;
  };
  Reply quick_shared(const nlohmann::json& req, Done& done, Calls& calls);
  void quick_batch(const std::vector<QuickJoin*>& batch, Calls& calls);
  // Acts on the clocks this process claims, and marks away the seats no
  // process has heard from; true when there may be more.
  bool claim_due();
  // Tells the database which devices this process heard from, now and then.
  void flush_seen();
  void forget(const std::string& id, Calls& calls);

  Settings settings_;
  MatchStore* store_;
  TokenCheck& tokens_;
  NowMs now_;
  RateLimiter by_address_, by_device_;

  mutable AdaptiveMutex mu_;
  std::unordered_map<std::string, std::unique_ptr<Live>> matches_;
  std::unordered_map<std::string, std::string> active_;  // player -> the match they play or wait in
  std::unordered_map<std::string, std::string> rooms_;   // code -> match
  std::map<int, std::string> quick_;                     // seats -> the lobby filling up
  std::unordered_map<std::string, Rating> ratings_;      // cache of the store's
  Deadlines deadlines_;                                  // what tick() visits
  // The online list from memory, so a leaderboard request asks no database:
  // every rating, loaded from the store at the first request and kept by
  // this process's credits (one process serves the online matches), sorted
  // again only after a credit. Taken after mu_ where both are held.
  std::mutex board_mu_;
  bool board_loaded_ = false, board_dirty_ = true;
  std::unordered_map<std::string, Rating> board_;
  std::vector<Rating> board_sorted_;
  std::vector<Pending> pending_;

  std::mutex drain_mu_;
  std::condition_variable_any work_;      // the committer's: inputs are queued
  std::condition_variable_any clock_cv_;  // the clock's: only to stop it
  bool threads_ = false;
  bool stopping_ = false;
  bool releasing_ = false;
  std::thread committer_, clock_;

  PgShared* shared_ = nullptr;
  // The last input number other processes told of, for matches this one
  // may not hold yet.
  std::unordered_map<std::string, int64_t> heard_;
  int64_t board_read_at_ = 0;
  int64_t seen_flushed_ = 0;
  std::mutex quick_mu_;
  std::condition_variable quick_cv_;
  std::vector<QuickJoin*> quick_queue_;
  bool quick_busy_ = false;
};

}  // namespace ludo_server::online
