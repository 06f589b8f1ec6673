#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <sstream>

#include "store/sqlite/sqlite_store.h"
#include "store_fixture.h"

using eng::KeyValueStore;
using eng::MemoryStore;
using eng::SqliteStore;
using eng::open_store;
using namespace storetest;

namespace {

SqliteStore* sqlite(const eng::OpenResult& r) { return dynamic_cast<SqliteStore*>(r.store.get()); }

// ------------------------------------------------ behaviour of both stores

struct StoreMaker {
  const char* name;
  std::function<std::unique_ptr<KeyValueStore>(const std::string& dir)> make;
};

void PrintTo(const StoreMaker& m, std::ostream* os) { *os << m.name; }

class AnyStore : public ::testing::TestWithParam<StoreMaker> {
 protected:
  TempDir dir;
};

TEST_P(AnyStore, KeysHoldOneTypedValue) {
  auto s = GetParam().make(dir.str());
  ASSERT_TRUE(s);

  EXPECT_EQ(s->get_int("comp_score"), 0);
  EXPECT_EQ(s->get_string("name"), "");
  EXPECT_FALSE(s->has_key("name"));

  s->set_int("comp_score", 3);
  s->set_int("comp_score", INT_MIN);
  EXPECT_EQ(s->get_int("comp_score"), INT_MIN);
  s->set_int("max", INT_MAX);
  EXPECT_EQ(s->get_int("max"), INT_MAX);

  const std::string odd("na\0me \xC3\xA9", 8);  // embedded NUL and UTF-8 survive
  s->set_string("name", odd);
  EXPECT_EQ(s->get_string("name"), odd);
  s->set_string("empty", "");
  EXPECT_TRUE(s->has_key("empty"));

  // Writing the other type replaces the value; the old type then reads empty.
  s->set_int("name", 7);
  EXPECT_EQ(s->get_int("name"), 7);
  EXPECT_EQ(s->get_string("name"), "");
  s->set_string("comp_score", "12");
  EXPECT_EQ(s->get_string("comp_score"), "12");
  EXPECT_EQ(s->get_int("comp_score"), 0);
  EXPECT_TRUE(s->has_key("comp_score"));
}

INSTANTIATE_TEST_SUITE_P(
    Stores, AnyStore,
    ::testing::Values(
        StoreMaker{"Memory", [](const std::string&) { return std::make_unique<MemoryStore>(); }},
        StoreMaker{"Sqlite", [](const std::string& d) { return open_store(d).store; }}),
    [](const auto& p) { return std::string(p.param.name); });

// ------------------------------------------------------------ the SQLite file

TEST(SqliteStore, KeepsValuesAcrossReopenInANewNestedFolder) {
  TempDir dir;
  std::string data = (dir / "a/b/data").string();
  {
    auto r = open_store(data);
    EXPECT_TRUE(r.messages.empty());
    ASSERT_NE(dynamic_cast<SqliteStore*>(r.store.get()), nullptr);
    r.store->set_int("sound", 1);
    r.store->set_string("name", "Asha");
    r.store->set_string("main_menu", "x");
    r.store->set_int("main_menu", 4);
  }
  auto r = open_store(data);
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(r.store->get_int("sound"), 1);
  EXPECT_EQ(r.store->get_string("name"), "Asha");
  EXPECT_EQ(r.store->get_int("main_menu"), 4);
  EXPECT_EQ(r.store->get_string("main_menu"), "");
  EXPECT_FALSE(r.store->has_key("rate_us_done"));
  r.store.reset();
  EXPECT_EQ(integrity(fs::path(data) / "game.db"), "ok");
}

// Fills a database of ours with enough rows to span several pages, then
// scribbles over the pages after the header.
std::string damaged_own_db(const TempDir& dir) {
  {
    auto r = open_store(dir.str());
    for (int i = 0; i < 400; ++i) r.store->set_string("key" + std::to_string(i), std::string(60, 'v'));
  }
  std::string bytes = read_file(dir / "game.db");
  for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 31));
  return bytes;
}

std::string foreign_db(const TempDir& dir) {
  fs::path p = dir / "foreign.db";
  sqlite3* db = nullptr;
  sqlite3_open(p.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE scores (who TEXT, points INTEGER); INSERT INTO scores VALUES ('a', 1)",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  std::string bytes = read_file(p);
  fs::remove(p);
  return bytes;
}

TEST(SqliteStore, UnusableFilesAreSetAsideAndAFreshOneStarted) {
  struct Case {
    const char* what;
    std::function<std::string(const TempDir&)> bytes;
    std::string wal;  // a log left beside it
    bool set_aside;
  };
  const Case cases[] = {
      {"not a database", [](const TempDir&) { return std::string("name=Asha\ncomp_score=9\n"); }, "", true},
      {"someone else's database", foreign_db, "", true},
      {"damaged pages", damaged_own_db, "", true},
      // SQLite would take a file shorter than its header for an empty one.
      {"one byte", [](const TempDir&) { return std::string("x"); }, "", true},
      {"empty, beside a log", [](const TempDir&) { return std::string(); }, "log frames", true},
      // A kill while the file was first created leaves it empty: that is just new.
      {"empty file", [](const TempDir&) { return std::string(); }, "", false},
  };
  // All cases share one folder, within the same second or so: no earlier
  // set-aside file may be overwritten by a later one.
  TempDir dir;
  std::vector<std::string> kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string old = c.bytes(dir);
    fs::remove(dir / "game.db-wal");
    fs::remove(dir / "game.db-shm");
    write_file(dir / "game.db", old);
    if (!c.wal.empty()) write_file(dir / "game.db-wal", c.wal);

    auto r = open_store(dir.str());
    ASSERT_NE(sqlite(r), nullptr);
    EXPECT_TRUE(sqlite(r)->on_disk());
    if (c.set_aside) {
      kept.push_back(old + c.wal);
      ASSERT_EQ(r.messages.size(), 1u);
      auto aside = set_aside_files(dir);
      ASSERT_EQ(aside.size(), kept.size());
      const std::string& msg = r.messages[0];
      EXPECT_TRUE(contains(msg, (dir / "game.db").string() + " could not be used")) << msg;
      bool named = false;
      for (const auto& p : aside) named |= contains(msg, p.string());
      EXPECT_TRUE(named) << msg;
    } else {
      EXPECT_EQ(r.messages, std::vector<std::string>{});
    }
    EXPECT_FALSE(r.store->has_key("key1"));
    r.store->set_int("comp_score", 5);
    r.store.reset();

    auto again = open_store(dir.str());
    EXPECT_TRUE(again.messages.empty());
    EXPECT_EQ(again.store->get_int("comp_score"), 5);
  }
  // Every old file is still there, byte for byte, with its log.
  std::vector<std::string> found;
  for (const auto& p : set_aside_files(dir)) {
    fs::path wal = p.string() + "-wal";
    found.push_back(read_file(p) + (fs::exists(wal) ? read_file(wal) : ""));
  }
  std::sort(found.begin(), found.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(found, kept);
}

// A store of ours whose last writes are still only in its log (as after a
// kill), and whose main file is then damaged.
struct LoggedStore {
  std::string wal;
};

LoggedStore store_with_live_log(const TempDir& dir) {
  {
    auto r = open_store(dir.str());
    for (int i = 0; i < 400; ++i) r.store->set_string("key" + std::to_string(i), std::string(60, 'v'));
  }
  sqlite3* db = nullptr;
  sqlite3_open((dir / "game.db").c_str(), &db);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_exec(db, "UPDATE kv SET value = 'latest' WHERE key = 'key7'", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return {read_file(dir / "game.db-wal")};
}

TEST(SqliteStore, AFileSetAsideTakesItsLogAlong) {
  struct Case {
    const char* what;
    size_t from;  // bytes of the main file scribbled over from here on
  };
  const Case cases[] = {{"header", 0}, {"pages after the first", 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    LoggedStore before = store_with_live_log(dir);
    ASSERT_FALSE(before.wal.empty());
    ASSERT_TRUE(fs::exists(dir / "game.db-shm"));
    std::string bytes = read_file(dir / "game.db");
    for (size_t i = c.from; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 31));
    write_file(dir / "game.db", bytes);

    auto r = open_store(dir.str());
    ASSERT_EQ(r.messages.size(), 1u);
    auto aside = set_aside_files(dir);
    ASSERT_EQ(aside.size(), 1u);
    // Compared as flags: the bytes themselves make unreadable messages.
    EXPECT_TRUE(read_file(aside[0]) == bytes);
    EXPECT_TRUE(read_file(aside[0].string() + "-wal") == before.wal) << "the log was changed or lost";
    EXPECT_TRUE(fs::exists(aside[0].string() + "-shm"));
    EXPECT_FALSE(r.store->has_key("key7"));
  }
}

TEST(SqliteStore, AFolderThatCannotBeMadeRunsOnMemoryUntilItCan) {
  TempDir dir;
  write_file(dir / "file", "x");
  std::string data = (dir / "file/data").string();
  std::vector<std::string> reports;

  auto r = open_store(data, [&](const std::string& m) { reports.push_back(m); });
  ASSERT_NE(sqlite(r), nullptr);
  EXPECT_FALSE(sqlite(r)->on_disk());
  ASSERT_EQ(r.messages.size(), 1u);
  const std::string& msg = r.messages[0];
  EXPECT_EQ(msg.rfind("cannot use the data file " + data + "/game.db: ", 0), 0u) << msg;
  EXPECT_TRUE(msg.ends_with("; the game keeps going on memory and saves there when it can")) << msg;
  r.store->set_int("sound", 1);
  r.store->set_string("name", "Asha");
  EXPECT_EQ(r.store->get_int("sound"), 1);
  EXPECT_EQ(r.store->get_string("name"), "Asha");
  EXPECT_EQ(reports, std::vector<std::string>{});  // said once, at start-up

  // The folder becomes possible: the next write opens the file and saves all.
  fs::remove(dir / "file");
  r.store->set_int("comp_score", 2);
  EXPECT_TRUE(sqlite(r)->on_disk());
  EXPECT_EQ(sqlite(r)->unsaved(), 0u);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(contains(reports[0], "works again")) << reports[0];
  r.store.reset();
  auto again = open_store(data);
  EXPECT_TRUE(again.messages.empty());
  EXPECT_EQ(again.store->get_int("sound"), 1);
  EXPECT_EQ(again.store->get_string("name"), "Asha");
  EXPECT_EQ(again.store->get_int("comp_score"), 2);
}

// ------------------------------------------------------- two copies of the game

TEST(SqliteStore, TwoCopiesWorkOnOneStore) {
  TempDir dir;
  auto a = open_store(dir.str());
  auto b = open_store(dir.str());
  EXPECT_TRUE(a.messages.empty());
  EXPECT_TRUE(b.messages.empty());
  a.store->set_int("comp_score", 3);
  EXPECT_EQ(b.store->get_int("comp_score"), 3);
  b.store->set_string("name", "Ravi");
  EXPECT_EQ(a.store->get_string("name"), "Ravi");
  EXPECT_EQ(sqlite(a)->unsaved() + sqlite(b)->unsaved(), 0u);
}

// Two processes open a new folder at the same instant, over and over; the
// loser of any race waits, and nothing is ever set aside.
TEST(SqliteStore, TwoCopiesStartingTogetherOnANewFolder) {
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
      kids[k] = ::fork();
      ASSERT_GE(kids[k], 0);
      if (kids[k] == 0) {
        ::close(gate[1]);
        char c;
        (void)::read(gate[0], &c, 1);  // returns when the parent closes the gate
        auto r = open_store(dir.str());
        for (const auto& m : r.messages) std::fprintf(stderr, "copy %d: %s\n", k, m.c_str());
        r.store->set_int("copy" + std::to_string(k), round + 1);
        SqliteStore* s = sqlite(r);
        ::_exit(!r.messages.empty() ? 3 : !s || s->unsaved() ? 4 : 0);
      }
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t kid : kids) {
      int status = 0;
      ::waitpid(kid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_EQ(set_aside_files(dir).size(), 0u);
    auto r = open_store(dir.str());
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.store->get_int("copy0"), round + 1);
    EXPECT_EQ(r.store->get_int("copy1"), round + 1);
  }
}

// Another process holds the file exclusively for `hold_ms`, then lets go.
pid_t hold_file(const fs::path& db_path, int hold_ms) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    sqlite3* db = nullptr;
    sqlite3_open(db_path.c_str(), &db);
    int rc = sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE kv SET value = value",
                          nullptr, nullptr, nullptr);
    char ok = rc == SQLITE_OK ? 1 : 0;
    (void)::write(ready[1], &ok, 1);
    ::usleep(hold_ms * 1000);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 0;
  if (::read(ready[0], &ok, 1) != 1 || !ok) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ::close(ready[0]);
  return pid;
}

TEST(SqliteStore, AFileHeldByAnotherCopyIsWaitedForAndNeverSetAside) {
  TempDir dir;
  open_store(dir.str()).store->set_int("comp_score", 4);

  // A short hold is waited out.
  pid_t holder = hold_file(dir / "game.db", 300);
  ASSERT_GT(holder, 0);
  {
    auto r = open_store(dir.str());
    EXPECT_EQ(r.messages, std::vector<std::string>{});
    EXPECT_TRUE(sqlite(r)->on_disk());
    EXPECT_EQ(r.store->get_int("comp_score"), 4);
  }
  ::waitpid(holder, nullptr, 0);

  // A long one is said plainly, and the file is used once it is free.
  holder = hold_file(dir / "game.db", 6000);
  ASSERT_GT(holder, 0);
  auto r = open_store(dir.str());
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_TRUE(contains(r.messages[0], "the game is already running")) << r.messages[0];
  EXPECT_FALSE(sqlite(r)->on_disk());
  EXPECT_EQ(set_aside_files(dir).size(), 0u);
  ::waitpid(holder, nullptr, 0);
  r.store->set_int("sound", 1);
  EXPECT_TRUE(sqlite(r)->on_disk());
  EXPECT_EQ(r.store->get_int("comp_score"), 4);
  EXPECT_EQ(r.store->get_int("sound"), 1);
}

// Another process holds the write lock of an open store for `hold_ms`.
pid_t hold_write_lock(const fs::path& db_path, int hold_ms) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    sqlite3* db = nullptr;
    sqlite3_open(db_path.c_str(), &db);
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE kv SET value = value", nullptr, nullptr, nullptr);
    char ok = rc == SQLITE_OK ? 1 : 0;
    (void)::write(ready[1], &ok, 1);
    ::usleep(hold_ms * 1000);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 0;
  if (::read(ready[0], &ok, 1) != 1 || !ok) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ::close(ready[0]);
  return pid;
}

// A save that meets another copy's write (its score after a win, say) waits
// for it instead of failing at once.
TEST(SqliteStore, ASaveWaitsForAnotherCopysWrite) {
  TempDir dir;
  std::vector<std::string> reports;
  auto r = open_store(dir.str(), [&](const std::string& m) { reports.push_back(m); });
  r.store->set_int("comp_score", 4);
  pid_t holder = hold_write_lock(dir / "game.db", 300);
  ASSERT_GT(holder, 0);
  r.store->set_int("comp_score", 5);
  EXPECT_EQ(sqlite(r)->unsaved(), 0u) << ::testing::PrintToString(reports);
  EXPECT_EQ(reports, std::vector<std::string>{});
  ::waitpid(holder, nullptr, 0);
  r.store.reset();
  EXPECT_EQ(open_store(dir.str()).store->get_int("comp_score"), 5);
}

// A number the game cannot count (written by something else) reads as the
// nearest it can, so a score beyond it stays the highest.
TEST(SqliteStore, NumbersBeyond32BitsReadAsTheNearestLimit) {
  TempDir dir;
  open_store(dir.str()).store->set_int("comp_score", 1);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "game.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE kv SET value = 1 << 40 WHERE key = 'comp_score';"
                             "INSERT INTO kv VALUES ('low', -(1 << 40))",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  auto r = open_store(dir.str());
  EXPECT_EQ(r.store->get_int("comp_score"), INT_MAX);
  EXPECT_EQ(r.store->get_int("low"), INT_MIN);
}

// ------------------------------------------------------------------- kills

// A writer process sets 1, 2, 3, ... and reports each number once the store
// says it is on disk; it is killed at random moments, start-up included.
// Whatever it reported must be there, and the file must be whole.
TEST(SqliteStore, KillsAtRandomMomentsLoseNoFinishedWrite) {
  TempDir dir;
  std::mt19937 rng(20261223);
  int start = 0, kills = 0;
  std::string start_text;
  for (int round = 0; round < 110; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      auto r = open_store(dir.str());
      SqliteStore* s = sqlite(r);
      if (!s || !r.messages.empty()) ::_exit(3);
      for (int i = start + 1;; ++i) {
        s->set_int("counter", i);
        s->set_string("text", std::to_string(i));
        if (s->unsaved()) ::_exit(4);
        if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(1);
      }
    }
    ::close(fds[1]);
    int last = start, v = 0;
    // Every tenth round waits for a first finished write, so that a slow
    // machine still sees writes killed mid-way and not only start-ups.
    if (round % 10 == 9 && ::read(fds[0], &v, sizeof v) == sizeof v) last = v;
    ::usleep(static_cast<useconds_t>(rng() % 25000));
    ::kill(pid, SIGKILL);
    while (::read(fds[0], &v, sizeof v) == sizeof v) last = v;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer exited with " << WEXITSTATUS(status);
    ++kills;

    {
      auto r = open_store(dir.str());
      EXPECT_TRUE(r.messages.empty());
      int got = r.store->get_int("counter");
      ASSERT_GE(got, last);
      EXPECT_LE(got, last + 1);  // one more write may have finished unreported
      std::string text = r.store->get_string("text");
      // This writer set counter s+1, text s+1, counter s+2, ...: the text
      // equals the counter or lags one write behind, and before this
      // writer's first text it is what the last round left.
      bool follows = text == std::to_string(got) || (got > start + 1 && text == std::to_string(got - 1)) ||
                     (got <= start + 1 && text == start_text);
      EXPECT_TRUE(got == 0 || follows) << "text " << text << " for counter " << got;
      start = got;
      start_text = text;
    }
    ASSERT_EQ(integrity(dir / "game.db"), "ok");
  }
  EXPECT_GE(kills, 100);
  EXPECT_GT(start, 0);
  EXPECT_TRUE(set_aside_files(dir).empty());
}

}  // namespace
