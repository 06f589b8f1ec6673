/*
 * Stores the matches' inputs, clocks, indexes and ratings in PostgreSQL and tells listening
 * processes of new inputs by notices. Work that must hold together runs in a Tx: it takes a pooled
 * connection, locks, reads the inputs the caller lacks, writes and commits, and without a commit
 * it rolls back. After the commit the caller passes the same writes to notify(), whose thread
 * sends them; the listener thread parses what arrives and hands it to the service. Both threads
 * have connections of their own, outside the pool's count. Failed statements and connections
 * surface as StorageError.
 */
#include "online/shared_pg.h"

#include <libpq-fe.h>
#include <poll.h>
#include <pthread.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "online/elo.h"
#include "storage.h"

namespace ludo_server::online {

namespace {

// LISTEN takes this as an unquoted identifier, which PostgreSQL folds to lower case, while
// pg_notify takes it as exact text: a capital letter here would part the two.
constexpr const char* kChannel = "ludo_online";
// A notice's payload must stay under 8000 bytes.
constexpr size_t kMaxPayload = 7000;
// Differs from the key kSchema locks, so a process that starts up does not hold back matchmaking.
constexpr int64_t kMatchmakingLock = 7142025;

struct Clear {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Res = std::unique_ptr<PGresult, Clear>;

// `r`, unless its statement failed.
Res checked(PGconn* c, Res r) {
  // libpq returns null when it could not even make a result; that counts as a failure too.
  const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw StorageError(std::string("database: ") + PQerrorMessage(c));
  return r;
}

// The statements each connection has prepared, by their text's address (a
// call site's literal): planned once per connection, not at every action.
std::mutex prepared_mu;
// Guarded by prepared_mu, which is held for the look-ups and not during a round trip to the
// server.
std::unordered_map<PGconn*, std::unordered_map<const char*, std::string>> prepared;

// Every connection goes through here, so a new one at a freed address
// starts with nothing prepared.
void finish(PGconn* c) {
  if (!c) return;
  {
    std::lock_guard<std::mutex> lock(prepared_mu);
    prepared.erase(c);
  }
  PQfinish(c);
}

// Without parameters the text goes as a simple query, which may hold several statements, as
// kSchema and "BEGIN;..." do; the last one's result comes back. With parameters it must be a
// single statement whose text stays unchanged at its address: another text built in a reused
// buffer would run the old statement.
Res run(PGconn* c, const char* sql, const std::vector<std::string>& params = {}) {
  if (params.empty()) return checked(c, Res(PQexec(c, sql)));
  std::string name;
  bool fresh = false;
  {
    std::lock_guard<std::mutex> lock(prepared_mu);
    auto& mine = prepared[c];
    auto it = mine.find(sql);
    fresh = it == mine.end();
    // The count of statements so far makes the name unique on this connection: "ludo_0", then
    // "ludo_1".
    name = fresh ? "ludo_" + std::to_string(mine.size()) : it->second;
  }
  if (fresh) {
    checked(c, Res(PQprepare(c, name.c_str(), sql, static_cast<int>(params.size()), nullptr)));
    // Recorded once the server has accepted it, so a failed prepare is tried again. A rollback
    // does not undo a prepared statement, so the record stays right after one.
    std::lock_guard<std::mutex> lock(prepared_mu);
    prepared[c].emplace(sql, name);
  }
  std::vector<const char*> v;
  // These point into `params`, with no lengths given: a value ends at its first zero byte.
  for (const std::string& p : params) v.push_back(p.c_str());
  return checked(c, Res(PQexecPrepared(c, name.c_str(), static_cast<int>(v.size()), v.data(), nullptr, nullptr, 0)));
}

// A text[] literal: each element quoted, its quotes and backslashes escaped.
std::string text_array(const std::vector<std::string>& items) {
  // The items a"b and c give {"a\"b","c"}; no items give {}. Quoting each one keeps an empty text,
  // a comma or the word NULL an ordinary element.
  std::string array = "{";
  for (const std::string& item : items) {
    if (array.size() > 1) array += ',';
    array += '"';
    for (char ch : item) {
      if (ch == '"' || ch == '\\') array += '\\';
      array += ch;
    }
    array += '"';
  }
  array += '}';
  return array;
}

// Returns the text with its quotes around it, for statements that go out together with BEGIN and
// so cannot take parameters.
std::string literal(PGconn* c, const std::string& s) {
  char* q = PQescapeLiteral(c, s.data(), s.size());
  if (!q) throw StorageError(std::string("database: ") + PQerrorMessage(c));
  std::string out(q);
  PQfreemem(q);
  return out;
}

// A NULL would read as an empty text, but the match_id columns asked for here are NOT NULL.
std::optional<std::string> one_text(const Res& r) {
  if (PQntuples(r.get()) == 0) return std::nullopt;
  return std::string(PQgetvalue(r.get(), 0, 0));
}

// The tables the single-process store made, with what sharing adds. Matches
// that one process served before get their input count and a clock check.
const char* const kSchema =
    "SELECT pg_advisory_xact_lock(7142024);"
    "CREATE TABLE IF NOT EXISTS online_matches(id TEXT PRIMARY KEY, created BIGSERIAL, finished_at BIGINT, summary TEXT);"
    "CREATE TABLE IF NOT EXISTS online_inputs(match_id TEXT NOT NULL, n BIGINT NOT NULL, body TEXT NOT NULL,"
    " PRIMARY KEY(match_id, n));"
    "CREATE TABLE IF NOT EXISTS online_ratings(player TEXT PRIMARY KEY, name TEXT NOT NULL, rating INTEGER NOT NULL,"
    " wins BIGINT NOT NULL, matches BIGINT NOT NULL);"
    "ALTER TABLE online_matches ADD COLUMN IF NOT EXISTS last_n BIGINT;"
    "ALTER TABLE online_matches ADD COLUMN IF NOT EXISTS due BIGINT;"
    "CREATE INDEX IF NOT EXISTS online_due ON online_matches(due) WHERE due IS NOT NULL;"
    "CREATE TABLE IF NOT EXISTS online_active(player TEXT PRIMARY KEY, match_id TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS online_active_match ON online_active(match_id);"
    "CREATE TABLE IF NOT EXISTS online_quick(seats INTEGER PRIMARY KEY, match_id TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS online_rooms(code TEXT PRIMARY KEY, match_id TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS online_seen(match_id TEXT NOT NULL, player TEXT NOT NULL, seen BIGINT NOT NULL,"
    " PRIMARY KEY(match_id, player));"
    "UPDATE online_matches m SET last_n = i.top, due = 0 FROM"
    " (SELECT match_id, max(n) AS top FROM online_inputs GROUP BY match_id) i"
    " WHERE i.match_id = m.id AND m.finished_at IS NULL AND m.last_n IS DISTINCT FROM i.top;";

}  // namespace

// The first line is "match first count", then comes one line for each input: "m 5 2" and two lines
// carry inputs 5 and 6. A first line alone is valid and means the receiver must read the inputs
// from the database.
std::optional<Notice> parse_notice(const std::string& payload) {
  Notice n;
  const size_t eol = payload.find('\n');
  std::istringstream head(payload.substr(0, eol));
  if (!(head >> n.match >> n.first >> n.count) || n.first < 1 || n.count < 1) return std::nullopt;
  if (eol == std::string::npos) return n;
  size_t at = eol + 1;
  // With <=, a payload that ends in a line break yields a last, empty input rather than losing it
  // from the count.
  while (at <= payload.size()) {
    size_t end = payload.find('\n', at);
    if (end == std::string::npos) end = payload.size();
    n.inputs.push_back(payload.substr(at, end - at));
    at = end + 1;
  }
  // Inputs that do not match the count are dropped, but the numbers still tell the receiver how
  // far the log has come.
  if (static_cast<int64_t>(n.inputs.size()) != n.count) n.inputs.clear();
  return n;
}

// Expects at least one input, since parse_notice refuses a count of 0.
std::string notice_payload(const MatchWrite& w) {
  std::string head = w.match + " " + std::to_string(w.first) + " " + std::to_string(w.inputs.size());
  std::string all = head;
  // An input is one line of JSON: its text has no raw line break.
  for (const std::string& in : w.inputs) {
    all += '\n';
    all += in;
    // All the inputs or none: a partial list would fail the receiver's count.
    if (all.size() > kMaxPayload) return head;
  }
  return all;
}

// Returns once the tables are ready, or throws. The schema runs in one transaction and begins with
// an advisory lock held until COMMIT, so processes starting together change the tables one after
// another.
PgShared::PgShared(const std::string& url, size_t connections) : url_(url), max_open_(connections ? connections : 1) {
  PGconn* c = open_connection();
  try {
    run(c, "BEGIN");
    run(c, kSchema);
    run(c, "COMMIT");
  } catch (...) {
    // Not in the pool yet, so nothing else would close it.
    finish(c);
    throw;
  }
  idle_.push_back(c);
  open_ = 1;
  // Started last: had an earlier step thrown with the thread running, destroying the joinable
  // thread would end the process.
  notifier_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "online-notify");
    notify_loop();
  });
}

// The listener stops first, since its callbacks may take pooled connections. The notifier then
// sends what is queued before the idle connections are closed.
PgShared::~PgShared() {
  stop();
  {
    std::lock_guard<std::mutex> lock(notify_mu_);
    notify_stop_ = true;
  }
  notify_cv_.notify_all();
  notifier_.join();
  for (PGconn* c : idle_) finish(c);
}

// Only queues, because the service calls it with its own lock held. It must follow the commit, or
// a process told of an input could read the database and not find it. Writes that merely set a
// clock send nothing.
void PgShared::notify(const std::vector<MatchWrite>& writes) {
  {
    std::lock_guard<std::mutex> lock(notify_mu_);
    for (const MatchWrite& w : writes)
      if (!w.inputs.empty()) to_notify_.push_back(notice_payload(w));
  }
  notify_cv_.notify_one();
}

void PgShared::notify_loop() {
  PGconn* c = nullptr;
  std::vector<std::string> batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(notify_mu_);
      notify_cv_.wait(lock, [this] { return notify_stop_ || !to_notify_.empty(); });
      // Reached with an empty queue only when stopping, so notices queued before the stop still
      // get their attempts.
      if (to_notify_.empty()) break;
      batch.swap(to_notify_);
    }
    const std::string array = text_array(batch);
    // Must be empty before the next swap, which would otherwise put sent notices back in the
    // queue.
    batch.clear();
    // A connection that died while idle may show it only when used: the first attempt then fails
    // and the second opens a new one. After two failures the batch is dropped.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        if (!c || PQstatus(c) != CONNECTION_OK) {
          finish(c);
          c = nullptr;
          c = open_connection();
        }
        // One statement, and so one commit, for the whole batch; count() folds the calls into a
        // single row.
        run(c, "SELECT count(pg_notify($1, p)) FROM unnest($2::text[]) AS p", {kChannel, array});
        break;
      } catch (const StorageError&) {
        // Lost: the waits elsewhere read the database when they are asked again.
      }
    }
  }
  finish(c);
}

// Gives a connection ready for use, or throws with nothing left open. The caller owns it and must
// end it with finish(), which also clears its prepared statements.
PGconn* PgShared::open_connection() {
  PGconn* c = PQconnectdb(url_.c_str());
  if (!c || PQstatus(c) != CONNECTION_OK) {
    // Copied first, as finish() frees the connection that holds the message.
    std::string why = c ? PQerrorMessage(c) : "out of memory";
    finish(c);
    throw StorageError("cannot connect to the database: " + why);
  }
  // Drops server notices, such as those IF NOT EXISTS raises for tables already there, which libpq
  // would print to stderr.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  try {
    // An action is answered once durable, whatever the cluster's default.
    run(c, "SET synchronous_commit = on");
  } catch (...) {
    finish(c);
    throw;
  }
  return c;
}

// Waits without a time limit for an idle connection or room to open one. Each successful take()
// needs one give().
PGconn* PgShared::take() {
  std::unique_lock<std::mutex> lock(mu_);
  freed_.wait(lock, [this] { return !idle_.empty() || open_ < max_open_; });
  if (!idle_.empty()) {
    PGconn* c = idle_.back();
    idle_.pop_back();
    // Reports what libpq last knew, without asking the server. A connection known to be dead gives
    // up its place, and a new one is opened below.
    if (PQstatus(c) == CONNECTION_OK) return c;
    finish(c);
    --open_;
  }
  // The place is counted before the lock is released, so others cannot exceed max_open_ during the
  // slow connect.
  ++open_;
  lock.unlock();
  try {
    return open_connection();
  } catch (...) {
    lock.lock();
    // Hands the place back and wakes a waiter, who may try in turn.
    --open_;
    freed_.notify_one();
    throw;
  }
}

void PgShared::give(PGconn* c) {
  std::lock_guard<std::mutex> lock(mu_);
  // A connection still inside a transaction is closed, not pooled: the next user's statements
  // would join that transaction. Closing it makes the server roll back.
  if (c && PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE) {
    idle_.push_back(c);
  } else {
    finish(c);
    --open_;
  }
  freed_.notify_one();
}

// Holds the connection until destroyed, even after commit(); no transaction is begun yet.
PgShared::Tx::Tx(PgShared& owner) : owner_(owner), conn_(owner.take()) {}

// The BEGIN goes with the transaction's first statement: one round trip.
PGresult* PgShared::Tx::first(const std::string& sql) {
  if (open_) return run(conn_, sql.c_str()).release();
  // Set before the call: if the statement fails after BEGIN took effect, the destructor still
  // rolls back. The raw result belongs to the caller, which wraps it in Res.
  open_ = true;
  return run(conn_, ("BEGIN;" + sql).c_str()).release();
}

// For statements with parameters, which cannot share their text with a BEGIN.
void PgShared::Tx::begun() {
  if (open_) return;
  run(conn_, "BEGIN");
  open_ = true;
}

PgShared::Tx::~Tx() {
  // Uses PQexec directly because run() could throw from a destructor. If the rollback fails,
  // give() sees the state and closes the connection.
  if (open_ && PQstatus(conn_) == CONNECTION_OK) Res(PQexec(conn_, "ROLLBACK"));
  owner_.give(conn_);
}

// Holds the match's row until the transaction ends and appends the inputs after `have`, in order:
// with have 5 and last_n 7, those numbered 6 and 7. False means there is no row or no input count;
// true with nothing appended means the caller is up to date.
bool PgShared::Tx::lock(const std::string& match, int64_t have, std::vector<std::string>& inputs) {
  Res r(first("SELECT last_n FROM online_matches WHERE id = " + literal(conn_, match) + " FOR UPDATE"));
  if (PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0)) return false;
  const int64_t last = std::stoll(PQgetvalue(r.get(), 0, 0));
  if (last <= have) return true;
  Res in = run(conn_, "SELECT body FROM online_inputs WHERE match_id = $1 AND n > $2 ORDER BY n",
               {match, std::to_string(have)});
  for (int i = 0; i < PQntuples(in.get()); ++i) inputs.emplace_back(PQgetvalue(in.get(), i, 0));
  return true;
}

// Waits for any other holder, in whatever process, and lasts until commit or rollback. The service
// takes it before it locks a match's row; keeping that order avoids two transactions each waiting
// for the other.
void PgShared::Tx::lock_matchmaking() {
  Res(first("SELECT pg_advisory_xact_lock(" + std::to_string(kMatchmakingLock) + ")"));
}

std::optional<std::string> PgShared::Tx::active_of(const std::string& player) {
  begun();
  return one_text(run(conn_, "SELECT match_id FROM online_active WHERE player = $1", {player}));
}

std::optional<std::string> PgShared::Tx::quick_lobby(int seats) {
  begun();
  return one_text(run(conn_, "SELECT match_id FROM online_quick WHERE seats = $1", {std::to_string(seats)}));
}

std::optional<std::string> PgShared::Tx::room(const std::string& code) {
  begun();
  return one_text(run(conn_, "SELECT match_id FROM online_rooms WHERE code = $1", {code}));
}

// Longest overdue first. Rows another transaction holds are skipped, so processes claim different
// matches and do not wait for an action in progress. A claim that rolls back leaves its matches
// due.
std::vector<std::string> PgShared::Tx::claim_due(int64_t now, int limit) {
  Res r(first("SELECT id FROM online_matches WHERE due IS NOT NULL AND due <= " + std::to_string(now) +
               " ORDER BY due LIMIT " + std::to_string(limit) + " FOR UPDATE SKIP LOCKED"));
  std::vector<std::string> ids;
  for (int i = 0; i < PQntuples(r.get()); ++i) ids.emplace_back(PQgetvalue(r.get(), i, 0));
  return ids;
}

// Needs the match's row lock, unless the match is new. Inputs are numbered from w.first: with
// first 5, ordinals 1 and 2 become n 5 and 6. A number already stored breaks the primary key and
// fails the transaction.
void PgShared::Tx::write(const MatchWrite& w) {
  begun();
  const std::string due = w.due > 0 && !w.finished ? std::to_string(w.due) : std::string();
  // An empty text is NULL: no clock. The inputs and the match's row in one
  // statement.
  if (w.inputs.empty())
    run(conn_, "UPDATE online_matches SET due = NULLIF($2, '')::BIGINT WHERE id = $1", {w.match, due});
  else
    run(conn_,
        "WITH added AS (INSERT INTO online_inputs(match_id, n, body)"
        " SELECT $1, $4::BIGINT + t.o - 1, t.b FROM unnest($5::TEXT[]) WITH ORDINALITY AS t(b, o))"
        " INSERT INTO online_matches(id, last_n, due) VALUES($1, $2, NULLIF($3, '')::BIGINT) ON CONFLICT(id) DO UPDATE"
        " SET last_n = excluded.last_n, due = excluded.due",
        {w.match, std::to_string(w.last()), due, std::to_string(w.first), text_array(w.inputs)});
  // Comes after the insert above, so a match that had no row until now has one to update.
  if (w.finished) {
    run(conn_, "UPDATE online_matches SET finished_at = $2, summary = $3 WHERE id = $1",
        {w.match, std::to_string(w.finished->at), w.finished->summary});
    run(conn_, "DELETE FROM online_seen WHERE match_id = $1", {w.match});
  }
  // The match's index rows are replaced as a whole. A player indexed under another match moves to
  // this one, while a lobby already listed for the same seats keeps its place.
  if (w.reindex) {
    run(conn_, "DELETE FROM online_active WHERE match_id = $1", {w.match});
    for (const std::string& player : w.players)
      run(conn_,
          "INSERT INTO online_active(player, match_id) VALUES($1, $2) ON CONFLICT(player) DO UPDATE"
          " SET match_id = excluded.match_id",
          {player, w.match});
    if (w.quick_seats > 0)
      run(conn_, "INSERT INTO online_quick(seats, match_id) VALUES($1, $2) ON CONFLICT DO NOTHING",
          {std::to_string(w.quick_seats), w.match});
    else
      run(conn_, "DELETE FROM online_quick WHERE match_id = $1", {w.match});
    // A code another open room holds fails the insert: the transaction with it.
    if (w.room_created && !w.room.empty())
      run(conn_, "INSERT INTO online_rooms(code, match_id) VALUES($1, $2)", {w.room, w.match});
    else if (w.room.empty())
      run(conn_, "DELETE FROM online_rooms WHERE match_id = $1", {w.match});
  }
}

// A player never marked has no entry here, which the caller must tell apart from one long unseen.
std::vector<std::pair<std::string, int64_t>> PgShared::Tx::seen(const std::string& match) {
  begun();
  Res r = run(conn_, "SELECT player, seen FROM online_seen WHERE match_id = $1", {match});
  std::vector<std::pair<std::string, int64_t>> out;
  for (int i = 0; i < PQntuples(r.get()); ++i)
    out.emplace_back(PQgetvalue(r.get(), i, 0), std::stoll(PQgetvalue(r.get(), i, 1)));
  return out;
}

// `order` lists the people from first to last, without computer seats. first_won is false when a
// computer came first: the best person then heads the list but gets no win.
std::vector<Rating> PgShared::Tx::credit(const std::vector<std::pair<std::string, std::string>>& order,
                                         bool first_won) {
  begun();
  std::vector<Rating> rows;
  std::vector<int> before;
  for (const auto& [id, name] : order) {
    // Locked until the transaction ends, so another process's credit cannot change the row between
    // this read and the write below.
    Res r = run(conn_, "SELECT rating, wins, matches FROM online_ratings WHERE player = $1 FOR UPDATE", {id});
    Rating x{id, name, kStartRating, 0, 0};
    if (PQntuples(r.get()) == 1)
      x = Rating{id, name, std::stoi(PQgetvalue(r.get(), 0, 0)), std::stoll(PQgetvalue(r.get(), 0, 1)),
                 std::stoll(PQgetvalue(r.get(), 0, 2))};
    before.push_back(x.rating);
    rows.push_back(std::move(x));
  }
  // Every old rating is read before any is written, so each result rests on the ratings from
  // before the match.
  const std::vector<int> after = elo_after(before);
  for (size_t i = 0; i < rows.size(); ++i) {
    Rating& x = rows[i];
    x.rating = after[i];
    x.matches += 1;
    if (i == 0 && first_won) x.wins += 1;
    run(conn_,
        "INSERT INTO online_ratings(player, name, rating, wins, matches) VALUES($1, $5, $2, $3, $4) ON CONFLICT(player)"
        " DO UPDATE SET name = excluded.name, rating = excluded.rating, wins = excluded.wins,"
        " matches = excluded.matches",
        {x.player, std::to_string(x.rating), std::to_string(x.wins), std::to_string(x.matches), x.name});
  }
  // These values are not final until commit() succeeds; the service copies them to its board after
  // that.
  return rows;
}

void PgShared::Tx::commit() {
  if (!open_) return;
  // If this throws, open_ stays true and the destructor tries a rollback.
  run(conn_, "COMMIT");
  open_ = false;
}

// A match and player pair may appear only once in `seen`, since PostgreSQL refuses to update one
// row twice in an upsert. The three arrays are matched by position. GREATEST keeps a late report
// from moving a time back.
void PgShared::mark_seen(const std::vector<Seen>& seen) {
  if (seen.empty()) return;
  std::vector<std::string> matches, players, at;
  for (const Seen& s : seen) {
    matches.push_back(s.match);
    players.push_back(s.player);
    at.push_back(std::to_string(s.at));
  }
  PGconn* c = take();
  try {
    run(c,
        "INSERT INTO online_seen(match_id, player, seen) SELECT * FROM unnest($1::TEXT[], $2::TEXT[], $3::BIGINT[])"
        " ON CONFLICT(match_id, player) DO UPDATE SET seen = GREATEST(online_seen.seen, excluded.seen)",
        {text_array(matches), text_array(players), text_array(at)});
  } catch (...) {
    give(c);
    throw;
  }
  give(c);
}

// Takes no row lock, so newer inputs may be committed right after it. Numbers are not returned:
// the first text is input have + 1, and a `have` of 0 reads the whole log.
std::vector<std::string> PgShared::inputs_after(const std::string& match, int64_t have) {
  PGconn* c = take();
  std::vector<std::string> out;
  try {
    Res r = run(c, "SELECT body FROM online_inputs WHERE match_id = $1 AND n > $2 ORDER BY n",
                {match, std::to_string(have)});
    for (int i = 0; i < PQntuples(r.get()); ++i) out.emplace_back(PQgetvalue(r.get(), i, 0));
  } catch (...) {
    give(c);
    throw;
  }
  give(c);
  return out;
}

// The callbacks are set before the thread starts, so it reads them without a lock. They run on the
// listener thread and hold up later notices while they work.
void PgShared::listen(std::function<void(const std::vector<Notice>&)> heard, std::function<void()> reconnected) {
  heard_ = std::move(heard);
  reconnected_ = std::move(reconnected);
  stopping_ = false;
  listener_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "online-listen");
    listen_loop();
  });
}

// May be called again, as the destructor does. It must not be called from a callback, where the
// thread would join itself.
void PgShared::stop() {
  stopping_ = true;
  if (listener_.joinable()) listener_.join();
}

void PgShared::listen_loop() {
  PGconn* c = nullptr;
  bool first = true;
  while (!stopping_) {
    if (!c || PQstatus(c) != CONNECTION_OK) {
      finish(c);
      c = nullptr;
      try {
        c = open_connection();
        // Must come before reconnected_: notices sent while nobody listened are gone, but those
        // sent from here on will arrive.
        run(c, (std::string("LISTEN ") + kChannel).c_str());
      } catch (const StorageError&) {
        // Closes a connection that opened but could not listen; if none opened, c is null and this
        // does nothing.
        finish(c);
        c = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        continue;
      }
      if (!first && reconnected_) reconnected_();
      first = false;
    }
    pollfd p{PQsocket(c), POLLIN, 0};
    // The 100 ms limit lets the loop notice stopping_ when no notices come. A negative result,
    // such as an interrupting signal, just goes round again.
    if (poll(&p, 1, 100) < 0) continue;
    if (!PQconsumeInput(c)) continue;  // the status check above reconnects
    // Handed over together: the service takes its lock once for all of them.
    std::vector<Notice> batch;
    while (PGnotify* n = PQnotifies(c)) {
      std::optional<Notice> notice = parse_notice(n->extra);
      // The notice has copied its text by now; libpq leaves freeing n to the caller.
      PQfreemem(n);
      if (notice) batch.push_back(std::move(*notice));
    }
    if (!batch.empty() && heard_) heard_(batch);
  }
  finish(c);
}

}  // namespace ludo_server::online
