/*
 * Stores matches, their numbered inputs and player ratings through one SQLite connection, with a
 * mutex around each public call. The constructor creates the tables and fills logged_ from
 * online_log. From then on commit numbers new inputs against logged_, writes a whole batch in one
 * transaction and changes logged_ only after COMMIT succeeds. load joins what online_inputs holds
 * with the log rows that logged_ points to. Statements go through a small wrapper that turns
 * SQLite errors into StorageError.
 */
#include "online/sqlite_match_store.h"

#include <sqlite3.h>

#include "storage.h"

namespace ludo_server::online {

// Keeps the order of both batches, this one's entries first. commit refuses inputs of a match that
// are out of sequence, so batches must be appended in the order they were made.
void Batch::append(Batch&& b) {
  for (auto& x : b.inputs) inputs.push_back(std::move(x));
  for (auto& x : b.finished) finished.push_back(std::move(x));
  for (auto& x : b.ratings) ratings.push_back(std::move(x));
}

namespace {

// One statement, finalized when done.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    // On failure SQLite leaves st_ null, so throwing here, where the destructor will not run,
    // leaks nothing.
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
      throw StorageError(std::string("prepare: ") + sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(st_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& bind(int i, int64_t v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Stmt& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before the step.
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  bool step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StorageError(std::string("step: ") + sqlite3_errmsg(db_));
  }
  void run() {
    step();
    reset();
  }
  // A stepped statement must be reset before it can be bound again. A reset alone keeps the old
  // bindings, so they are cleared too.
  void reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  int64_t integer(int c) const { return sqlite3_column_int64(st_, c); }
  std::string text(int c) const {
    // The text is asked for before its byte count, so the count is that of the UTF-8 form. NULL
    // reads as an empty string.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, c))) : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS online_schema(version INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS online_matches(id TEXT PRIMARY KEY NOT NULL, finished_at INTEGER,"
    " summary TEXT);"
    "CREATE INDEX IF NOT EXISTS online_open ON online_matches(id) WHERE finished_at IS NULL;"
    "CREATE TABLE IF NOT EXISTS online_inputs(match_id TEXT NOT NULL, n INTEGER NOT NULL, body TEXT NOT NULL,"
    " PRIMARY KEY(match_id, n)) WITHOUT ROWID;"
    // The inputs of matches not finished yet, in the order committed: a
    // commit appends to its last pages whatever the number of matches in it.
    "CREATE TABLE IF NOT EXISTS online_log(seq INTEGER PRIMARY KEY, match_id TEXT NOT NULL, n INTEGER NOT NULL,"
    " body TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS online_ratings(player TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL,"
    " rating INTEGER NOT NULL, wins INTEGER NOT NULL, matches INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS online_by_rating ON online_ratings(rating DESC, wins DESC, matches);";

}  // namespace

SqliteMatchStore::SqliteMatchStore(const std::string& path) {
  // NOMUTEX turns off SQLite's own locking of the connection, so a new method that touches db_
  // must take mu_ first.
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close.
    std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw StorageError("cannot open " + path + ": " + why);
  }
  sqlite3_busy_timeout(db_, 5000);
  try {
    // Set before BEGIN, because SQLite cannot switch to WAL inside a transaction.
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = FULL");
    // Takes the write lock at once, so two processes opening a new file together cannot both find
    // the version table empty and insert a row.
    exec("BEGIN IMMEDIATE");
    exec(kSchema);
    Stmt q(db_, "SELECT version FROM online_schema");
    if (!q.step()) {
      Stmt(db_, "INSERT INTO online_schema VALUES(?1)").bind(1, kSchemaVersion).run();
    } else if (q.integer(0) > kSchemaVersion) {
      throw StorageError(path + ": online schema " + std::to_string(q.integer(0)) + " is newer than this server's");
    } else if (q.integer(0) < kSchemaVersion) {
      // A server of the first layout would not see the log's rows.
      Stmt(db_, "UPDATE online_schema SET version = ?1").bind(1, kSchemaVersion).run();
    }
    // Rows (1, A, 1), (2, B, 1), (3, A, 2) give A the rows {1, 3} and last 2. Sequence order is
    // what makes the final assignment to last the highest one.
    Stmt log(db_, "SELECT seq, match_id, n FROM online_log ORDER BY seq");
    while (log.step()) {
      Logged& l = logged_[log.text(1)];
      l.rows.push_back(log.integer(0));
      l.last = log.integer(2);
    }
    exec("COMMIT");
  } catch (...) {
    // The destructor does not run when a constructor throws. The statements are already finalized
    // by the unwinding, so the close succeeds and drops the open transaction.
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

SqliteMatchStore::~SqliteMatchStore() { sqlite3_close(db_); }

void SqliteMatchStore::fail(const char* what) { throw StorageError(std::string(what) + ": " + sqlite3_errmsg(db_)); }

void SqliteMatchStore::exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("sql");
}

void SqliteMatchStore::commit(const Batch& b) {
  std::lock_guard<std::mutex> lock(mu_);
  // Outside the try: if this fails there is no transaction to roll back.
  exec("BEGIN IMMEDIATE");
  // The log's new rows, known to logged_ only once the batch is durable.
  std::unordered_map<std::string, Logged> added;
  try {
    Stmt match(db_, "INSERT INTO online_matches(id) VALUES(?1) ON CONFLICT(id) DO NOTHING");
    Stmt input(db_, "INSERT INTO online_log(match_id, n, body) VALUES(?1, ?2, ?3)");
    Stmt kept(db_, "SELECT coalesce(max(n), 0) FROM online_inputs WHERE match_id = ?1");
    for (const Batch::Input& in : b.inputs) {
      auto [a, fresh] = added.try_emplace(in.match);
      // Only a match's first input in the batch looks up the number to follow; later ones continue
      // from added. With 7 logged, inputs 8 and 9 pass, while 8 and 10 throw at 10. An input 1 of
      // a match not in logged_ needs no lookup, as last starts at 0.
      if (fresh) {
        auto l = logged_.find(in.match);
        if (l != logged_.end()) {
          a->second.last = l->second.last;
        } else if (in.n > 1) {
          // A match of the first layout, or finished: its inputs are in the other table.
          kept.bind(1, in.match);
          kept.step();
          a->second.last = kept.integer(0);
          kept.reset();
        }
      }
      // The log has no key to refuse a repeat or a gap: the numbers are checked here.
      if (in.n != a->second.last + 1)
        throw StorageError("input " + std::to_string(in.n) + " of " + in.match + " does not follow " +
                           std::to_string(a->second.last));
      if (in.n == 1) match.bind(1, in.match).run();
      input.bind(1, in.match).bind(2, in.n).bind(3, in.body).run();
      // Read straight after the insert, since another insert on this connection would replace the
      // value.
      a->second.rows.push_back(sqlite3_last_insert_rowid(db_));
      a->second.last = in.n;
    }
    Stmt fin(db_, "UPDATE online_matches SET finished_at = ?2, summary = ?3 WHERE id = ?1");
    // A finished match's inputs move beside the others it is kept with, read by match.
    Stmt keep(db_, "INSERT INTO online_inputs(match_id, n, body) SELECT match_id, n, body FROM online_log WHERE seq = ?1");
    Stmt drop(db_, "DELETE FROM online_log WHERE seq = ?1");
    static const std::vector<int64_t> none;
    // Runs after the inputs are written, so a match that starts and finishes in one batch is moved
    // whole. Its rows may come from earlier commits, from this batch or from both.
    for (const Batch::Finished& f : b.finished) {
      fin.bind(1, f.match).bind(2, f.at).bind(3, f.summary).run();
      auto l = logged_.find(f.match);
      auto a = added.find(f.match);
      for (const auto* rows : {l == logged_.end() ? &none : &l->second.rows, a == added.end() ? &none : &a->second.rows})
        for (int64_t seq : *rows) {
          // The copy reads the log row, so it must come before the delete.
          keep.bind(1, seq).run();
          drop.bind(1, seq).run();
        }
    }
    // The batch carries final totals, not differences: an existing row is overwritten.
    Stmt rate(db_,
              "INSERT INTO online_ratings(player, name, rating, wins, matches) VALUES(?1, ?5, ?2, ?3, ?4)"
              " ON CONFLICT(player) DO UPDATE SET name = excluded.name, rating = excluded.rating,"
              " wins = excluded.wins, matches = excluded.matches");
    for (const Rating& r : b.ratings)
      rate.bind(1, r.player).bind(2, r.rating).bind(3, r.wins).bind(4, r.matches).bind(5, r.name).run();
    exec("COMMIT");
  } catch (...) {
    // The result is ignored so that the first error is the one the caller sees.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  for (auto& [id, a] : added) {
    Logged& to = logged_[id];
    to.rows.insert(to.rows.end(), a.rows.begin(), a.rows.end());
    to.last = a.last;
  }
  // Must follow the merge above, which would otherwise put back a finished match with row numbers
  // that are no longer in the log.
  for (const Batch::Finished& f : b.finished) logged_.erase(f.match);
}

std::vector<std::string> SqliteMatchStore::open_matches() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> ids;
  Stmt q(db_, "SELECT id FROM online_matches WHERE finished_at IS NULL ORDER BY rowid");
  while (q.step()) ids.push_back(q.text(0));
  return ids;
}

// Returns the longest unbroken run of inputs from 1, or nullopt when there is none, even if the
// match has a row.
std::optional<StoredMatch> SqliteMatchStore::load(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  StoredMatch m;
  m.id = id;
  Stmt q(db_, "SELECT n, body FROM online_inputs WHERE match_id = ?1 ORDER BY n");
  q.bind(1, id);
  bool gap = false;
  while (!gap && q.step()) {
    // A gap would replay a different match: stop at it.
    gap = q.integer(0) != static_cast<int64_t>(m.inputs.size()) + 1;
    if (!gap) m.inputs.push_back(q.text(1));
  }
  auto it = logged_.find(id);
  // A match begun under the first layout can have inputs 1 to 5 in online_inputs and 6 and 7 in
  // the log; the count simply carries on across both.
  if (!gap && it != logged_.end()) {
    Stmt row(db_, "SELECT n, body FROM online_log WHERE seq = ?1");
    for (int64_t seq : it->second.rows) {
      row.bind(1, seq);
      const bool found = row.step();
      if (!found || row.integer(0) != static_cast<int64_t>(m.inputs.size()) + 1) break;
      m.inputs.push_back(row.text(1));
      row.reset();
    }
  }
  if (m.inputs.empty()) return std::nullopt;
  return m;
}

std::optional<Rating> SqliteMatchStore::rating(const std::string& player) {
  std::lock_guard<std::mutex> lock(mu_);
  Stmt q(db_, "SELECT rating, wins, matches, name FROM online_ratings WHERE player = ?1");
  q.bind(1, player);
  if (!q.step()) return std::nullopt;
  return Rating{player, q.text(3), static_cast<int>(q.integer(0)), q.integer(1), q.integer(2)};
}

std::vector<Rating> SqliteMatchStore::top_ratings(size_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  // Equal ratings are ordered by more wins, then by fewer matches, the same order as the
  // online_by_rating index.
  Stmt q(db_, "SELECT player, name, rating, wins, matches FROM online_ratings ORDER BY rating DESC, wins DESC, matches LIMIT ?1");
  q.bind(1, static_cast<int64_t>(n));
  std::vector<Rating> out;
  while (q.step()) out.push_back(Rating{q.text(0), q.text(1), static_cast<int>(q.integer(2)), q.integer(3), q.integer(4)});
  return out;
}

// Strictly above: with ratings 1200, 1100 and 1100, asking for 1100 gives 1, so tied players get
// the same count.
int64_t SqliteMatchStore::count_rated_above(int rating) {
  std::lock_guard<std::mutex> lock(mu_);
  Stmt q(db_, "SELECT count(*) FROM online_ratings WHERE rating > ?1");
  q.bind(1, rating);
  q.step();
  return q.integer(0);
}

}  // namespace ludo_server::online
