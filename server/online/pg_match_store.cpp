/*
 * Keeps match logs, summaries and ratings in PostgreSQL over one libpq connection. Each public
 * call takes mu_, has connect() reopen the connection if it is known to be broken, and sends its
 * SQL through run(), which turns a failure into StorageError. commit() writes a whole batch in one
 * transaction, and load() gives a match's log back in order for replay. Values travel as text both
 * ways, so the readers convert the numbers themselves.
 */
#include "online/pg_match_store.h"

#include <libpq-fe.h>

#include <memory>
#include <vector>

#include "storage.h"

namespace ludo_server::online {

namespace {

// Lets a Res free its result on every way out, also when run() throws.
struct Clear {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Res = std::unique_ptr<PGresult, Clear>;

// Several statements in one string, which libpq accepts only when there are no parameters. The
// lock lasts until the transaction ends, so a second process starting meanwhile waits and then
// finds the tables there. "created" is a counter, not a time: it gives open_matches() its order.
const char* const kSchema =
    "SELECT pg_advisory_xact_lock(7142024);"
    "CREATE TABLE IF NOT EXISTS online_matches(id TEXT PRIMARY KEY, created BIGSERIAL, finished_at BIGINT, summary TEXT);"
    "CREATE INDEX IF NOT EXISTS online_open ON online_matches(created) WHERE finished_at IS NULL;"
    "CREATE TABLE IF NOT EXISTS online_inputs(match_id TEXT NOT NULL, n BIGINT NOT NULL, body TEXT NOT NULL,"
    " PRIMARY KEY(match_id, n));"
    "CREATE TABLE IF NOT EXISTS online_ratings(player TEXT PRIMARY KEY, name TEXT NOT NULL, rating INTEGER NOT NULL,"
    " wins BIGINT NOT NULL, matches BIGINT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS online_by_rating ON online_ratings(rating DESC, wins DESC, matches);";

// Sends one command and returns its result, or throws. The pointers in v lead into params, which
// outlives the call; libpq is given no types, so the server infers them from the statement.
Res run(PGconn* c, const char* sql, const std::vector<std::string>& params = {}) {
  std::vector<const char*> v;
  for (const std::string& p : params) v.push_back(p.c_str());
  Res r(params.empty() ? PQexec(c, sql)
                       : PQexecParams(c, sql, static_cast<int>(v.size()), nullptr, v.data(), nullptr, nullptr, 0));
  // libpq gives a null result when it is out of memory or could not send the command.
  const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw StorageError(std::string("database: ") + PQerrorMessage(c));
  return r;
}

}  // namespace

PgMatchStore::PgMatchStore(const std::string& url) : url_(url) {
  connect();
  run(conn_, "BEGIN");
  run(conn_, kSchema);
  run(conn_, "COMMIT");
}

PgMatchStore::~PgMatchStore() {
  if (conn_) PQfinish(conn_);
}

// Called with mu_ held, except by the constructor. The status reflects what libpq last noticed: a
// connection that broke silently fails one call, and the next call reopens it.
void PgMatchStore::connect() {
  if (conn_ && PQstatus(conn_) == CONNECTION_OK) return;
  if (conn_) PQfinish(conn_);
  conn_ = PQconnectdb(url_.c_str());
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
    if (conn_) PQfinish(conn_);
    // Left null so that neither the destructor nor the next connect() touches the freed
    // connection.
    conn_ = nullptr;
    throw StorageError("cannot connect to the database: " + why);
  }
  // Drops the server's notices, such as those for tables that exist already, which libpq would
  // print to stderr.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  // A session setting, so each new connection needs it; commit() promises durability on return.
  run(conn_, "SET synchronous_commit = on");
}

void PgMatchStore::commit(const Batch& b) {
  std::lock_guard<std::mutex> lock(mu_);
  connect();
  run(conn_, "BEGIN");
  try {
    for (const Batch::Input& in : b.inputs) {
      // The match row goes in with the first input, before the updates below, so a match may begin
      // and end in one batch.
      if (in.n == 1) run(conn_, "INSERT INTO online_matches(id) VALUES($1) ON CONFLICT DO NOTHING", {in.match});
      run(conn_, "INSERT INTO online_inputs(match_id, n, body) VALUES($1, $2, $3)", {in.match, std::to_string(in.n), in.body});
    }
    for (const Batch::Finished& f : b.finished)
      run(conn_, "UPDATE online_matches SET finished_at = $2, summary = $3 WHERE id = $1",
          {f.match, std::to_string(f.at), f.summary});
    // Ratings are stored as totals, not increments: if a player appears twice in a batch, the
    // later row stands.
    for (const Rating& r : b.ratings)
      run(conn_,
          "INSERT INTO online_ratings(player, name, rating, wins, matches) VALUES($1, $5, $2, $3, $4) ON CONFLICT(player)"
          " DO UPDATE SET name = excluded.name, rating = excluded.rating, wins = excluded.wins,"
          " matches = excluded.matches",
          {r.player, std::to_string(r.rating), std::to_string(r.wins), std::to_string(r.matches), r.name});
    run(conn_, "COMMIT");
  } catch (...) {
    // On a lost connection there is nothing to send: the server drops the open transaction itself.
    if (PQstatus(conn_) == CONNECTION_OK) Res(PQexec(conn_, "ROLLBACK"));
    throw;
  }
}

std::vector<std::string> PgMatchStore::open_matches() {
  std::lock_guard<std::mutex> lock(mu_);
  connect();
  Res r = run(conn_, "SELECT id FROM online_matches WHERE finished_at IS NULL ORDER BY created");
  std::vector<std::string> ids;
  for (int i = 0; i < PQntuples(r.get()); ++i) ids.push_back(PQgetvalue(r.get(), i, 0));
  return ids;
}

std::optional<StoredMatch> PgMatchStore::load(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  connect();
  Res r = run(conn_, "SELECT n, body FROM online_inputs WHERE match_id = $1 ORDER BY n", {id});
  StoredMatch m;
  m.id = id;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    // Replay needs an unbroken log, so reading stops at the first gap: with n = 1, 2, 4 the match
    // gets two inputs.
    if (std::stoll(PQgetvalue(r.get(), i, 0)) != static_cast<long long>(m.inputs.size()) + 1) break;
    m.inputs.emplace_back(PQgetvalue(r.get(), i, 1));
  }
  if (m.inputs.empty()) return std::nullopt;
  return m;
}

std::optional<Rating> PgMatchStore::rating(const std::string& player) {
  std::lock_guard<std::mutex> lock(mu_);
  connect();
  Res r = run(conn_, "SELECT rating, wins, matches, name FROM online_ratings WHERE player = $1", {player});
  if (PQntuples(r.get()) == 0) return std::nullopt;
  return Rating{player, PQgetvalue(r.get(), 0, 3), std::stoi(PQgetvalue(r.get(), 0, 0)),
                std::stoll(PQgetvalue(r.get(), 0, 1)), std::stoll(PQgetvalue(r.get(), 0, 2))};
}

std::vector<Rating> PgMatchStore::top_ratings(size_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  connect();
  Res r = run(conn_,
              "SELECT player, name, rating, wins, matches FROM online_ratings ORDER BY rating DESC, wins DESC, matches"
              " LIMIT $1",
              {std::to_string(n)});
  std::vector<Rating> out;
  for (int i = 0; i < PQntuples(r.get()); ++i)
    out.push_back(Rating{PQgetvalue(r.get(), i, 0), PQgetvalue(r.get(), i, 1), std::stoi(PQgetvalue(r.get(), i, 2)),
                         std::stoll(PQgetvalue(r.get(), i, 3)), std::stoll(PQgetvalue(r.get(), i, 4))});
  return out;
}

int64_t PgMatchStore::count_rated_above(int rating) {
  std::lock_guard<std::mutex> lock(mu_);
  connect();
  Res r = run(conn_, "SELECT count(*) FROM online_ratings WHERE rating > $1", {std::to_string(rating)});
  return std::stoll(PQgetvalue(r.get(), 0, 0));
}

}  // namespace ludo_server::online
