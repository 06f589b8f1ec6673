// Online matches shared by several service processes on one PostgreSQL
// database. The database is the order of record: an action runs in a
// transaction that holds its match's row lock, writes the inputs and tells
// the other processes with NOTIFY before it commits. Deadlines are a column
// that each process's clock claims with SKIP LOCKED, so one acts on each.
// Matchmaking (the quick lobbies, room codes, the match each device plays)
// has tables of its own, read and written under one advisory lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "online/match_store.h"

struct pg_conn;
struct pg_result;

namespace ludo_server::online {

// What one transaction writes for one match.
struct MatchWrite {
  std::string match;
  int64_t first = 0;  // n of inputs[0]; the match's first input is 1
  std::vector<std::string> inputs;
  int64_t due = 0;  // when its clock acts next; 0 for never
  std::optional<Batch::Finished> finished;
  // Its rows in the matchmaking tables, rewritten when `reindex`.
  bool reindex = false;
  std::vector<std::string> players;  // the devices it holds now
  int quick_seats = 0;               // a quick lobby filling up: its seats
  std::string room;                  // an open room's code
  bool room_created = false;
  int64_t last() const { return first + static_cast<int64_t>(inputs.size()) - 1; }
};

// Another process (or this one) committed inputs of a match.
struct Notice {
  std::string match;
  int64_t first = 0, count = 0;
  std::vector<std::string> inputs;  // empty when they did not fit: read them
};

class PgShared {
 public:
  // Throws StorageError when the database cannot be reached.
  PgShared(const std::string& url, size_t connections);
  ~PgShared();
  PgShared(const PgShared&) = delete;
  PgShared& operator=(const PgShared&) = delete;

  class Tx {
   public:
    explicit Tx(PgShared& owner);
    ~Tx();  // rolls back unless committed
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;
    // Locks the match's row and reads its inputs after `have`; false when
    // there is no such match.
    bool lock(const std::string& match, int64_t have, std::vector<std::string>& inputs);
    // Serialises matchmaking across processes until the commit.
    void lock_matchmaking();
    std::optional<std::string> active_of(const std::string& player);
    std::optional<std::string> quick_lobby(int seats);
    std::optional<std::string> room(const std::string& code);
    // Locks up to `limit` matches whose clock is due at `now`, skipping
    // those another transaction holds.
    std::vector<std::string> claim_due(int64_t now, int limit);
    void write(const MatchWrite& w);
    // When each device last asked anything of the match, on any process.
    std::vector<std::pair<std::string, int64_t>> seen(const std::string& match);
    // Credits a finished match: the people in finishing order, each an id and
    // a name, the first's a win when `first_won`. Read and written under the
    // rows' locks, so two processes crediting one player add up.
    std::vector<Rating> credit(const std::vector<std::pair<std::string, std::string>>& order, bool first_won);
    void commit();

   private:
    // Its result, for the caller to clear.
    pg_result* first(const std::string& sql);
    void begun();
    PgShared& owner_;
    pg_conn* conn_ = nullptr;
    bool open_ = false;
  };

  // Tells every process of `writes` once they are committed. Sent apart
  // from the transactions, by one thread in batches: a transaction that
  // notifies commits under a lock the whole database shares, which would
  // line every action's flush up behind every other's.
  void notify(const std::vector<MatchWrite>& writes);

  struct Seen {
    std::string match, player;
    int64_t at = 0;
  };
  // Records that devices asked of their matches (the latest time kept), so
  // the process that claims a deadline can tell who is away.
  void mark_seen(const std::vector<Seen>& seen);

  // Inputs of `match` after `have`, as committed now; no lock.
  std::vector<std::string> inputs_after(const std::string& match, int64_t have);

  // Listens on its own connection and calls `heard` with the notices that
  // arrived together, from its own thread; `reconnected` after a lost
  // connection came back, when notices may have been missed.
  void listen(std::function<void(const std::vector<Notice>&)> heard, std::function<void()> reconnected);
  void stop();

 private:
  pg_conn* take();
  void give(pg_conn* c);
  pg_conn* open_connection();
  void listen_loop();
  void notify_loop();

  std::string url_;
  size_t max_open_;
  std::mutex mu_;
  std::condition_variable freed_;
  size_t open_ = 0;
  std::vector<pg_conn*> idle_;

  std::function<void(const std::vector<Notice>&)> heard_;
  std::function<void()> reconnected_;
  std::atomic<bool> stopping_{false};
  std::thread listener_;

  std::mutex notify_mu_;
  std::condition_variable notify_cv_;
  std::vector<std::string> to_notify_;
  bool notify_stop_ = false;
  std::thread notifier_;
};

// Parses a notice's payload; nullopt when it is not one of ours.
std::optional<Notice> parse_notice(const std::string& payload);
// The payload for `w`: its inputs too when they fit in a notice.
std::string notice_payload(const MatchWrite& w);

}  // namespace ludo_server::online
