// Storage on every backend: ranks against a count done by hand over many
// random changes, writers and readers at once, and SQLite's schema handling.
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "rank_tree.h"
#include "server_harness.h"
#include "sqlite_storage.h"

using namespace server_test;
using ludo_server::Board;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own directory and an
// empty store. A skip in SetUp also keeps the test body from running with a null storage_.
class StorageTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    storage_ = fresh_storage(GetParam(), dir_);
    if (!storage_) GTEST_SKIP() << "PostgreSQL cannot run here: " << server_test::PgCluster::shared().why_not();
  }
  // Declared before storage_ so that it is destroyed after it: the store closes while its
  // directory still exists.
  TempDir dir_;
  std::unique_ptr<ludo_server::Storage> storage_;
};

// Every player's rank is one more than the players above it, and the top
// rows are the brute-force order, through raises spread over the whole score
// range, imports and ties.
TEST_P(StorageTest, RanksMatchACountByHand) {
  // A fixed seed, so a failing run can be repeated with the same changes.
  std::mt19937 rng(7);
  const int players = 120;
  std::vector<ludo_server::PlayerRecord> batch;
  // The model the storage is checked against: index 0 is the computer board, 1 the multi board.
  std::map<std::string, int64_t> best[2];
  std::map<std::string, int64_t> order[2];  // when the score was reached
  int64_t clock = 0;
  for (int i = 0; i < 20; ++i) {
    // The small moduli force ties and zeros. Number 6 gets 6 % 4 = 2 against the computer and 42 %
    // 5 = 2 in multi.
    ludo_server::PlayerRecord p{"imp" + std::to_string(i), "Imported " + std::to_string(i), i % 4, (i * 7) % 5};
    batch.push_back(p);
    ++clock;
    best[0][p.unique] = p.vscomputer;
    best[1][p.unique] = p.vsmulti;
    order[0][p.unique] = order[1][p.unique] = clock;
  }
  storage_->import_players(batch);
  for (int i = 0; i < players; ++i) {
    std::string u = "p" + std::to_string(i);
    storage_->register_player(u, "Player " + std::to_string(i));
    best[0][u] = best[1][u] = 0;
  }
  const int64_t big = ludo_server::rank_tree::kMaxScore;
  std::vector<int64_t> pool = {1, 2, 3, 3, 5, 8, 1000, 65535, 65536, 1 << 20, big - 1, big};
  for (int round = 0; round < 400; ++round) {
    std::string u = "p" + std::to_string(rng() % players);
    int b = static_cast<int>(rng() % 2);
    int64_t s = pool[rng() % pool.size()];
    // About a third of the rounds use 0 to 19 instead, which collides with the imported scores and
    // includes values that raise nothing.
    if (rng() % 3 == 0) s = static_cast<int64_t>(rng() % 20);
    ASSERT_TRUE(storage_->raise_score(b ? Board::multi : Board::computer, u, s));
    // Just a strictly higher score moves the model. Sending 5 again to a player who has 5 must
    // succeed but keep the earlier place among ties.
    if (s > best[b][u]) {
      best[b][u] = s;
      order[b][u] = ++clock;
    }
  }
  for (int b = 0; b < 2; ++b) {
    // Negating the score lets a plain ascending sort put the highest first and, among equals, the
    // earliest: (-8, 25), (-5, 21), (-5, 40).
    std::vector<std::pair<int64_t, int64_t>> sorted;  // (-score, order)
    std::map<int64_t, std::string> by_order;
    for (auto& [u, s] : best[b]) {
      if (s > 0) sorted.push_back({-s, order[b][u]});
      // Registered players who never scored all fall on order 0 and overwrite each other here.
      // That does no harm, as sorted leaves out zero scores and never looks them up.
      by_order[order[b][u]] = u;
    }
    std::sort(sorted.begin(), sorted.end());
    for (auto& [u, s] : best[b]) {
      ludo_server::Leaderboard lb = storage_->leaderboard(u, 10);
      const ludo_server::BoardView& v = b ? lb.multi : lb.computer;
      if (s == 0) {
        EXPECT_FALSE(v.own) << u;
        continue;
      }
      // Counts strictly higher scores, so ties share a rank: 9, 9, 8 rank 1, 1, 3.
      int64_t above = 0;
      for (auto& [other, t] : best[b]) above += t > s;
      ASSERT_TRUE(v.own) << u;
      EXPECT_EQ(v.own->rank, above + 1) << u << " board " << b;
      EXPECT_EQ(v.own->score, s);
      ASSERT_EQ(v.top.size(), std::min<size_t>(10, sorted.size()));
      for (size_t i = 0; i < v.top.size(); ++i) {
        EXPECT_EQ(v.top[i].score, -sorted[i].first);
        // The expected name is rebuilt from the id: "imp7" gives "Imported 7" and "p12" gives
        // "Player 12".
        const std::string& want = by_order[sorted[i].second];
        EXPECT_EQ(v.top[i].name, want.rfind("imp", 0) == 0 ? "Imported " + want.substr(3) : "Player " + want.substr(1));
      }
    }
  }
  // Imports refuse players that exist and keep nothing of the batch.
  EXPECT_THROW(storage_->import_players({{"new-one", "New", 3, 0}, {"p1", "Again", 1, 1}}), ludo_server::StorageError);
  // "new-one" was a valid row ahead of the clashing "p1", so its absence shows that the whole
  // batch was undone.
  EXPECT_FALSE(storage_->score(Board::computer, "new-one"));
}

// Many threads writing and reading at once: nothing lost, nothing torn.
TEST_P(StorageTest, ConcurrentWritersAndReaders) {
  const int threads = 8, players = 16, rounds = 25;
  for (int i = 0; i < players; ++i) storage_->register_player("c" + std::to_string(i), "C" + std::to_string(i));
  std::atomic<bool> failed{false};
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t) {
    ts.emplace_back([&, t] {
      try {
        for (int r = 0; r < rounds; ++r) {
          // Threads meet on the same players: thread 0 in round 1 and thread 1 in round 0 both
          // raise c1. The scores t * 25 + r never repeat, so each player has one clear best.
          std::string u = "c" + std::to_string((t + r) % players);
          storage_->raise_score(Board::computer, u, t * rounds + r);
          ludo_server::Leaderboard lb = storage_->leaderboard(u, 10);
          for (size_t i = 1; i < lb.computer.top.size(); ++i)
            if (lb.computer.top[i - 1].score < lb.computer.top[i].score) failed = true;
        }
      } catch (const std::exception&) {
        failed = true;
      }
    });
  }
  for (auto& th : ts) th.join();
  EXPECT_FALSE(failed);
  // The result must not depend on how the threads interleaved, so it is recomputed as a plain
  // maximum. Thread 7 sets all the winners, from 184 for c0 (round 9) to 199 for c15 (round 24).
  std::map<std::string, int64_t> want;
  for (int t = 0; t < threads; ++t)
    for (int r = 0; r < rounds; ++r) {
      std::string u = "c" + std::to_string((t + r) % players);
      want[u] = std::max<int64_t>(want[u], t * rounds + r);
    }
  for (auto& [u, s] : want) {
    EXPECT_EQ(storage_->score(Board::computer, u), s) << u;
    int64_t above = 0;
    for (auto& [o, t] : want) above += t > s;
    // own can be dereferenced because every player here ends above zero.
    EXPECT_EQ(storage_->leaderboard(u, 10).computer.own->rank, above + 1) << u;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, StorageTest, ::testing::ValuesIn(backends()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

int64_t user_version(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
  sqlite3_step(st);
  int64_t v = sqlite3_column_int64(st, 0);
  // The statement has to be finalized first; sqlite3_close refuses a connection that still has one
  // open.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return v;
}

// Returns void because ASSERT_EQ needs that. sqlite3_open creates a missing file, which is how a
// test gets a database the server did not make.
void exec(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(SqliteSchema, CreatedVersionedAndKeptAcrossOpens) {
  TempDir dir;
  std::string path = dir.file("s.db");
  {
    // The inner scope closes the store, so the checks below read what reached the file and not
    // what an open object remembers.
    ludo_server::SqliteStorage s(path);
    s.register_player("x", "Xena");
    s.raise_score(Board::multi, "x", 4);
  }
  EXPECT_EQ(user_version(path), ludo_server::SqliteStorage::kSchemaVersion);
  ludo_server::SqliteStorage again(path);
  EXPECT_EQ(again.score(Board::multi, "x"), 4);
  EXPECT_EQ(again.leaderboard("x", 10).multi.own->rank, 1);
}

TEST(SqliteSchema, RefusesFilesItCannotServe) {
  TempDir dir;
  std::string newer = dir.file("newer.db");
  exec(newer, "PRAGMA user_version = 99");
  try {
    ludo_server::SqliteStorage s(newer);
    FAIL() << "opened a database of a newer server";
  } catch (const ludo_server::StorageError& e) {
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
  EXPECT_EQ(user_version(newer), 99);  // left alone

  std::string junk = dir.file("junk.db");
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the store opens the file.
  std::ofstream(junk) << std::string(8192, 'j');
  EXPECT_THROW(ludo_server::SqliteStorage s(junk), ludo_server::StorageError);
  EXPECT_THROW(ludo_server::SqliteStorage s(dir.path().string()), ludo_server::StorageError);  // a folder
}

}  // namespace
