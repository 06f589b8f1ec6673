// What the web service stores: players under their device identifier, with a
// name and one best score per table. Two implementations: SQLite (one file,
// the default) and PostgreSQL (shared by any number of server processes).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ludo_server {

enum class Board { computer, multi };

struct Entry {
  std::string name;
  int64_t score = 0;
};

struct OwnEntry {
  std::string name;
  int64_t rank = 0;
  int64_t score = 0;
};

// One table of the leaderboard: the best players, best first, and the
// caller's own row when the caller is in the table.
struct BoardView {
  std::vector<Entry> top;
  std::optional<OwnEntry> own;
};

struct Leaderboard {
  BoardView computer;
  BoardView multi;
};

// A stored player's name and scores.
struct PlayerView {
  std::string name;
  int64_t vscomputer = 0;
  int64_t vsmulti = 0;
};

// A player as a bulk import writes it and the operator's list shows it.
struct PlayerRecord {
  std::string unique;
  std::string name;
  int64_t vscomputer = 0;
  int64_t vsmulti = 0;
  bool has_token = false;  // listed only; an import stores no token
};

// What a write on a device's behalf must show: the hash of the token it
// presented (empty: none). `enforce` false is the operator's own write.
struct TokenCheck {
  bool enforce = true;
  std::string presented_hash;
};

// The outcome of the token check.
enum class Access {
  granted,
  unknown_player,
  no_token_stored,  // registered before tokens: its next registration gets one
  wrong_token,      // the player has a token and this is not it (or none came)
};

struct Registration {
  Access access = Access::granted;
  bool issued = false;  // the fresh token's hash was stored
};

// How fast a score may rise (a generic cell rate: each point costs
// `ms_per_point`, `burst` points may come at once). ms_per_point 0: no limit.
struct RiseLimit {
  int64_t now_ms = 0;  // wall clock, shared by every server process
  int64_t ms_per_point = 0;
  int64_t burst = 0;
};

struct Raise {
  enum Kind { stored, refused, too_fast, too_big } kind = stored;
  Access access = Access::granted;  // why, when refused
  int64_t retry_ms = 0;             // too_fast: when the same rise would pass
};

// The rise check: the stored `tat` (when the points already allowed are paid
// for) and a rise of `points` at `limit.now_ms`; sets `tat` when it passes.
Raise::Kind check_rise(const RiseLimit& limit, int64_t points, int64_t& tat, int64_t& retry_ms);

// The database could not answer (gone, locked for too long, disk full). The
// request gets a clean error; nothing half-done is kept.
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A table lists the registered players whose score in it is above 0, ordered
// by score, ties by who reached the score first. A player's rank is one more
// than the number of players with a higher score, so equal scores share it.
// Every method is safe to call from several threads at once, and every write
// is durable when it returns.
class Storage {
 public:
  virtual ~Storage() = default;
  // A new player, or a new name for a known one; scores are kept. A new
  // player, or one without a token yet, gets `fresh_hash` stored (empty:
  // none) and `issued`; a player with a token changes only when
  // `check.presented_hash` is it, and nothing is stored otherwise.
  virtual Registration register_player(const std::string& unique, const std::string& name, const TokenCheck& check,
                                       const std::string& fresh_hash) = 0;
  // The operator's registration: no token asked for, none stored.
  void register_player(const std::string& unique, const std::string& name) {
    register_player(unique, name, TokenCheck{false, {}}, {});
  }
  // The player's score in `board`; nullopt for an unknown player.
  virtual std::optional<int64_t> score(Board board, const std::string& unique) = 0;
  // Keeps the larger of the stored and the given score once the token
  // checks out and the rise keeps to `limit`; stores nothing otherwise.
  virtual Raise raise_score(Board board, const std::string& unique, int64_t score, const TokenCheck& check,
                            const RiseLimit& limit) = 0;
  // The operator's raise; false, storing nothing, for an unknown player.
  bool raise_score(Board board, const std::string& unique, int64_t score) {
    Raise r = raise_score(board, unique, score, TokenCheck{false, {}}, RiseLimit{});
    return r.kind == Raise::stored && r.access == Access::granted;
  }
  // Both tables' `top` best rows and the caller's own rows.
  virtual Leaderboard leaderboard(const std::string& unique, size_t top) = 0;
  // The player's name and scores; nullopt for an unknown player.
  virtual std::optional<PlayerView> player(const std::string& unique) = 0;
  // Whether `presented_hash` is the player's stored token hash (compared in
  // constant time); reads only.
  virtual Access check_token(const std::string& unique, const std::string& presented_hash) = 0;
  // Adds players that are not stored yet, in one transaction, ties ordered
  // as given: for benchmarks and for moving players in from elsewhere.
  virtual void import_players(const std::vector<PlayerRecord>& players) = 0;
  // How many players in `board` score above `score`: the rank query alone.
  virtual int64_t count_above(Board board, int64_t score) = 0;

  // For the operator: players in id order, `limit` from `offset`; how many
  // there are; a new name, a score back to 0, a player gone. Each returns
  // false for an unknown player.
  virtual std::vector<PlayerRecord> list_players(int64_t offset, int64_t limit) = 0;
  virtual int64_t player_count() = 0;
  virtual bool rename_player(const std::string& unique, const std::string& name) = 0;
  virtual bool reset_score(Board board, const std::string& unique) = 0;
  virtual bool remove_player(const std::string& unique) = 0;

  // How durable a write is on the connections in use, read back from the
  // database itself (SQLite's synchronous level, PostgreSQL's
  // synchronous_commit), one entry a connection.
  virtual std::vector<std::string> durability() = 0;

  // A value that changes whenever another connection to the database,
  // another process's included, commits a write; writes through this object
  // leave it as it is. nullopt: this backend cannot tell.
  virtual std::optional<uint64_t> foreign_changes() { return std::nullopt; }

  // How many write calls this object has begun: a reader of kept copies
  // sees by it that a write went past it.
  uint64_t writes_begun() const { return writes_begun_.load(); }

 protected:
  void begin_write() { writes_begun_.fetch_add(1); }

 private:
  std::atomic<uint64_t> writes_begun_{0};
};

// "postgresql://..." or "postgres://..." opens PostgreSQL with at most
// `connections` connections, anything else is the path of an SQLite file.
// Throws StorageError when it cannot open.
std::unique_ptr<Storage> open_storage(const std::string& database, size_t connections = 16);

}  // namespace ludo_server
