/*
 * Keeps players, scores and rank counts in PostgreSQL through libpq. An operation hands a lambda
 * to with_connection, which lends it a pooled PgConn, decides whether a failure is retried or
 * passed on, and returns the lambda's result. Code that changes a score runs inside a Tx and
 * updates the player's row and the rank_tree counts together, since ranks are computed from those
 * counts and not from the rows. The player row is locked or written first, the tree rows after it.
 * The pool state is guarded by pool_mu_; a PgConn has no lock and belongs to one borrower at a
 * time.
 */
#include "pg_storage.h"

#include <libpq-fe.h>

#include <map>
#include <unordered_map>
#include <utility>

#include "rank_tree.h"
#include "tokens.h"

namespace ludo_server {

namespace {

// The connection broke (as opposed to a statement failing): every operation
// here may be run again, since a store keeps the larger score and a
// registration sets the name, so a broken one is retried once on a fresh
// connection.
class ConnectionLost : public StorageError {
 public:
  using StorageError::StorageError;
};

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Builds PostgreSQL's text form of a bigint array, to be passed as one parameter: 4 and 6 give
// "{4,6}", an empty vector gives "{}". Integers need no quoting or escaping.
std::string array_literal(const std::vector<int64_t>& v) {
  std::string s = "{";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "}";
}

// A text field for COPY's text format.
std::string copy_text(const std::string& s) {
  // In this format a tab ends a column, a newline ends a row and a backslash starts an escape, so
  // a raw one inside a name would shift columns or split the row. Escaping the backslash also
  // keeps a name of \N from being read as NULL.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// One libpq connection with its own cache of prepared statements. The cache lives and dies with
// the connection, because the server forgets prepared statements when a session ends.
class PgConn {
 public:
  explicit PgConn(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (!conn_) throw ConnectionLost("out of memory");
    if (PQstatus(conn_) != CONNECTION_OK) {
      // The message belongs to the connection object, so it is copied before PQfinish frees it. A
      // failed connect still returns an object to free, and the destructor does not run when a
      // constructor throws.
      std::string why = PQerrorMessage(conn_);
      PQfinish(conn_);
      conn_ = nullptr;
      throw ConnectionLost("cannot connect to the database: " + why);
    }
    // Notices (such as "already exists, skipping") are not errors.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    // Answered writes are on disk, whatever the database's default.
    exec("SET synchronous_commit = on");
    // Every statement here is a key lookup or a short index walk, whatever
    // the parameters: plan each once, not at every call.
    exec("SET plan_cache_mode = force_generic_plan");
  }
  ~PgConn() {
    if (conn_) PQfinish(conn_);
  }
  PgConn(const PgConn&) = delete;
  PgConn& operator=(const PgConn&) = delete;

  bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }

  // Runs one statement with text parameters; throws on failure. Each
  // statement is prepared once per connection (every one is a literal, so
  // its address names it).
  Result exec(const char* sql, std::initializer_list<std::string> params = {}) {
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    auto it = prepared_.find(sql);
    // The name comes from the cache size: the first statement is s0, the next s1. The entry is
    // added after the prepare succeeded, so a failed one leaves no entry behind and is prepared
    // again at its next use.
    if (it == prepared_.end()) {
      std::string name = "s" + std::to_string(prepared_.size());
      Result pr(PQprepare(conn_, name.c_str(), sql, static_cast<int>(values.size()), nullptr));
      check(pr.get());
      it = prepared_.emplace(sql, name).first;
    }
    Result r(PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
    check(r.get());
    return r;
  }

  // Several statements without parameters, e.g. a schema step.
  void exec_script(const char* sql) {
    // PQexec accepts several statements separated by semicolons, which a prepared statement cannot
    // hold. A failing statement stops the rest, and its error is the result checked here.
    Result r(PQexec(conn_, sql));
    check(r.get());
  }

  void copy_in(const char* sql, const std::string& data) {
    Result r(PQexec(conn_, sql));
    if (!r || PQresultStatus(r.get()) != PGRES_COPY_IN) check(r.get());
    if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1 || PQputCopyEnd(conn_, nullptr) != 1)
      fail();
    Result end(PQgetResult(conn_));
    check(end.get());
    // libpq accepts no new command until PQgetResult has returned null, so the remaining results
    // are read and dropped.
    while (Result more{PQgetResult(conn_)}) {
    }
  }

  // Called from Tx's destructor, possibly while an exception is unwinding, so it must not throw:
  // it uses PQexec directly and ignores the result instead of going through exec(). Outside a
  // transaction there is nothing to roll back and no round trip is made.
  void rollback_quietly() {
    if (!broken() && PQtransactionStatus(conn_) != PQTRANS_IDLE) Result(PQexec(conn_, "ROLLBACK"));
  }

 private:
  void check(PGresult* r) {
    // libpq returns a null result when it could not send the command or ran out of memory, so null
    // counts as a fatal error.
    ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_COPY_IN) return;
    fail();
  }
  [[noreturn]] void fail() {
    std::string why = PQerrorMessage(conn_);
    // The connection's state after the failure picks the type, and the type decides what
    // with_connection does: ConnectionLost gets a second attempt on a fresh connection, a plain
    // StorageError goes straight to the caller.
    if (broken()) throw ConnectionLost("database connection lost: " + why);
    throw StorageError("database: " + why);
  }
  PGconn* conn_;
  std::unordered_map<const char*, std::string> prepared_;
};

namespace {

// A transaction that rolls back unless committed.
class Tx {
 public:
  Tx(PgConn& c, const char* begin = "BEGIN") : c_(c) { c_.exec(begin); }
  ~Tx() {
    if (!done_) c_.rollback_quietly();
  }
  void commit() {
    c_.exec("COMMIT");
    // Set after COMMIT succeeded: if exec throws, done_ stays false and the destructor still tries
    // to roll back.
    done_ = true;
  }

 private:
  PgConn& c_;
  bool done_ = false;
};

// A SQL NULL arrives as an empty string, on which stoll throws, so this is for columns that cannot
// be NULL or that the query wraps in coalesce.
int64_t as_int(const PGresult* r, int row, int col) { return std::stoll(PQgetvalue(r, row, col)); }
// Uses the length libpq reports. NULL reads as an empty string here, so callers that must tell the
// two apart ask PQgetisnull or let the query test it.
std::string as_text(const PGresult* r, int row, int col) {
  return std::string(PQgetvalue(r, row, col), static_cast<size_t>(PQgetlength(r, row, col)));
}

// Entry v takes the schema from version v to v + 1. A database records how many it has run, so a
// change to an entry it already ran would never reach it: new steps go at the end, together with a
// higher kSchemaVersion. The partial indexes cover scores above 0, the same condition the ranking
// queries use.
const char* const kMigrations[] = {
    "CREATE TABLE players("
    " unique_id text PRIMARY KEY,"
    " name text NOT NULL,"
    " vscomputer bigint NOT NULL DEFAULT 0,"
    " vscomputer_seq bigint NOT NULL DEFAULT 0,"
    " vsmulti bigint NOT NULL DEFAULT 0,"
    " vsmulti_seq bigint NOT NULL DEFAULT 0);"
    "CREATE INDEX players_by_vscomputer ON players(vscomputer DESC, vscomputer_seq) WHERE vscomputer > 0;"
    "CREATE INDEX players_by_vsmulti ON players(vsmulti DESC, vsmulti_seq) WHERE vsmulti > 0;"
    "CREATE TABLE rank_tree(board int NOT NULL, node bigint NOT NULL, players bigint NOT NULL,"
    " PRIMARY KEY(board, node));"
    "CREATE SEQUENCE score_seq;",
    // Tokens (a hash; NULL for players registered before them) and when the
    // points a score rose by are paid for, per table.
    "ALTER TABLE players ADD COLUMN token_hash text,"
    " ADD COLUMN vscomputer_tat bigint NOT NULL DEFAULT 0,"
    " ADD COLUMN vsmulti_tat bigint NOT NULL DEFAULT 0;",
};
static_assert(std::size(kMigrations) == PgStorage::kSchemaVersion);

// Any number of processes may start at once; one migrates, the others wait.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7405066123)";

// The statements that differ between the boards by column name, which SQL does not allow as a
// parameter. Both rows must keep get_for_update's column order of score, token hash, tat, because
// the callers read them by position.
struct BoardSql {
  const char* get_for_update;
  const char* get;
  const char* set;
  const char* top;
  const char* reset;
};
const BoardSql kBoardSql[] = {
    {"SELECT vscomputer, token_hash, vscomputer_tat FROM players WHERE unique_id = $1 FOR UPDATE",
     "SELECT vscomputer FROM players WHERE unique_id = $1",
     "UPDATE players SET vscomputer = $2, vscomputer_seq = nextval('score_seq'), vscomputer_tat = $3 WHERE unique_id = $1",
     "SELECT name, vscomputer FROM players WHERE vscomputer > 0 ORDER BY vscomputer DESC, vscomputer_seq LIMIT $1",
     "UPDATE players SET vscomputer = 0, vscomputer_tat = 0 WHERE unique_id = $1"},
    {"SELECT vsmulti, token_hash, vsmulti_tat FROM players WHERE unique_id = $1 FOR UPDATE",
     "SELECT vsmulti FROM players WHERE unique_id = $1",
     "UPDATE players SET vsmulti = $2, vsmulti_seq = nextval('score_seq'), vsmulti_tat = $3 WHERE unique_id = $1",
     "SELECT name, vsmulti FROM players WHERE vsmulti > 0 ORDER BY vsmulti DESC, vsmulti_seq LIMIT $1",
     "UPDATE players SET vsmulti = 0, vsmulti_tat = 0 WHERE unique_id = $1"},
};

// Rows go in node order, so concurrent writers lock tree rows in one order.
constexpr const char* kTreeAdd =
    "INSERT INTO rank_tree(board, node, players)"
    " SELECT $1, d.node, d.n FROM unnest($2::bigint[], $3::bigint[]) AS d(node, n) ORDER BY d.node"
    " ON CONFLICT (board, node) DO UPDATE SET players = rank_tree.players + excluded.players";
// One key lookup per node, whatever the planner thinks of the tree's size.
constexpr const char* kCountAbove =
    "SELECT coalesce(sum((SELECT t.players FROM rank_tree t WHERE t.board = $1 AND t.node = n)), 0)"
    " FROM unnest($2::bigint[]) AS n";

// This number is stored in rank_tree.board, indexes kBoardSql, and matches the parts of
// kLeaderboard, so changing it would detach the existing tree rows from their board.
int board_id(Board b) { return b == Board::computer ? 0 : 1; }

// The whole leaderboard in one statement, so one round trip and one
// snapshot: parts 0 and 1 are the top rows of each table, 2 and 3 the
// caller's name and scores, 4 and 5 the count above the caller in each table,
// summed over the rank-tree nodes that the recursive part walks as
// rank_tree::above() does (2^31 - 1 - score, then clearing the lowest bit),
// each looked up by its key.
constexpr const char* kLeaderboard =
    "WITH RECURSIVE me AS (SELECT name, vscomputer, vsmulti FROM players WHERE unique_id = $1),"
    " nodes(board, i) AS ("
    "  SELECT 0, 2147483647 - vscomputer FROM me WHERE vscomputer > 0"
    "  UNION ALL SELECT 1, 2147483647 - vsmulti FROM me WHERE vsmulti > 0"
    "  UNION ALL SELECT board, i - (i & -i) FROM nodes WHERE i - (i & -i) > 0)"
    " SELECT part, pos, name, score FROM ("
    "  (SELECT 0 AS part, row_number() OVER (ORDER BY vscomputer DESC, vscomputer_seq) AS pos, name, vscomputer AS score"
    "   FROM (SELECT name, vscomputer, vscomputer_seq FROM players WHERE vscomputer > 0"
    "         ORDER BY vscomputer DESC, vscomputer_seq LIMIT $2) a)"
    "  UNION ALL"
    "  (SELECT 1, row_number() OVER (ORDER BY vsmulti DESC, vsmulti_seq), name, vsmulti"
    "   FROM (SELECT name, vsmulti, vsmulti_seq FROM players WHERE vsmulti > 0"
    "         ORDER BY vsmulti DESC, vsmulti_seq LIMIT $2) b)"
    "  UNION ALL SELECT 2, 0, name, vscomputer FROM me"
    "  UNION ALL SELECT 3, 0, name, vsmulti FROM me"
    "  UNION ALL SELECT 4 + n.board, 0, NULL,"
    "   coalesce(sum((SELECT t.players FROM rank_tree t WHERE t.board = n.board AND t.node = n.i)), 0)"
    "   FROM nodes n GROUP BY n.board"
    " ) parts ORDER BY part, pos";

// Adds signed changes to the node counts of one board, creating nodes that do not exist yet. Each
// node may appear once in deltas: ON CONFLICT DO UPDATE refuses to touch the same row twice in one
// statement. It must run in the transaction that changes the player row, or a failure between the
// two would leave the counts wrong.
void tree_apply(PgConn& c, int board, const std::vector<std::pair<int64_t, int64_t>>& deltas) {
  if (deltas.empty()) return;
  std::vector<int64_t> nodes, counts;
  for (auto [n, d] : deltas) {
    nodes.push_back(n);
    counts.push_back(d);
  }
  c.exec(kTreeAdd, {std::to_string(board), array_literal(nodes), array_literal(counts)});
}

// A connect timeout unless the URL sets one: a dead host answers in seconds.
std::string with_timeout(const std::string& url) {
  // The setting is appended as a URL query parameter: a URL ending in /ludo gets
  // ?connect_timeout=3, one ending in /ludo?sslmode=require gets &connect_timeout=3.
  if (url.find("connect_timeout") != std::string::npos) return url;
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=3";
}

}  // namespace

// A limit of 0 is raised to 1, since acquire() would otherwise wait forever for a slot. The check
// and all migration steps share one transaction, so a failing step leaves the schema and its
// version as they were.
PgStorage::PgStorage(const std::string& url, size_t connections)
    : conninfo_(with_timeout(url)), max_open_(connections < 1 ? 1 : connections) {
  with_connection([](PgConn& c) {
    Tx t(c);
    // Taken before the version is read, so a process that waited here sees the version the other
    // one committed. The lock is released when the transaction ends, by commit or rollback.
    c.exec(kMigrationLock);
    c.exec("CREATE TABLE IF NOT EXISTS schema_version(version int NOT NULL)");
    Result r = c.exec("SELECT version FROM schema_version");
    int64_t version = 0;
    if (PQntuples(r.get()) == 0) {
      c.exec("INSERT INTO schema_version VALUES(0)");
    } else {
      version = as_int(r.get(), 0, 0);
    }
    if (version > kSchemaVersion)
      throw StorageError("database schema version " + std::to_string(version) + " is newer than this server's " +
                         std::to_string(kSchemaVersion));
    // A database at version 1 runs kMigrations[1] alone and ends at 2; a new one starts at 0 and
    // runs them from the first; a current one skips the loop.
    for (int64_t v = version; v < kSchemaVersion; ++v) {
      c.exec_script(kMigrations[v]);
      c.exec("UPDATE schema_version SET version = $1", {std::to_string(v + 1)});
    }
    t.commit();
    return 0;
  });
}

PgStorage::~PgStorage() = default;

// An idle connection, or nullptr with a slot reserved for a new one.
std::unique_ptr<PgConn> PgStorage::acquire() {
  std::unique_lock<std::mutex> lock(pool_mu_);
  pool_cv_.wait(lock, [&] { return !idle_.empty() || open_ < max_open_; });
  if (!idle_.empty()) {
    std::unique_ptr<PgConn> c = std::move(idle_.back());
    idle_.pop_back();
    return c;
  }
  // The slot is counted before the connection exists, so the slow connect happens outside the lock
  // without other threads exceeding max_open_. The caller must end with give_back, with null if
  // connecting failed, or the slot is lost.
  ++open_;
  return nullptr;
}

// Returns a working connection to the pool; frees the slot of a broken one.
void PgStorage::give_back(std::unique_ptr<PgConn> c) {
  std::lock_guard<std::mutex> lock(pool_mu_);
  if (c && !c->broken()) {
    idle_.push_back(std::move(c));
  } else {
    --open_;
  }
  pool_cv_.notify_one();
}

template <class F>
auto PgStorage::with_connection(F&& f) -> decltype(f(std::declval<PgConn&>())) {
  // The lambda may run twice, so its results must be built inside it or be safe to build again. It
  // must also return a value, which is why those with nothing to report return 0.
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<PgConn> c = acquire();
    try {
      if (!c || c->broken()) {
        c.reset();
        c = std::make_unique<PgConn>(conninfo_);
      }
      auto result = f(*c);
      give_back(std::move(c));
      return result;
    } catch (const ConnectionLost&) {
      // Frees the slot this attempt held, whether the connection broke in use or never opened. The
      // broken PgConn itself is destroyed when c leaves scope.
      give_back(nullptr);
      {
        // The idle ones most likely died with it (a database restart).
        std::lock_guard<std::mutex> lock(pool_mu_);
        // Each idle connection holds a slot, so open_ drops by their number before they are
        // cleared. With 5 open and 4 idle after the line above, open_ becomes 1. Several slots may
        // come free at once, hence notify_all.
        open_ -= idle_.size();
        idle_.clear();
        pool_cv_.notify_all();
      }
      // One fresh try, then the request gets its clean error.
      if (attempt > 0) throw;
    } catch (...) {
      // The connection is normally still good here: the lambda's Tx has already rolled back while
      // unwinding, so the next borrower does not inherit an open transaction. If it did break,
      // give_back drops it.
      give_back(std::move(c));
      throw;
    }
  }
}

Registration PgStorage::register_player(const std::string& unique, const std::string& name, const TokenCheck& check,
                                        const std::string& fresh_hash) {
  begin_write();
  return with_connection([&](PgConn& c) {
    Tx t(c);
    Registration reg;
    // A new player races a registration of the same id in another process:
    // the insert that loses finds the row and is checked like any other.
    Result ins = c.exec(
        "INSERT INTO players(unique_id, name, token_hash) VALUES($1, $2, nullif($3, ''))"
        " ON CONFLICT (unique_id) DO NOTHING RETURNING 1",
        {unique, name, fresh_hash});
    // A returned row means the insert won and the player is new. No row means the id existed, and
    // the code below decides whether the caller may change it.
    if (PQntuples(ins.get()) == 1) {
      reg.issued = !fresh_hash.empty();
      t.commit();
      return reg;
    }
    Result r = c.exec("SELECT token_hash IS NULL, coalesce(token_hash, '') FROM players WHERE unique_id = $1 FOR UPDATE",
                      {unique});
    bool none = as_text(r.get(), 0, 0) == "t";
    // Three cases: a row without a token, or a check that is not enforced, takes the new name; a
    // matching token takes it too; any other token is refused. A stored token is never replaced
    // here, and a new one is reported as issued only if its hash was written.
    if (none || !check.enforce) {
      // First come, first served: a player from before tokens takes this one.
      bool issue = none && !fresh_hash.empty();
      if (issue)
        c.exec("UPDATE players SET name = $2, token_hash = $3 WHERE unique_id = $1", {unique, name, fresh_hash});
      else
        c.exec("UPDATE players SET name = $2 WHERE unique_id = $1", {unique, name});
      reg.issued = issue;
    } else if (tokens::same(as_text(r.get(), 0, 1), check.presented_hash)) {
      c.exec("UPDATE players SET name = $2 WHERE unique_id = $1", {unique, name});
    } else {
      reg.access = Access::wrong_token;
      // Returns without commit, so Tx rolls back and the stored name stays.
      return reg;
    }
    t.commit();
    return reg;
  });
}

std::optional<int64_t> PgStorage::score(Board board, const std::string& unique) {
  return with_connection([&](PgConn& c) -> std::optional<int64_t> {
    Result r = c.exec(kBoardSql[board_id(board)].get, {unique});
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return as_int(r.get(), 0, 0);
  });
}

Raise PgStorage::raise_score(Board board, const std::string& unique, int64_t score, const TokenCheck& check,
                             const RiseLimit& limit) {
  begin_write();
  const BoardSql& sql = kBoardSql[board_id(board)];
  return with_connection([&](PgConn& c) {
    Tx t(c);
    // FOR UPDATE holds the row until the transaction ends. Without it two raises of one player
    // could both read the same old score and both move the player in the tree from there, counting
    // them twice.
    Result r = c.exec(sql.get_for_update, {unique});
    if (PQntuples(r.get()) == 0) return Raise{Raise::refused, Access::unknown_player, 0};
    int64_t old = as_int(r.get(), 0, 0);
    int64_t tat = as_int(r.get(), 0, 2);
    if (check.enforce) {
      if (PQgetisnull(r.get(), 0, 1)) return Raise{Raise::refused, Access::no_token_stored, 0};
      if (!tokens::same(as_text(r.get(), 0, 1), check.presented_hash)) return Raise{Raise::refused, Access::wrong_token, 0};
    }
    Raise out;
    // An equal or lower score writes nothing, so a repeated request neither takes a new place in
    // the tie order nor moves anything in the tree.
    if (score <= old) return out;
    out.kind = check_rise(limit, score - old, tat, out.retry_ms);
    if (out.kind != Raise::stored) return out;
    c.exec(sql.set, {unique, std::to_string(score), std::to_string(tat)});
    tree_apply(c, board_id(board), rank_tree::move(old, score));
    t.commit();
    return out;
  });
}

// Sorts the rows of the single statement by their part number. An unknown id yields no rows from
// part 2 upward, so the top lists are filled and both own entries stay unset.
Leaderboard PgStorage::leaderboard(const std::string& unique, size_t top) {
  return with_connection([&](PgConn& c) {
    Result r = c.exec(kLeaderboard, {unique, std::to_string(top)});
    Leaderboard lb;
    BoardView* views[] = {&lb.computer, &lb.multi};
    std::string name;
    int64_t own[2] = {0, 0}, above[2] = {0, 0};
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      int64_t part = as_int(r.get(), i, 0);
      if (part < 2) views[part]->top.push_back({as_text(r.get(), i, 2), as_int(r.get(), i, 3)});
      if (part == 2 || part == 3) {
        name = as_text(r.get(), i, 2);
        own[part - 2] = as_int(r.get(), i, 3);
      }
      if (part >= 4) above[part - 4] = as_int(r.get(), i, 3);
    }
    for (int b = 0; b < 2; ++b) {
      // The rank is one more than the number of players with a higher score, so ties share it:
      // with scores 90, 70 and 70, both players at 70 have rank 2, though the top list puts the
      // one who got there first ahead. A score of 0 is unranked.
      if (own[b] > 0) views[b]->own = OwnEntry{name, 1 + above[b], own[b]};
    }
    return lb;
  });
}

std::optional<PlayerView> PgStorage::player(const std::string& unique) {
  return with_connection([&](PgConn& c) -> std::optional<PlayerView> {
    Result r = c.exec("SELECT name, vscomputer, vsmulti FROM players WHERE unique_id = $1", {unique});
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return PlayerView{as_text(r.get(), 0, 0), as_int(r.get(), 0, 1), as_int(r.get(), 0, 2)};
  });
}

Access PgStorage::check_token(const std::string& unique, const std::string& presented_hash) {
  return with_connection([&](PgConn& c) {
    Result r = c.exec("SELECT token_hash FROM players WHERE unique_id = $1", {unique});
    if (PQntuples(r.get()) == 0) return Access::unknown_player;
    if (PQgetisnull(r.get(), 0, 0)) return Access::no_token_stored;
    return tokens::same(as_text(r.get(), 0, 0), presented_hash) ? Access::granted : Access::wrong_token;
  });
}

int64_t PgStorage::count_above(Board board, int64_t score) {
  return with_connection([&](PgConn& c) {
    Result n = c.exec(kCountAbove, {std::to_string(board_id(board)), array_literal(rank_tree::above(score))});
    return as_int(n.get(), 0, 0);
  });
}

void PgStorage::import_players(const std::vector<PlayerRecord>& players) {
  begin_write();
  with_connection([&](PgConn& c) {
    Tx t(c);
    const int64_t n = static_cast<int64_t>(players.size());
    // Reserves a block of tie numbers and returns its first. If nextval gives 5 and there are 3
    // players, the sequence is set to 8, the result is 5, and the rows take 5, 6 and 7. Among
    // equal scores, list order therefore decides.
    Result r = c.exec("SELECT setval('score_seq', nextval('score_seq') + $1) - $1", {std::to_string(n)});
    int64_t seq = as_int(r.get(), 0, 0);
    std::string data;
    // Changes are summed per node in memory, so a node shared by thousands of players is written
    // once. The map also keeps the nodes distinct, as tree_apply needs.
    std::map<int64_t, int64_t> deltas[2];
    for (const PlayerRecord& p : players) {
      std::string s = std::to_string(seq++);
      data += copy_text(p.unique) + '\t' + copy_text(p.name) + '\t' + std::to_string(p.vscomputer) + '\t' + s + '\t' +
              std::to_string(p.vsmulti) + '\t' + s + '\n';
      if (p.vscomputer > 0) rank_tree::add(deltas[0], p.vscomputer, 1);
      if (p.vsmulti > 0) rank_tree::add(deltas[1], p.vsmulti, 1);
    }
    // COPY has no conflict handling: an id that already exists, or is listed twice, fails the
    // whole import and nothing is kept.
    c.copy_in("COPY players(unique_id, name, vscomputer, vscomputer_seq, vsmulti, vsmulti_seq) FROM STDIN", data);
    for (int b = 0; b < 2; ++b) tree_apply(c, b, {deltas[b].begin(), deltas[b].end()});
    t.commit();
    // Fresh statistics for the planner after a bulk load.
    c.exec_script("ANALYZE players; ANALYZE rank_tree");
    return 0;
  });
}

std::vector<PlayerRecord> PgStorage::list_players(int64_t offset, int64_t limit) {
  return with_connection([&](PgConn& c) {
    // The "C" collation orders by bytes whatever the database's locale, which gives pages a fixed
    // order. An offset past the end gives an empty list.
    Result r = c.exec(
        "SELECT unique_id, name, vscomputer, vsmulti, token_hash IS NOT NULL FROM players"
        " ORDER BY unique_id COLLATE \"C\" LIMIT $2 OFFSET $1",
        {std::to_string(offset), std::to_string(limit)});
    std::vector<PlayerRecord> out;
    for (int i = 0; i < PQntuples(r.get()); ++i)
      out.push_back({as_text(r.get(), i, 0), as_text(r.get(), i, 1), as_int(r.get(), i, 2), as_int(r.get(), i, 3),
                     as_text(r.get(), i, 4) == "t"});
    return out;
  });
}

int64_t PgStorage::player_count() {
  return with_connection([](PgConn& c) { return as_int(c.exec("SELECT count(*) FROM players").get(), 0, 0); });
}

bool PgStorage::rename_player(const std::string& unique, const std::string& name) {
  begin_write();
  return with_connection([&](PgConn& c) {
    // A single statement commits by itself, so no Tx is needed. RETURNING yields a row when the id
    // exists, even if the name is unchanged.
    Result r = c.exec("UPDATE players SET name = $2 WHERE unique_id = $1 RETURNING 1", {unique, name});
    return PQntuples(r.get()) == 1;
  });
}

bool PgStorage::reset_score(Board board, const std::string& unique) {
  begin_write();
  const BoardSql& sql = kBoardSql[board_id(board)];
  return with_connection([&](PgConn& c) {
    Tx t(c);
    Result r = c.exec(sql.get_for_update, {unique});
    if (PQntuples(r.get()) == 0) return false;
    // The old score is read under the row lock before it is cleared, because the tree needs it to
    // know which nodes to lower.
    int64_t old = as_int(r.get(), 0, 0);
    c.exec(sql.reset, {unique});
    tree_apply(c, board_id(board), rank_tree::move(old, 0));
    t.commit();
    return true;
  });
}

bool PgStorage::remove_player(const std::string& unique) {
  begin_write();
  return with_connection([&](PgConn& c) {
    Tx t(c);
    // Deleting and reading the old scores in one statement leaves no gap in which another request
    // could change them before the tree is corrected.
    Result r = c.exec("DELETE FROM players WHERE unique_id = $1 RETURNING vscomputer, vsmulti", {unique});
    if (PQntuples(r.get()) == 0) return false;
    tree_apply(c, 0, rank_tree::move(as_int(r.get(), 0, 0), 0));
    tree_apply(c, 1, rank_tree::move(as_int(r.get(), 0, 1), 0));
    t.commit();
    return true;
  });
}

std::vector<std::string> PgStorage::durability() {
  // Every connection the pool holds, each asked itself.
  std::vector<std::unique_ptr<PgConn>> held;
  std::vector<std::string> out;
  {
    std::lock_guard<std::mutex> lock(pool_mu_);
    // Takes the idle connections out under the lock and queries them without it. They still count
    // in open_, so each must go back through give_back. Connections lent to a request at this
    // moment are not in idle_ and are not asked.
    held.swap(idle_);
  }
  if (held.empty()) {
    with_connection([&](PgConn& c) {
      out.push_back("synchronous_commit=" + as_text(c.exec("SELECT current_setting('synchronous_commit')").get(), 0, 0));
      return 0;
    });
  }
  for (auto& c : held) {
    try {
      out.push_back("synchronous_commit=" + as_text(c->exec("SELECT current_setting('synchronous_commit')").get(), 0, 0));
    } catch (const StorageError& e) {
      out.push_back(std::string("error: ") + e.what());
    }
    give_back(std::move(c));
  }
  return out;
}

}  // namespace ludo_server
