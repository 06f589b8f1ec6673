#include "platform/store/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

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
// anything else means the data folder cannot be used now.
enum class Failure { none, bad_file, cannot_use };

Failure classify(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_FULL:
    case SQLITE_READONLY:
      return Failure::cannot_use;
    default:
      return Failure::bad_file;
  }
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Creating and removing a file is the only honest test of a writable folder
// (permissions, read-only mounts, a full disk all show here).
std::string folder_problem(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return ec.message();
  if (!fs::is_directory(dir, ec)) return "not a folder";
  fs::path probe = dir / ".write-test";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

std::string unwritable(const std::string& dir, const std::string& reason) {
  return "cannot write the data folder " + dir + ": " + reason +
         "; settings and scores will not be kept";
}

}  // namespace

struct SqliteStore::Impl {
  std::string path;
  sqlite3* db = nullptr;
  sqlite3_stmt* get = nullptr;
  sqlite3_stmt* put = nullptr;

  ~Impl() {
    sqlite3_finalize(get);
    sqlite3_finalize(put);
    sqlite3_close(db);
  }

  // Resets a statement when the call using it ends, however it ends.
  struct Use {
    sqlite3_stmt* st;
    ~Use() {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
    }
  };

  // Steps the lookup; true with the row current when the key exists.
  bool lookup(const std::string& key) {
    sqlite3_bind_text(get, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    return sqlite3_step(get) == SQLITE_ROW;
  }
};

namespace {

struct Attempt {
  std::unique_ptr<SqliteStore::Impl> impl;
  Failure failure = Failure::none;
  std::string reason;
};

Attempt fail(Attempt& a, Failure f, std::string reason) {
  a.impl.reset();
  a.failure = f;
  a.reason = std::move(reason);
  return std::move(a);
}

Attempt fail_rc(Attempt& a, int rc) {
  std::string msg = sqlite3_errmsg(a.impl->db);
  return fail(a, classify(rc), msg);
}

Attempt try_open(const std::string& path) {
  Attempt a;
  a.impl = std::make_unique<SqliteStore::Impl>();
  a.impl->path = path;
  int rc = sqlite3_open_v2(path.c_str(), &a.impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  if (rc != SQLITE_OK) {
    if (!a.impl->db) return fail(a, Failure::cannot_use, sqlite3_errstr(rc));
    return fail_rc(a, rc);
  }
  sqlite3* db = a.impl->db;
  sqlite3_extended_result_codes(db, 1);
  // Another copy of the game may hold the file for a moment.
  sqlite3_busy_timeout(db, 2000);
  if (sqlite3_db_readonly(db, "main") == 1) return fail(a, Failure::cannot_use, path + " is read-only");

  // Reading the file at all is what tells a database from something else.
  Query check = query(db, "PRAGMA quick_check");
  if (check.rc != SQLITE_OK) return fail_rc(a, check.rc);
  if (check.rows.size() != 1 || check.rows[0] != "ok") {
    return fail(a, Failure::bad_file,
                "it failed its integrity check: " + (check.rows.empty() ? "" : check.rows[0]));
  }

  Query tables = query(db, "SELECT count(*) FROM sqlite_master");
  if (tables.rc != SQLITE_OK) return fail_rc(a, tables.rc);
  bool fresh = tables.rows.size() == 1 && tables.rows[0] == "0";
  if (!fresh) {
    Query app = query(db, "PRAGMA application_id");
    Query ver = query(db, "PRAGMA user_version");
    Query cols = query(db, "SELECT name FROM pragma_table_info('kv') ORDER BY cid");
    bool ours = app.rows == std::vector<std::string>{std::to_string(kAppId)} &&
                ver.rows == std::vector<std::string>{std::to_string(kSchemaVersion)} &&
                cols.rows == std::vector<std::string>{"key", "value"};
    if (!ours) return fail(a, Failure::bad_file, "it is not a game data file");
  }

  // WAL with synchronous=FULL: a write is one frame appended to the log and
  // fsynced before the call returns, so it survives a kill or a power cut;
  // a torn tail is recognised by its checksum and ignored. DELETE mode with
  // FULL is not enough against a power cut, since the unlink of the journal
  // that commits is not synced; it is the fallback (with EXTRA, which syncs
  // that unlink) only where the file system cannot do WAL.
  Query mode = query(db, "PRAGMA journal_mode = WAL");
  if (mode.rc != SQLITE_OK) return fail_rc(a, mode.rc);
  const char* sync = "PRAGMA synchronous = FULL";
  if (mode.rows != std::vector<std::string>{"wal"}) {
    if ((rc = exec(db, "PRAGMA journal_mode = DELETE")) != SQLITE_OK) return fail_rc(a, rc);
    sync = "PRAGMA synchronous = EXTRA";
  }
  if ((rc = exec(db, sync)) != SQLITE_OK) return fail_rc(a, rc);

  if (fresh) {
    std::string create = std::string("BEGIN; ") + kCreate +
                         "; PRAGMA application_id = " + std::to_string(kAppId) +
                         "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + "; COMMIT;";
    if ((rc = exec(db, create.c_str())) != SQLITE_OK) {
      exec(db, "ROLLBACK");
      return fail_rc(a, rc);
    }
  }

  rc = sqlite3_prepare_v3(db, "SELECT value FROM kv WHERE key = ?1", -1, SQLITE_PREPARE_PERSISTENT,
                          &a.impl->get, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v3(
        db, "INSERT INTO kv (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        -1, SQLITE_PREPARE_PERSISTENT, &a.impl->put, nullptr);
  }
  if (rc != SQLITE_OK) return fail_rc(a, rc);
  return a;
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
  sync_dir(path.parent_path());
  return name;
}

}  // namespace

SqliteStore::SqliteStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SqliteStore::~SqliteStore() = default;

const std::string& SqliteStore::path() const { return impl_->path; }

int SqliteStore::get_int(const std::string& key) {
  Impl::Use use{impl_->get};
  if (!impl_->lookup(key) || sqlite3_column_type(impl_->get, 0) != SQLITE_INTEGER) return 0;
  sqlite3_int64 v = sqlite3_column_int64(impl_->get, 0);
  return v < INT_MIN || v > INT_MAX ? 0 : static_cast<int>(v);
}

std::string SqliteStore::get_string(const std::string& key) {
  Impl::Use use{impl_->get};
  if (!impl_->lookup(key) || sqlite3_column_type(impl_->get, 0) != SQLITE_TEXT) return {};
  const unsigned char* t = sqlite3_column_text(impl_->get, 0);
  int n = sqlite3_column_bytes(impl_->get, 0);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)) : std::string();
}

bool SqliteStore::has_key(const std::string& key) {
  Impl::Use use{impl_->get};
  return impl_->lookup(key);
}

// Each statement runs in autocommit mode: it is its own transaction.
void SqliteStore::set_int(const std::string& key, int value) {
  Impl::Use use{impl_->put};
  sqlite3_bind_text(impl_->put, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(impl_->put, 2, value);
  sqlite3_step(impl_->put);
}

void SqliteStore::set_string(const std::string& key, const std::string& value) {
  Impl::Use use{impl_->put};
  sqlite3_bind_text(impl_->put, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(impl_->put, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  sqlite3_step(impl_->put);
}

OpenResult open_store(const std::string& data_dir) {
  OpenResult r;
  auto fallback = [&](const std::string& reason) {
    r.store = std::make_unique<MemoryStore>();
    r.messages.push_back(unwritable(data_dir, reason));
    return std::move(r);
  };

  if (std::string problem = folder_problem(data_dir); !problem.empty()) return fallback(problem);

  fs::path path = fs::path(data_dir) / kFileName;
  Attempt a = try_open(path.string());
  if (a.failure == Failure::bad_file && present(path)) {
    std::string error;
    std::string aside = set_aside(path, error);
    if (aside.empty()) return fallback(error);
    r.messages.push_back("the data file " + path.string() + " could not be used (" + a.reason +
                         "); it was moved to " + aside + " and a new empty one was started");
    a = try_open(path.string());
  }
  if (a.failure != Failure::none) return fallback(a.reason);
  r.store = std::make_unique<SqliteStore>(std::move(a.impl));
  return r;
}

}  // namespace eng
