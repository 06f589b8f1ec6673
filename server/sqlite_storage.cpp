/*
 * Keeps players, scores, token hashes and rank counts in one SQLite file. Writes share a single
 * connection guarded by write_mu_ and run in immediate transactions, while reads borrow a
 * connection from a pool that grows on demand. Each connection caches its prepared statements, and
 * a Query resets the one it used when it goes out of scope. A score change updates the player's
 * row and the rank_tree counts in the same transaction, so a rank comes from a short sum and not
 * from a scan. SQLite errors surface as StorageError, and whatever was not committed by then rolls
 * back.
 */
#include "sqlite_storage.h"

#include <sqlite3.h>

#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "rank_tree.h"
#include "tokens.h"

namespace ludo_server {

// One connection and its prepared statements.
class SqliteDb {
 public:
  explicit SqliteDb(const std::string& path) {
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite can hand back a handle even when opening fails. The message is copied before the
      // close, and the close is done here because the destructor does not run when a constructor
      // throws.
      std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw StorageError("cannot open " + path + ": " + why);
    }
    // Wait up to 5 seconds for a lock held by another connection before a call fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
  }
  ~SqliteDb() {
    // Statements go first: sqlite3_close refuses a connection that still has some.
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Reads the connection's latest error, so it has to come before another call on that connection.
  [[noreturn]] void fail(const char* what) const { throw StorageError(std::string(what) + ": " + sqlite3_errmsg(db_)); }

  // Runs all statements in `sql` in turn, as the migrations need, and stops at the first that
  // fails.
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("sql");
  }

  // Statements are keyed by their text's address: every one is a literal.
  sqlite3_stmt* prepare(const char* sql) {
    // A text must keep its address and content while the connection lives. kCountAbove is no
    // literal but meets this, being built once and then constant.
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) fail("prepare");
    cache_.emplace(sql, st);
    return st;
  }

  bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
  int changes() const { return sqlite3_changes(db_); }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

namespace {

// One run of a prepared statement; resets it when done.
class Query {
 public:
  Query(SqliteDb& db, const char* sql) : db_(db), st_(db.prepare(sql)) {}
  // The statement stays in the cache, so bindings left behind would leak into its next run;
  // kCountAbove needs its unused places to be NULL again. Two live Query objects on one connection
  // must not use the same text, as they would share one statement.
  ~Query() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  Query& bind(int i, int64_t v) {
    check(sqlite3_bind_int64(st_, i, v));
    return *this;
  }
  Query& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so `v` may be gone before the statement runs.
    check(sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True while there is a row.
  bool step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    db_.fail("step");
  }
  void run() {
    while (step()) {
    }
  }
  // Binds `v`, or NULL when it is empty.
  Query& bind_text_or_null(int i, const std::string& v) {
    if (v.empty()) {
      check(sqlite3_bind_null(st_, i));
      return *this;
    }
    return bind(i, v);
  }
  // For a statement chosen from two texts of which one lacks parameter `i`: binding a place that
  // does not exist is an error.
  Query& bind_if(bool on, int i, const std::string& v) { return on ? bind(i, v) : *this; }
  bool is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
  int64_t integer(int col) const { return sqlite3_column_int64(st_, col); }
  std::string text(int col) const {
    // The text is fetched before its length because fetching may convert the value. NULL reads as
    // an empty string, so a caller that must tell the two apart asks is_null.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, col))) : std::string();
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) db_.fail("bind");
  }
  SqliteDb& db_;
  sqlite3_stmt* st_;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  // "BEGIN IMMEDIATE" takes the write lock at once, so what a writer reads cannot be changed by
  // another process before its commit. Plain "BEGIN" suits readers: their snapshot starts at the
  // first read.
  Transaction(SqliteDb& db, const char* begin) : db_(db) { db_.exec(begin); }
  ~Transaction() {
    // False after a commit, and also when SQLite has already rolled back by itself after an error.
    if (db_.in_transaction()) rollback_quietly();
  }
  void commit() { db_.exec("COMMIT"); }

 private:
  void rollback_quietly() {
    try {
      db_.exec("ROLLBACK");
    } catch (const StorageError&) {
    }
  }
  SqliteDb& db_;
};

// Schema steps; step i brings user_version from i to i + 1.
const char* const kMigrations[] = {
    "CREATE TABLE players("
    " unique_id TEXT PRIMARY KEY NOT NULL,"
    " name TEXT NOT NULL,"
    " vscomputer INTEGER NOT NULL DEFAULT 0,"
    " vscomputer_seq INTEGER NOT NULL DEFAULT 0,"
    " vsmulti INTEGER NOT NULL DEFAULT 0,"
    " vsmulti_seq INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX players_by_vscomputer ON players(vscomputer DESC, vscomputer_seq) WHERE vscomputer > 0;"
    "CREATE INDEX players_by_vsmulti ON players(vsmulti DESC, vsmulti_seq) WHERE vsmulti > 0;"
    "CREATE TABLE rank_tree(board INTEGER NOT NULL, node INTEGER NOT NULL, players INTEGER NOT NULL,"
    " PRIMARY KEY(board, node)) WITHOUT ROWID;"
    "CREATE TABLE counters(name TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;"
    "INSERT INTO counters VALUES('score_seq', 0);",
    // Tokens (a hash; NULL for players registered before them) and when the
    // points a score rose by are paid for, per table.
    "ALTER TABLE players ADD COLUMN token_hash TEXT;"
    "ALTER TABLE players ADD COLUMN vscomputer_tat INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE players ADD COLUMN vsmulti_tat INTEGER NOT NULL DEFAULT 0;",
};
// The constructor indexes kMigrations by version up to kSchemaVersion, so the two must grow
// together. A database never repeats a step it has run, so a schema change needs a new step at the
// end.
static_assert(std::size(kMigrations) == SqliteStorage::kSchemaVersion);

// These numbers are stored in rank_tree.board and also index kBoardSql; renumbering would detach
// the existing counts from their boards.
int board_id(Board b) { return b == Board::computer ? 0 : 1; }

// Column names differ per table; each statement is a fixed text.
struct BoardSql {
  const char* get;
  // raise_score reads these columns by position: 0 the score, 1 the token hash, 2 the tat value.
  const char* get_for_raise;
  const char* set;
  const char* top;
  const char* reset;
};
// The WHERE and ORDER BY of `top` match the partial indexes, so the first rows can be read in
// order without a sort. Equal scores are listed by sequence number, the earlier one first.
const BoardSql kBoardSql[] = {
    {"SELECT vscomputer FROM players WHERE unique_id = ?1",
     "SELECT vscomputer, token_hash, vscomputer_tat FROM players WHERE unique_id = ?1",
     "UPDATE players SET vscomputer = ?2, vscomputer_seq = ?3, vscomputer_tat = ?4 WHERE unique_id = ?1",
     "SELECT name, vscomputer FROM players WHERE vscomputer > 0 ORDER BY vscomputer DESC, vscomputer_seq LIMIT ?1",
     "UPDATE players SET vscomputer = 0, vscomputer_tat = 0 WHERE unique_id = ?1"},
    {"SELECT vsmulti FROM players WHERE unique_id = ?1",
     "SELECT vsmulti, token_hash, vsmulti_tat FROM players WHERE unique_id = ?1",
     "UPDATE players SET vsmulti = ?2, vsmulti_seq = ?3, vsmulti_tat = ?4 WHERE unique_id = ?1",
     "SELECT name, vsmulti FROM players WHERE vsmulti > 0 ORDER BY vsmulti DESC, vsmulti_seq LIMIT ?1",
     "UPDATE players SET vsmulti = 0, vsmulti_tat = 0 WHERE unique_id = ?1"},
};

// The first change at a node inserts its row and later ones add to it: a stored 3 with a change of
// -1 becomes 2.
const char* const kTreeAdd =
    "INSERT INTO rank_tree(board, node, players) VALUES(?1, ?2, ?3)"
    " ON CONFLICT(board, node) DO UPDATE SET players = players + excluded.players";
const char* const kNextSeq = "UPDATE counters SET value = value + ?1 WHERE name = 'score_seq' RETURNING value";
const char* const kOwn = "SELECT name, vscomputer, vsmulti FROM players WHERE unique_id = ?1";

// node IN (?2, ..., ?32): unused places stay NULL and match nothing.
const std::string kCountAbove = [] {
  std::string s = "SELECT coalesce(sum(players), 0) FROM rank_tree WHERE board = ?1 AND node IN (";
  for (size_t i = 0; i < rank_tree::kMaxNodes; ++i) s += (i ? ", ?" : "?") + std::to_string(i + 2);
  return s + ")";
}();

// For score 2147483644 the position is 4, so nodes 3 and 2 are bound and the other 29 places stay
// NULL. For the highest score there are no nodes at all, and coalesce turns the empty sum into 0.
int64_t count_above(SqliteDb& db, Board board, int64_t score) {
  Query q(db, kCountAbove.c_str());
  q.bind(1, board_id(board));
  int i = 2;
  for (int64_t node : rank_tree::above(score)) q.bind(i++, node);
  q.step();
  return q.integer(0);
}

// Must run in the transaction that changes the score itself, or ranks would drift from the players
// table. Each temporary Query is reset at the end of its statement, before the next one binds the
// same text.
void tree_apply(SqliteDb& db, Board board, const std::vector<std::pair<int64_t, int64_t>>& deltas) {
  for (auto [node, d] : deltas) Query(db, kTreeAdd).bind(1, board_id(board)).bind(2, node).bind(3, d).run();
}

// Reserves `n` numbers and returns the last: with the counter at 10, n = 3 returns 13 and the
// caller owns 11 to 13. A rollback gives them back.
int64_t next_seq(SqliteDb& db, int64_t n) {
  Query q(db, kNextSeq);
  q.bind(1, n);
  if (!q.step()) db.fail("score sequence missing");
  return q.integer(0);
}

}  // namespace

// A borrowed read connection, returned to the pool by the destructor. Declare it before any Query
// or Transaction that uses it: those are then destroyed first, and the connection goes back with
// no statement or transaction open.
class SqliteStorage::Reader {
 public:
  Reader(SqliteStorage& s, std::unique_ptr<SqliteDb> db) : s_(s), db_(std::move(db)) {}
  ~Reader() {
    std::lock_guard<std::mutex> lock(s_.pool_mu_);
    s_.idle_readers_.push_back(std::move(db_));
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  SqliteDb& operator*() { return *db_; }

 private:
  SqliteStorage& s_;
  std::unique_ptr<SqliteDb> db_;
};

SqliteStorage::SqliteStorage(const std::string& path) : path_(path) {
  writer_ = open_connection();
  SqliteDb& db = *writer_;
  {
    Query q(db, "PRAGMA journal_mode = WAL");
    if (!q.step() || q.text(0) != "wal") throw StorageError(path + ": cannot use a write-ahead log");
  }
  // The version is read under the write lock, so of two processes starting on one file the second
  // sees the first one's result. Steps and version numbers commit together: a database at version
  // 1 runs only kMigrations[1] and ends at 2, or stays at 1 on failure.
  Transaction t(db, "BEGIN IMMEDIATE");
  int64_t version = 0;
  {
    Query q(db, "PRAGMA user_version");
    q.step();
    version = q.integer(0);
  }
  if (version > kSchemaVersion)
    throw StorageError(path + ": schema version " + std::to_string(version) + " is newer than this server's " +
                       std::to_string(kSchemaVersion));
  for (int64_t v = version; v < kSchemaVersion; ++v) {
    db.exec(kMigrations[v]);
    db.exec(("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
  }
  t.commit();
}

// Defined here because the unique_ptr members need the complete SqliteDb to delete it.
SqliteStorage::~SqliteStorage() = default;

std::unique_ptr<SqliteDb> SqliteStorage::open_connection() const {
  // The synchronous level belongs to the connection and not to the file, so it is set at each
  // open.
  auto db = std::make_unique<SqliteDb>(path_);
  // A write is answered only once it is on disk.
  db->exec("PRAGMA synchronous = FULL");
  return db;
}

SqliteStorage::Reader SqliteStorage::reader() {
  std::unique_ptr<SqliteDb> db;
  {
    std::lock_guard<std::mutex> lock(pool_mu_);
    if (!idle_readers_.empty()) {
      db = std::move(idle_readers_.back());
      idle_readers_.pop_back();
    }
  }
  // Opened outside pool_mu_, so other readers do not wait for it.
  if (!db) db = open_connection();
  return Reader(*this, std::move(db));
}

Registration SqliteStorage::register_player(const std::string& unique, const std::string& name, const TokenCheck& check,
                                            const std::string& fresh_hash) {
  begin_write();
  std::lock_guard<std::mutex> lock(write_mu_);
  SqliteDb& db = *writer_;
  Transaction t(db, "BEGIN IMMEDIATE");
  bool known = false;
  std::optional<std::string> stored;
  {
    Query q(db, "SELECT token_hash FROM players WHERE unique_id = ?1");
    q.bind(1, unique);
    if (q.step()) {
      known = true;
      if (!q.is_null(0)) stored = q.text(0);
    }
  }
  Registration r;
  // An unknown device is inserted. A known one is renamed if it has no token yet, if checking is
  // off, or if its token matches. With checking off, a token already stored is kept and `issued`
  // stays unset.
  if (!known) {
    Query(db, "INSERT INTO players(unique_id, name, token_hash) VALUES(?1, ?2, ?3)")
        .bind(1, unique)
        .bind(2, name)
        .bind_text_or_null(3, fresh_hash)
        .run();
    r.issued = !fresh_hash.empty();
  } else if (!stored || !check.enforce) {
    // First come, first served: a player from before tokens takes this one.
    bool issue = !stored && !fresh_hash.empty();
    Query(db, issue ? "UPDATE players SET name = ?2, token_hash = ?3 WHERE unique_id = ?1"
                    : "UPDATE players SET name = ?2 WHERE unique_id = ?1")
        .bind(1, unique)
        .bind(2, name)
        .bind_if(issue, 3, fresh_hash)
        .run();
    r.issued = issue;
  } else if (tokens::same(*stored, check.presented_hash)) {
    Query(db, "UPDATE players SET name = ?2 WHERE unique_id = ?1").bind(1, unique).bind(2, name).run();
  } else {
    r.access = Access::wrong_token;
    // Leaving without a commit rolls back, so the name is unchanged.
    return r;
  }
  t.commit();
  return r;
}

std::optional<int64_t> SqliteStorage::score(Board board, const std::string& unique) {
  Reader r = reader();
  Query q(*r, kBoardSql[board_id(board)].get);
  q.bind(1, unique);
  if (!q.step()) return std::nullopt;
  return q.integer(0);
}

Raise SqliteStorage::raise_score(Board board, const std::string& unique, int64_t score, const TokenCheck& check,
                                 const RiseLimit& limit) {
  begin_write();
  const BoardSql& sql = kBoardSql[board_id(board)];
  std::lock_guard<std::mutex> lock(write_mu_);
  SqliteDb& db = *writer_;
  Transaction t(db, "BEGIN IMMEDIATE");
  int64_t old = 0, tat = 0;
  Raise r;
  {
    Query q(db, sql.get_for_raise);
    q.bind(1, unique);
    if (!q.step()) return {Raise::refused, Access::unknown_player, 0};
    old = q.integer(0);
    tat = q.integer(2);
    if (check.enforce) {
      if (q.is_null(1)) return {Raise::refused, Access::no_token_stored, 0};
      if (!tokens::same(q.text(1), check.presented_hash)) return {Raise::refused, Access::wrong_token, 0};
    }
  }
  // Scores only rise here. Sending the same score again writes nothing, so the player keeps the
  // earlier sequence number and the place it gives among equals.
  if (score <= old) return r;
  r.kind = check_rise(limit, score - old, tat, r.retry_ms);
  if (r.kind != Raise::stored) return r;
  int64_t seq = next_seq(db, 1);
  // Stores `tat` as it stands after check_rise, together with the score it was checked for.
  Query(db, sql.set).bind(1, unique).bind(2, score).bind(3, seq).bind(4, tat).run();
  // Moving from 2147483645 to 2147483646 goes from position 3 to 2: nodes 4, 8 and up cancel out,
  // leaving +1 at node 2 and -1 at node 3. A first score has old = 0 and only adds.
  tree_apply(db, board, rank_tree::move(old, score));
  t.commit();
  return r;
}

Leaderboard SqliteStorage::leaderboard(const std::string& unique, size_t top) {
  Reader r = reader();
  SqliteDb& db = *r;
  // One snapshot for the rows and the ranks.
  Transaction t(db, "BEGIN");
  Leaderboard lb;
  BoardView* views[] = {&lb.computer, &lb.multi};
  for (int b = 0; b < 2; ++b) {
    Query q(db, kBoardSql[b].top);
    q.bind(1, static_cast<int64_t>(top));
    while (q.step()) views[b]->top.push_back({q.text(0), q.integer(1)});
  }
  std::string name;
  int64_t scores[2] = {0, 0};
  bool known = false;
  {
    Query q(db, kOwn);
    q.bind(1, unique);
    if (q.step()) {
      known = true;
      name = q.text(0);
      scores[0] = q.integer(1);
      scores[1] = q.integer(2);
    }
  }
  if (known) {
    for (int b = 0; b < 2; ++b) {
      if (scores[b] <= 0) continue;
      Board board = b == 0 ? Board::computer : Board::multi;
      // Equal scores share a rank: with 50, 40 and 40, both players at 40 get 1 + 1 = 2. The free
      // function is named in full because the member of that name would hide it, and that one
      // borrows another connection, outside this snapshot.
      views[b]->own = OwnEntry{name, 1 + ludo_server::count_above(db, board, scores[b]), scores[b]};
    }
  }
  t.commit();
  return lb;
}

std::optional<PlayerView> SqliteStorage::player(const std::string& unique) {
  Reader r = reader();
  Query q(*r, kOwn);
  q.bind(1, unique);
  if (!q.step()) return std::nullopt;
  return PlayerView{q.text(0), q.integer(1), q.integer(2)};
}

Access SqliteStorage::check_token(const std::string& unique, const std::string& presented_hash) {
  Reader r = reader();
  Query q(*r, "SELECT token_hash FROM players WHERE unique_id = ?1");
  q.bind(1, unique);
  if (!q.step()) return Access::unknown_player;
  if (q.is_null(0)) return Access::no_token_stored;
  return tokens::same(q.text(0), presented_hash) ? Access::granted : Access::wrong_token;
}

// A score of 0 counts everyone on the board.
int64_t SqliteStorage::count_above(Board board, int64_t score) {
  Reader r = reader();
  return ludo_server::count_above(*r, board, score);
}

void SqliteStorage::import_players(const std::vector<PlayerRecord>& players) {
  begin_write();
  std::lock_guard<std::mutex> lock(write_mu_);
  SqliteDb& db = *writer_;
  Transaction t(db, "BEGIN IMMEDIATE");
  // Steps back to the number before the reserved block: with the counter at 100 and 3 players,
  // next_seq returns 103, `seq` starts at 100 and the rows get 101 to 103. Equal scores therefore
  // list in the order of `players`.
  int64_t seq = next_seq(db, static_cast<int64_t>(players.size())) - static_cast<int64_t>(players.size());
  std::map<int64_t, int64_t> deltas[2];
  for (const PlayerRecord& p : players) {
    ++seq;
    // A plain INSERT: an id that is already stored or occurs twice fails, and the whole import
    // rolls back. No token hash is written, so these players can be issued one when they register.
    Query(db,
          "INSERT INTO players(unique_id, name, vscomputer, vscomputer_seq, vsmulti, vsmulti_seq)"
          " VALUES(?1, ?2, ?3, ?4, ?5, ?4)")
        .bind(1, p.unique)
        .bind(2, p.name)
        .bind(3, p.vscomputer)
        .bind(4, seq)
        .bind(5, p.vsmulti)
        .run();
    // Summed in memory first, so a node shared by many players is written once per board.
    if (p.vscomputer > 0) rank_tree::add(deltas[0], p.vscomputer, 1);
    if (p.vsmulti > 0) rank_tree::add(deltas[1], p.vsmulti, 1);
  }
  for (int b = 0; b < 2; ++b) {
    std::vector<std::pair<int64_t, int64_t>> v(deltas[b].begin(), deltas[b].end());
    tree_apply(db, b == 0 ? Board::computer : Board::multi, v);
  }
  t.commit();
}

std::vector<PlayerRecord> SqliteStorage::list_players(int64_t offset, int64_t limit) {
  Reader r = reader();
  // The fixed order lets successive pages line up, but each call reads its own snapshot, so
  // players added or removed in between shift later pages.
  Query q(*r,
          "SELECT unique_id, name, vscomputer, vsmulti, token_hash IS NOT NULL FROM players"
          " ORDER BY unique_id LIMIT ?2 OFFSET ?1");
  q.bind(1, offset).bind(2, limit);
  std::vector<PlayerRecord> out;
  while (q.step()) out.push_back({q.text(0), q.text(1), q.integer(2), q.integer(3), q.integer(4) != 0});
  return out;
}

int64_t SqliteStorage::player_count() {
  Reader r = reader();
  Query q(*r, "SELECT count(*) FROM players");
  q.step();
  return q.integer(0);
}

bool SqliteStorage::rename_player(const std::string& unique, const std::string& name) {
  begin_write();
  std::lock_guard<std::mutex> lock(write_mu_);
  SqliteDb& db = *writer_;
  Transaction t(db, "BEGIN IMMEDIATE");
  Query(db, "UPDATE players SET name = ?2 WHERE unique_id = ?1").bind(1, unique).bind(2, name).run();
  // Counts matched rows, so renaming to the same name still reports the player as found.
  bool found = db.changes() > 0;
  t.commit();
  return found;
}

bool SqliteStorage::reset_score(Board board, const std::string& unique) {
  begin_write();
  const BoardSql& sql = kBoardSql[board_id(board)];
  std::lock_guard<std::mutex> lock(write_mu_);
  SqliteDb& db = *writer_;
  Transaction t(db, "BEGIN IMMEDIATE");
  // The old score tells which nodes to lower, so it is read before the update. If it is already 0,
  // move() yields no changes.
  int64_t old = 0;
  {
    Query q(db, sql.get);
    q.bind(1, unique);
    if (!q.step()) return false;
    old = q.integer(0);
  }
  Query(db, sql.reset).bind(1, unique).run();
  tree_apply(db, board, rank_tree::move(old, 0));
  t.commit();
  return true;
}

bool SqliteStorage::remove_player(const std::string& unique) {
  begin_write();
  std::lock_guard<std::mutex> lock(write_mu_);
  SqliteDb& db = *writer_;
  Transaction t(db, "BEGIN IMMEDIATE");
  int64_t scores[2] = {0, 0};
  {
    // Both scores are needed after the row is gone, to take the player out of each board's counts.
    Query q(db, "SELECT vscomputer, vsmulti FROM players WHERE unique_id = ?1");
    q.bind(1, unique);
    if (!q.step()) return false;
    scores[0] = q.integer(0);
    scores[1] = q.integer(1);
  }
  Query(db, "DELETE FROM players WHERE unique_id = ?1").bind(1, unique).run();
  tree_apply(db, Board::computer, rank_tree::move(scores[0], 0));
  tree_apply(db, Board::multi, rank_tree::move(scores[1], 0));
  t.commit();
  return true;
}

std::optional<uint64_t> SqliteStorage::foreign_changes() {
  // Asked on the writer's connection, whose own commits leave it unchanged.
  std::lock_guard<std::mutex> lock(write_mu_);
  // The value changes when another connection commits. Only a comparison with an earlier value
  // from this same connection means anything.
  Query q(*writer_, "PRAGMA data_version");
  q.step();
  return static_cast<uint64_t>(q.integer(0));
}

std::vector<std::string> SqliteStorage::durability() {
  // The level each connection runs with: 0 off, 1 normal, 2 full, 3 extra.
  auto level = [](SqliteDb& db) {
    Query q(db, "PRAGMA synchronous");
    q.step();
    return "synchronous=" + std::to_string(q.integer(0));
  };
  std::vector<std::string> out;
  {
    std::lock_guard<std::mutex> lock(write_mu_);
    out.push_back(level(*writer_));
  }
  // One pooled connection stands for the readers, as open_connection sets them all up alike.
  Reader r = reader();
  out.push_back(level(*r));
  return out;
}

}  // namespace ludo_server
