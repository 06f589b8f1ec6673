// The SQLite match store's own layout: inputs of matches in play in one log,
// a finished match's moved beside the others, a file of the first layout
// read as it was.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "online/sqlite_match_store.h"
#include "server_harness.h"

namespace on = ludo_server::online;

namespace {

on::Batch inputs(const std::string& match, int64_t from, int64_t to) {
  on::Batch b;
  for (int64_t n = from; n <= to; ++n) b.inputs.push_back({match, n, match + "#" + std::to_string(n)});
  return b;
}

std::vector<std::string> expected(const std::string& match, int64_t count) {
  std::vector<std::string> out;
  for (int64_t n = 1; n <= count; ++n) out.push_back(match + "#" + std::to_string(n));
  return out;
}

std::vector<std::string> loaded(on::SqliteMatchStore& s, const std::string& id) {
  auto m = s.load(id);
  return m ? m->inputs : std::vector<std::string>{};
}

}  // namespace

TEST(OnlineMatchStore, InputsReadBackInOrderInPlayFinishedAndAfterReopening) {
  server_test::TempDir dir;
  const std::string file = dir.file("online.db");
  {
    on::SqliteMatchStore s(file);
    // Batches that interleave two matches, as the group commit makes them.
    on::Batch b = inputs("a", 1, 2);
    b.append(inputs("b", 1, 1));
    s.commit(b);
    b = inputs("b", 2, 3);
    b.append(inputs("a", 3, 3));
    s.commit(b);
    // "a" ends in a batch that also holds its last input.
    b = inputs("a", 4, 4);
    b.finished.push_back({"a", 99, "{}"});
    s.commit(b);
    EXPECT_EQ(loaded(s, "a"), expected("a", 4));
    EXPECT_EQ(loaded(s, "b"), expected("b", 3));
    EXPECT_EQ(s.open_matches(), std::vector<std::string>{"b"});
  }
  on::SqliteMatchStore s(file);
  EXPECT_EQ(loaded(s, "a"), expected("a", 4));
  EXPECT_EQ(loaded(s, "b"), expected("b", 3));
  s.commit(inputs("b", 4, 5));
  on::Batch end;
  end.finished.push_back({"b", 100, "{}"});
  s.commit(end);
  EXPECT_EQ(loaded(s, "b"), expected("b", 5));
  EXPECT_TRUE(s.open_matches().empty());
  EXPECT_FALSE(s.load("c"));
  // A duplicate input is refused whole: nothing of its batch is kept.
  on::Batch dup = inputs("c", 1, 1);
  dup.append(inputs("c", 1, 1));
  EXPECT_THROW(s.commit(dup), ludo_server::StorageError);
  EXPECT_FALSE(s.load("c"));
}

TEST(OnlineMatchStore, AFileOfTheFirstLayoutGoesOnAndIsThenRefusedByOlderServers) {
  server_test::TempDir dir;
  const std::string file = dir.file("online.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const char* first =
      "CREATE TABLE online_schema(version INTEGER NOT NULL); INSERT INTO online_schema VALUES(1);"
      "CREATE TABLE online_matches(id TEXT PRIMARY KEY NOT NULL, finished_at INTEGER, summary TEXT);"
      "INSERT INTO online_matches(id) VALUES('old');"
      "CREATE TABLE online_inputs(match_id TEXT NOT NULL, n INTEGER NOT NULL, body TEXT NOT NULL,"
      " PRIMARY KEY(match_id, n)) WITHOUT ROWID;"
      "INSERT INTO online_inputs VALUES('old', 1, 'old#1'), ('old', 2, 'old#2');";
  ASSERT_EQ(sqlite3_exec(db, first, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  {
    on::SqliteMatchStore s(file);
    s.commit(inputs("old", 3, 4));
    EXPECT_EQ(loaded(s, "old"), expected("old", 4));
  }
  on::SqliteMatchStore s(file);
  EXPECT_EQ(loaded(s, "old"), expected("old", 4));
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT version FROM online_schema", -1, &q, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(q, 0), on::SqliteMatchStore::kSchemaVersion);
  sqlite3_finalize(q);
  sqlite3_close(db);
}
