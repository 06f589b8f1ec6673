#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "platform/store/sqlite_store.h"

namespace fs = std::filesystem;
using eng::KeyValueStore;
using eng::MemoryStore;
using eng::SqliteStore;
using eng::open_store;

namespace {

// A fresh folder per test, removed afterwards; tests may run in parallel.
class TempDir {
 public:
  TempDir() {
    static int n = 0;
    path_ = fs::temp_directory_path() /
            ("ludo-store-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string str() const { return path_.string(); }
  fs::path operator/(const std::string& s) const { return path_ / s; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs SQLite's full check on a closed database file.
std::string integrity(const fs::path& p) {
  sqlite3* db = nullptr;
  std::string out = "cannot open";
  if (sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    } else {
      out = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

std::vector<fs::path> set_aside_files(const TempDir& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir / "")) {
    std::string name = e.path().filename().string();
    if (name.rfind("game.db.corrupt-", 0) == 0) out.push_back(e.path());
  }
  return out;
}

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
    bool set_aside;
  };
  const Case cases[] = {
      {"not a database", [](const TempDir&) { return std::string("name=Asha\ncomp_score=9\n"); }, true},
      {"someone else's database", foreign_db, true},
      {"damaged pages", damaged_own_db, true},
      // A kill while the file was first created leaves it empty: that is just new.
      {"empty file", [](const TempDir&) { return std::string(); }, false},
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

    auto r = open_store(dir.str());
    ASSERT_NE(dynamic_cast<SqliteStore*>(r.store.get()), nullptr);
    if (c.set_aside) {
      kept.push_back(old);
      ASSERT_EQ(r.messages.size(), 1u);
      auto aside = set_aside_files(dir);
      ASSERT_EQ(aside.size(), kept.size());
      const std::string& msg = r.messages[0];
      EXPECT_NE(msg.find((dir / "game.db").string()), std::string::npos) << msg;
      bool named = false;
      for (const auto& p : aside) named |= msg.find(p.string()) != std::string::npos;
      EXPECT_TRUE(named) << msg;
    } else {
      EXPECT_TRUE(r.messages.empty());
    }
    EXPECT_FALSE(r.store->has_key("key1"));
    r.store->set_int("comp_score", 5);
    r.store.reset();

    auto again = open_store(dir.str());
    EXPECT_TRUE(again.messages.empty());
    EXPECT_EQ(again.store->get_int("comp_score"), 5);
  }
  // Every old file is still there, byte for byte.
  std::vector<std::string> found;
  for (const auto& p : set_aside_files(dir)) found.push_back(read_file(p));
  std::sort(found.begin(), found.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(found, kept);
}

TEST(SqliteStore, UnwritableFolderFallsBackToMemoryWithAMessage) {
  TempDir dir;
  write_file(dir / "file", "x");
  std::string data = (dir / "file/data").string();

  auto r = open_store(data);
  ASSERT_NE(dynamic_cast<MemoryStore*>(r.store.get()), nullptr);
  ASSERT_EQ(r.messages.size(), 1u);
  const std::string& msg = r.messages[0];
  EXPECT_EQ(msg.rfind("cannot write the data folder " + data + ": ", 0), 0u) << msg;
  EXPECT_TRUE(msg.ends_with("; settings and scores will not be kept")) << msg;
  r.store->set_int("sound", 1);
  EXPECT_EQ(r.store->get_int("sound"), 1);
}

// A child writes 1, 2, 3, ... and reports each number once set_int has
// returned; it is killed at some moment. Whatever it reported must be there,
// and the file must be whole.
TEST(SqliteStore, KillDuringWritesLosesNothingReported) {
  TempDir dir;
  int start = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      auto r = open_store(dir.str());
      for (int i = start + 1;; ++i) {
        r.store->set_int("counter", i);
        r.store->set_string("text", std::to_string(i));
        if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(1);
      }
    }
    ::close(fds[1]);
    // Kill after a varying number of writes, sometimes mid-way between reports.
    int last = start, v = 0;
    const int wanted = start + 20 + 37 * round;
    while (last < wanted && ::read(fds[0], &v, sizeof v) == sizeof v) last = v;
    if (round % 2) ::usleep(300 * round);
    ::kill(pid, SIGKILL);
    while (::read(fds[0], &v, sizeof v) == sizeof v) last = v;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(last, wanted);

    {
      auto r = open_store(dir.str());
      EXPECT_TRUE(r.messages.empty());
      int got = r.store->get_int("counter");
      EXPECT_GE(got, last);
      EXPECT_LE(got, last + 1);  // one more write may have finished unreported
      std::string text = r.store->get_string("text");
      EXPECT_TRUE(text == std::to_string(got) || text == std::to_string(got - 1)) << text;
      start = got;
    }
    EXPECT_EQ(integrity(dir / "game.db"), "ok");
  }
}

}  // namespace
