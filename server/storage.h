// What the web service stores: players under their device identifier, with a
// name and one best score per table. Two implementations: SQLite (one file,
// the default) and PostgreSQL (shared by any number of server processes).
#pragma once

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

// A player as a bulk import writes it.
struct PlayerRecord {
  std::string unique;
  std::string name;
  int64_t vscomputer = 0;
  int64_t vsmulti = 0;
};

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
  // A new player, or a new name for a known one; scores are kept.
  virtual void register_player(const std::string& unique, const std::string& name) = 0;
  // The player's score in `board`; nullopt for an unknown player.
  virtual std::optional<int64_t> score(Board board, const std::string& unique) = 0;
  // Keeps the larger of the stored and the given score; false, storing
  // nothing, for an unknown player.
  virtual bool raise_score(Board board, const std::string& unique, int64_t score) = 0;
  // Both tables' `top` best rows and the caller's own rows.
  virtual Leaderboard leaderboard(const std::string& unique, size_t top) = 0;
  // The player's name and scores; nullopt for an unknown player.
  virtual std::optional<PlayerView> player(const std::string& unique) = 0;
  // Adds players that are not stored yet, in one transaction, ties ordered
  // as given: for benchmarks and for moving players in from elsewhere.
  virtual void import_players(const std::vector<PlayerRecord>& players) = 0;
  // How many players in `board` score above `score`: the rank query alone.
  virtual int64_t count_above(Board board, int64_t score) = 0;
};

// "postgresql://..." or "postgres://..." opens PostgreSQL with at most
// `connections` connections, anything else is the path of an SQLite file.
// Throws StorageError when it cannot open.
std::unique_ptr<Storage> open_storage(const std::string& database, size_t connections = 16);

}  // namespace ludo_server
