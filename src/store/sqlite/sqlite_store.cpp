#include "store/sqlite/sqlite_store.h"

#include "store/durable_rename.h"
#include "store/regular_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace eng {

namespace {

constexpr const char* kFileName = "game.db";
// Files SQLite keeps next to the database; they belong to it and move with it.
constexpr const char* kSidecars[] = {"-wal", "-shm", "-journal"};

// A file that was ours carries this id and version; anything else with
// tables in it is not ours and is set aside like a damaged file.
constexpr int kAppId = 0x4C75646F;  // "Ludo"
constexpr int kSchemaVersion = 1;

// Long enough for another copy's write or start-up to finish.
constexpr int kBusyMs = 3000;

// No declared type on `value`: SQLite keeps each value as bound, integer or
// text, so a key holds exactly one typed value.
constexpr const char* kCreate =
    "CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value NOT NULL)";

struct Query {
  int rc = SQLITE_OK;
  std::vector<std::string> rows;  // first column of every row
};

// Runs one statement of constant text (never built from data).
Query query(sqlite3* db, const char* sql) {
  Query q;
  sqlite3_stmt* st = nullptr;
  q.rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (q.rc != SQLITE_OK) return q;
  while ((q.rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    q.rows.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
  }
  if (q.rc == SQLITE_DONE) q.rc = SQLITE_OK;
  sqlite3_finalize(st);
  return q;
}

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Why an open failed decides what happens next: a bad file is moved aside,
// anything else means the file cannot be used now and is left alone.
enum class Failure { none, bad_file, cannot_use };

// Only SQLite's verdict on the bytes themselves makes a file bad. Busy,
// locked, full, read-only, I/O errors and lack of memory say nothing about
// the data in it.
Failure classify(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? Failure::bad_file : Failure::cannot_use;
}

// Words for the player, where SQLite's own are vague.
std::string describe(int rc, const std::string& sqlite_msg) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "the game is already running and holds the file (" + sqlite_msg + ")";
    case SQLITE_FULL:
      return "the disk is full";
    case SQLITE_READONLY:
      return "the file or its folder is read-only";
    default:
      return sqlite_msg;
  }
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

off_t size_of(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? st.st_size : 0;
}

// Looks at the file's bytes before SQLite touches it. SQLite treats a file
// shorter than its header as an empty database and deletes a log found next
// to an empty one, so both are decided here, where nothing is lost yet.
struct Inspection {
  Failure failure = Failure::none;
  std::string reason;
};

// SQLite opens the file and its sidecars itself, and would wait for good on
// a pipe: each must be a regular file, or absent, before it is handed over.
Inspection check_kinds(const fs::path& path) {
  std::string why;
  if (!absent_or_regular(path.string(), &why)) return {Failure::cannot_use, why};
  for (const char* s : kSidecars) {
    if (!absent_or_regular(path.string() + s, &why))
      return {Failure::cannot_use, "its " + path.filename().string() + s + " cannot be used: " + why};
  }
  return {};
}

Inspection inspect(const fs::path& path) {
  if (Inspection k = check_kinds(path); k.failure != Failure::none) return k;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};  // new
    return {Failure::cannot_use, std::strerror(errno)};
  }
  if (st.st_size == 0) {
    // What a kill leaves while SQLite first creates the file: just new, unless
    // a log with data sits beside it (SQLite writes the first page into the
    // file itself before it ever uses the log).
    if (size_of(path.string() + "-wal") > 0) return {Failure::bad_file, "it is empty but its log is not"};
    return {};
  }
  static const char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  char head[16] = {};
  int fd = -1;
  std::string why;
  switch (open_regular(path.string(), O_RDONLY, &fd, &why)) {
    case Opened::ok: break;
    case Opened::missing: return {Failure::cannot_use, "it was removed while it was being opened"};
    case Opened::refused: return {Failure::cannot_use, why};
  }
  ssize_t n = ::pread(fd, head, sizeof head, 0);
  int err = errno;
  ::close(fd);
  if (n < 0) return {Failure::cannot_use, std::strerror(err)};
  // SQLite writes whole pages, so a shorter file was never one of its own.
  if (n < static_cast<ssize_t>(sizeof head) || std::memcmp(head, kMagic, sizeof head) != 0)
    return {Failure::bad_file, "it is not a database file"};
  return {};
}

std::string timestamp() {
  std::time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_r(&t, &lt);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &lt);
  return buf;
}

// Moves the file and its sidecars to a name no earlier set-aside file uses.
// Returns the new name, or empty with `error` set.
std::string set_aside(const fs::path& path, std::string& error) {
  std::string base = path.string() + ".corrupt-" + timestamp();
  std::string name = base;
  auto taken = [](const std::string& n) {
    if (present(n)) return true;
    for (const char* s : kSidecars) {
      if (present(n + s)) return true;
    }
    return false;
  };
  for (int n = 2; taken(name); ++n) name = base + "-" + std::to_string(n);

  std::error_code ec;
  fs::rename(path, name, ec);
  if (ec) {
    error = "cannot move " + path.string() + " aside: " + ec.message();
    return {};
  }
  for (const char* s : kSidecars) {
    fs::path side = path.string() + s;
    if (present(side)) fs::rename(side, name + s, ec);
  }
  // The moves are what keeps the old data; they must outlive a power cut.
  sync_folder(path.parent_path().string());
  return name;
}

// The game counts in 32 bits; a larger number in the file (written by
// something else) reads as the nearest it can count, so a score stays high.
int to_int(sqlite3_int64 v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

struct Value {
  bool is_int = false;
  int i = 0;
  std::string s;
};

}  // namespace

struct SqliteStore::Impl {
  std::string dir;
  std::string path;
  StoreReport report;
  sqlite3* db = nullptr;
  sqlite3_stmt* get = nullptr;
  sqlite3_stmt* put = nullptr;
  std::map<std::string, Value> pending;   // written, not in the file yet
  std::map<std::string, Value> snapshot;  // the values last known to be in the file
  bool troubled = false;                  // trouble reported, not yet over

  ~Impl() { close(); }

  void close() {
    sqlite3_finalize(get);
    sqlite3_finalize(put);
    sqlite3_close(db);
    get = put = nullptr;
    db = nullptr;
  }

  void say(const std::string& m) const {
    if (report) report(m);
  }

  // Resets a statement when the call using it ends, however it ends.
  struct Use {
    sqlite3_stmt* st;
    ~Use() {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
    }
  };

  // The value of `key` as the player last set it, or null when absent.
  // `scratch` holds a value read from the file.
  const Value* find(const std::string& key, Value* scratch) {
    if (auto it = pending.find(key); it != pending.end()) return &it->second;
    if (!db) {
      auto it = snapshot.find(key);
      return it == snapshot.end() ? nullptr : &it->second;
    }
    Use use{get};
    sqlite3_bind_text(get, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(get);
    if (rc == SQLITE_DONE) {
      snapshot.erase(key);
      return nullptr;
    }
    if (rc != SQLITE_ROW) {
      // A read that fails (I/O error, busy) answers with the value last
      // known, never with "absent": a score read as 0 and written back
      // would lose it.
      auto it = snapshot.find(key);
      return it == snapshot.end() ? nullptr : &it->second;
    }
    if (sqlite3_column_type(get, 0) == SQLITE_INTEGER) {
      sqlite3_int64 v = sqlite3_column_int64(get, 0);
      *scratch = Value{true, to_int(v), {}};
    } else {
      const unsigned char* t = sqlite3_column_text(get, 0);
      int n = sqlite3_column_bytes(get, 0);
      *scratch = Value{false, 0, t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)) : ""};
    }
    snapshot[key] = *scratch;
    return scratch;
  }

  bool open(std::vector<std::string>* messages, bool at_start);
  bool flush();
};

namespace {

struct Attempt {
  sqlite3* db = nullptr;
  sqlite3_stmt* get = nullptr;
  sqlite3_stmt* put = nullptr;
  Failure failure = Failure::none;
  int rc = SQLITE_OK;
  std::string reason;

  bool busy() const { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

  Attempt() = default;
  Attempt(Attempt&& o) noexcept { *this = std::move(o); }
  Attempt& operator=(Attempt&& o) noexcept {
    std::swap(db, o.db);
    std::swap(get, o.get);
    std::swap(put, o.put);
    failure = o.failure;
    rc = o.rc;
    reason = std::move(o.reason);
    return *this;
  }
  ~Attempt() {
    sqlite3_finalize(get);
    sqlite3_finalize(put);
    sqlite3_close(db);
  }
};

Attempt& fail(Attempt& a, Failure f, std::string reason) {
  a.failure = f;
  a.reason = std::move(reason);
  return a;
}

// The message is read before anything else runs on the connection (a
// rollback would replace it with "not an error").
Attempt& fail_rc(Attempt& a, int rc) {
  std::string msg = a.db ? sqlite3_errmsg(a.db) : sqlite3_errstr(rc);
  a.rc = rc;
  return fail(a, classify(rc), describe(rc, msg));
}

bool ours(sqlite3* db, int* rc) {
  Query app = query(db, "PRAGMA application_id");
  Query ver = query(db, "PRAGMA user_version");
  Query cols = query(db, "SELECT name FROM pragma_table_info('kv') ORDER BY cid");
  for (const Query* q : {&app, &ver, &cols}) {
    if (q->rc != SQLITE_OK) *rc = q->rc;
  }
  return app.rows == std::vector<std::string>{std::to_string(kAppId)} &&
         ver.rows == std::vector<std::string>{std::to_string(kSchemaVersion)} &&
         cols.rows == std::vector<std::string>{"key", "value"};
}

Attempt try_open_once(const std::string& path) {
  Attempt a;
  int rc = sqlite3_open_v2(path.c_str(), &a.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) return std::move(fail_rc(a, rc));
  sqlite3* db = a.db;
  sqlite3_extended_result_codes(db, 1);
  // Another copy of the game may hold the file for a moment.
  sqlite3_busy_timeout(db, kBusyMs);
  // Until the file is known to be ours, closing must not fold the log into
  // it (and so delete the log): a file that is set aside keeps its log.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  if (sqlite3_db_readonly(db, "main") == 1) return std::move(fail(a, Failure::cannot_use, "the file is read-only"));

  // Reading the file at all is what tells a database from something else.
  Query check = query(db, "PRAGMA quick_check");
  if (check.rc != SQLITE_OK) return std::move(fail_rc(a, check.rc));
  if (check.rows.size() != 1 || check.rows[0] != "ok") {
    return std::move(fail(a, Failure::bad_file,
                          "it failed its integrity check: " + (check.rows.empty() ? "" : check.rows[0])));
  }

  Query tables = query(db, "SELECT count(*) FROM sqlite_master");
  if (tables.rc != SQLITE_OK) return std::move(fail_rc(a, tables.rc));
  bool fresh = tables.rows.size() == 1 && tables.rows[0] == "0";
  if (!fresh) {
    rc = SQLITE_OK;
    bool mine = ours(db, &rc);
    if (rc != SQLITE_OK) return std::move(fail_rc(a, rc));
    if (!mine) return std::move(fail(a, Failure::bad_file, "it is not a game data file"));
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

  // WAL with synchronous=FULL: a write is one frame appended to the log and
  // fsynced before the call returns, so it survives a kill or a power cut;
  // a torn tail is recognised by its checksum and ignored. DELETE mode with
  // FULL is not enough against a power cut, since the unlink of the journal
  // that commits is not synced; it is the fallback (with EXTRA, which syncs
  // that unlink) only where the file system cannot do WAL.
  Query mode = query(db, "PRAGMA journal_mode = WAL");
  if (mode.rc != SQLITE_OK) return std::move(fail_rc(a, mode.rc));
  const char* sync = "PRAGMA synchronous = FULL";
  if (mode.rows != std::vector<std::string>{"wal"}) {
    if ((rc = exec(db, "PRAGMA journal_mode = DELETE")) != SQLITE_OK) return std::move(fail_rc(a, rc));
    sync = "PRAGMA synchronous = EXTRA";
  }
  if ((rc = exec(db, sync)) != SQLITE_OK) return std::move(fail_rc(a, rc));

  if (fresh) {
    // Two copies may start on a new folder together: the write lock decides
    // who creates the table, and the other finds it made.
    std::string create = std::string(kCreate) + "; PRAGMA application_id = " + std::to_string(kAppId) +
                         "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
    if ((rc = exec(db, "BEGIN IMMEDIATE")) != SQLITE_OK) return std::move(fail_rc(a, rc));
    Query again = query(db, "SELECT count(*) FROM sqlite_master");
    if (again.rc != SQLITE_OK) rc = again.rc;
    else if (again.rows == std::vector<std::string>{"0"}) rc = exec(db, create.c_str());
    if (rc == SQLITE_OK) rc = exec(db, "COMMIT");
    if (rc != SQLITE_OK) {
      fail_rc(a, rc);
      exec(db, "ROLLBACK");
      return a;
    }
    rc = SQLITE_OK;
    bool mine = ours(db, &rc);
    if (rc != SQLITE_OK) return std::move(fail_rc(a, rc));
    if (!mine) return std::move(fail(a, Failure::bad_file, "it is not a game data file"));
  }

  rc = sqlite3_prepare_v3(db, "SELECT value FROM kv WHERE key = ?1", -1, SQLITE_PREPARE_PERSISTENT, &a.get,
                          nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v3(
        db, "INSERT INTO kv (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        -1, SQLITE_PREPARE_PERSISTENT, &a.put, nullptr);
  }
  if (rc != SQLITE_OK) return std::move(fail_rc(a, rc));
  return a;
}

// Some steps of opening (the switch to the log, its recovery) answer busy
// at once instead of waiting; the whole open is tried again until the
// wait runs out.
Attempt try_open(const std::string& path) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMs);
  for (;;) {
    Attempt a = try_open_once(path);
    if (!a.busy() || std::chrono::steady_clock::now() >= until) return a;
    a = Attempt();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Every value in the file, or false when it could not be read to the end.
bool read_all(sqlite3* db, std::map<std::string, Value>* out) {
  int rc = SQLITE_OK;
  if (!ours(db, &rc) || rc != SQLITE_OK) return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT key, value FROM kv", -1, &st, nullptr) != SQLITE_OK) return false;
  std::map<std::string, Value> values;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::string key(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                    static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    Value v;
    if (sqlite3_column_type(st, 1) == SQLITE_INTEGER) {
      sqlite3_int64 i = sqlite3_column_int64(st, 1);
      v = Value{true, to_int(i), {}};
    } else {
      const unsigned char* t = sqlite3_column_text(st, 1);
      v.s.assign(t ? reinterpret_cast<const char*>(t) : "", static_cast<size_t>(sqlite3_column_bytes(st, 1)));
    }
    values[key] = std::move(v);
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return false;
  *out = std::move(values);
  return true;
}

// True when the log beside the file holds nothing that could be lost by
// reading the file as it stands: none, an empty one, or something that is not
// a file at all (a folder, a pipe) and so was never written by SQLite.
bool log_holds_nothing(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return true;  // a link to nothing
  return !S_ISREG(st.st_mode) || st.st_size == 0;
}

// Reads every value of a file that cannot be opened for writing. A WAL file
// in a read-only folder (or on a full disk) cannot make its index file;
// whenever the log holds nothing, the file is read as it stands.
bool read_snapshot(const std::string& path, std::map<std::string, Value>* out) {
  std::string why;
  if (!present(path) || !absent_or_regular(path, &why)) return false;
  std::string uri = "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", static_cast<unsigned char>(c));
      uri += b;
    } else {
      uri += c;
    }
  }
  std::vector<std::string> tries = {uri + "?mode=ro"};
  // Only a regular log or index is ever handed to SQLite; an immutable read
  // opens neither.
  std::string side_why;
  bool sides_ok = true;
  for (const char* s : kSidecars) sides_ok = sides_ok && absent_or_regular(path + s, &side_why);
  if (!sides_ok) tries.clear();
  if (log_holds_nothing(path + "-wal")) tries.push_back(uri + "?mode=ro&immutable=1");
  for (const std::string& u : tries) {
    sqlite3* db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(u.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
      // The wait for a busy file was spent already by the open that failed.
      sqlite3_busy_timeout(db, 300);
      sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      ok = read_all(db, out);
    }
    sqlite3_close(db);
    if (ok) return true;
  }
  return false;
}

}  // namespace

// Opens the file, setting aside one that is bad. On failure the store stays
// on memory and one message says why; at start-up it goes to `messages`,
// later to the report (and only once per spell of trouble).
bool SqliteStore::Impl::open(std::vector<std::string>* messages, bool at_start) {
  auto tell = [&](const std::string& m) {
    if (messages) messages->push_back(m);
    else say(m);
  };
  auto cannot = [&](const std::string& reason) {
    bool read = at_start && read_snapshot(path, &snapshot);
    // Whether the saved data is in use decides what the player sees next
    // (the name prompt, a score of 0), so the message says which it is.
    const char* data = read ? " with the saved data read from it"
                       : at_start && present(path) ? " without the saved data, which could not be read,"
                                                   : "";
    if (!troubled || at_start) {
      tell("cannot use the data file " + path + ": " + reason + "; the game keeps going on memory" + data +
           " and saves there when it can");
    }
    troubled = true;
    return false;
  };

  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return cannot(ec.message());

  fs::path file(path);
  Inspection in = inspect(file);
  if (in.failure == Failure::bad_file) {
    // Another copy may be creating the file this very moment: a verdict
    // that does not hold a little later is no verdict.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    in = inspect(file);
  }
  std::string bad_reason;
  if (in.failure == Failure::cannot_use) return cannot(in.reason);
  Attempt a;
  if (in.failure == Failure::bad_file) {
    bad_reason = in.reason;
  } else {
    a = try_open(path);
    if (a.failure == Failure::cannot_use) return cannot(a.reason);
    if (a.failure == Failure::bad_file) bad_reason = a.reason;
  }
  if (!bad_reason.empty()) {
    a = Attempt();  // closed before the move, with no checkpoint: the log stays
    std::string error;
    std::string aside = set_aside(file, error);
    if (aside.empty()) return cannot(error);
    tell("the data file " + path + " could not be used (" + bad_reason + "); it was moved to " + aside +
         " and a new empty one was started");
    a = try_open(path);
    if (a.failure != Failure::none) return cannot(a.reason);
  }
  std::swap(db, a.db);
  std::swap(get, a.get);
  std::swap(put, a.put);
  std::map<std::string, Value> all;
  if (read_all(db, &all)) snapshot = std::move(all);
  return true;
}

// Writes every pending value in one transaction.
bool SqliteStore::Impl::flush() {
  if (!db && !open(nullptr, false)) return false;
  int rc = exec(db, "BEGIN IMMEDIATE");
  for (auto it = pending.begin(); rc == SQLITE_OK && it != pending.end(); ++it) {
    Use use{put};
    const std::string& key = it->first;
    sqlite3_bind_text(put, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (it->second.is_int) {
      sqlite3_bind_int(put, 2, it->second.i);
    } else {
      const std::string& s = it->second.s;
      sqlite3_bind_text(put, 2, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    rc = sqlite3_step(put);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc == SQLITE_OK) rc = exec(db, "COMMIT");
  if (rc != SQLITE_OK) {
    std::string why = describe(rc, sqlite3_errmsg(db));
    if (!sqlite3_get_autocommit(db)) exec(db, "ROLLBACK");
    if (!troubled) {
      say("could not save to " + path + ": " + why + "; the change is kept in memory and saved with the next one");
    }
    troubled = true;
    return false;
  }
  for (auto& [k, v] : pending) snapshot[k] = std::move(v);
  pending.clear();
  if (troubled) say("saving to " + path + " works again; every change is saved");
  troubled = false;
  return true;
}

SqliteStore::SqliteStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SqliteStore::~SqliteStore() {
  if (impl_->pending.empty() || impl_->flush()) return;
  std::string keys;
  for (const auto& [k, v] : impl_->pending) keys += (keys.empty() ? "" : ", ") + k;
  impl_->say("these changes could not be saved to " + impl_->path + ": " + keys);
}

const std::string& SqliteStore::path() const { return impl_->path; }
bool SqliteStore::on_disk() const { return impl_->db != nullptr; }
size_t SqliteStore::unsaved() const { return impl_->pending.size(); }

int SqliteStore::get_int(const std::string& key) {
  Value scratch;
  const Value* v = impl_->find(key, &scratch);
  return v && v->is_int ? v->i : 0;
}

std::string SqliteStore::get_string(const std::string& key) {
  Value scratch;
  const Value* v = impl_->find(key, &scratch);
  return v && !v->is_int ? v->s : std::string();
}

bool SqliteStore::has_key(const std::string& key) {
  Value scratch;
  return impl_->find(key, &scratch) != nullptr;
}

void SqliteStore::set_int(const std::string& key, int value) {
  impl_->pending[key] = Value{true, value, {}};
  impl_->flush();
}

void SqliteStore::set_string(const std::string& key, const std::string& value) {
  impl_->pending[key] = Value{false, 0, value};
  impl_->flush();
}

OpenResult open_store(const std::string& data_dir, StoreReport report) {
  auto impl = std::make_unique<SqliteStore::Impl>();
  impl->dir = data_dir;
  impl->path = (fs::path(data_dir) / kFileName).string();
  impl->report = std::move(report);
  OpenResult r;
  impl->open(&r.messages, true);
  r.store = std::make_unique<SqliteStore>(std::move(impl));
  return r;
}

}  // namespace eng
