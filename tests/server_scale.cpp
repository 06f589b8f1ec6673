// The service for many players: two processes on one PostgreSQL database,
// the database restarting under load, and bad input mixed into good traffic.
#include <libpq-fe.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "pg_storage.h"
#include "server_harness.h"

using namespace server_test;

namespace {

// This is a macro rather than a function because GTEST_SKIP returns from the function it stands
// in; inside a helper it would leave the helper and the test would run on. The caller must
// therefore return void.
#define NEED_POSTGRES(url)                                                                  \
  if ((url).empty()) GTEST_SKIP() << "PostgreSQL cannot run here: " << PgCluster::shared().why_not()

// Returns an empty string when the cluster cannot run, which NEED_POSTGRES turns into a skip, so
// call that macro before using the url.
std::string fresh_pg() {
  PgCluster& pg = PgCluster::shared();
  return pg.why_not().empty() ? pg.create_database() : std::string();
}

TEST(Postgres, TwoProcessesServeTheSamePlayers) {
  TempDir dir;
  std::string url = fresh_pg();
  NEED_POSTGRES(url);
  // Started together: one creates the schema, the other waits for it.
  ChildServer a({"--port", "0", "--database", url}, dir.file("a.log"));
  ChildServer b({"--port", "0", "--database", url}, dir.file("b.log"));
  ASSERT_GT(a.port(), 0) << a.first_line();
  ASSERT_GT(b.port(), 0) << b.first_line();
  httplib::Client ca = a.client(), cb = b.client();
  httplib::Client* side[] = {&ca, &cb};
  // Each player is registered through one process and scored through the other. For i = 3 the
  // registration goes to b (3 % 2 = 1) and the score to a (4 % 2 = 0), so the update works only if
  // a sees the row b stored. Scores are i / 2, giving 0 to 9 with two players on each.
  for (int i = 0; i < 20; ++i) {
    std::string u = "dev" + std::to_string(i);
    ASSERT_EQ(post(*side[i % 2], "/register", json{{"unique", u}, {"name", "Name " + std::to_string(i)}}.dump()).status(), 1);
    ASSERT_EQ(post(*side[(i + 1) % 2], "/update_score", json{{"unique", u}, {"score", i / 2}}.dump()).status(), 1);
  }
  // A stale score sent to the other process does not lower it.
  EXPECT_EQ(post(ca, "/get_score", R"({"unique":"dev19","score":1})").status(), 1);
  // Without a score in the body the request just reads. dev19 holds 19 / 2 = 9, and the 1 sent
  // before must not have replaced it.
  EXPECT_EQ(post(cb, "/get_score", R"({"unique":"dev19"})").body["score"], 9);
  for (int i = 0; i < 20; ++i) {
    json ma = post(ca, "/leaderboard", json{{"unique", "dev" + std::to_string(i)}}.dump()).body["msg"];
    json mb = post(cb, "/leaderboard", json{{"unique", "dev" + std::to_string(i)}}.dump()).body["msg"];
    EXPECT_EQ(ma, mb);
    // dev0 and dev1 have score 0, and a player without points has no rank row. The continue also
    // keeps the check below from indexing an empty array.
    if (i / 2 == 0) {
      EXPECT_EQ(ma["myrankvscomputer"], json::array());
      continue;
    }
    // Two players per score: 9 9 8 8 ... so score s has rank 2 * (9 - s) + 1.
    EXPECT_EQ(ma["myrankvscomputer"][0]["rank"], std::to_string(2 * (9 - i / 2) + 1)) << i;
  }
  // The id "x" was never registered, yet the top rows are still answered. 18 players have points,
  // so the list is cut to ten.
  json top = post(cb, "/leaderboard", R"({"unique":"x"})").body["msg"]["allvscomputer"];
  ASSERT_EQ(top.size(), 10u);
  EXPECT_EQ(top[0]["name"], "Name 18");  // reached 9 before Name 19
  EXPECT_EQ(top[1]["name"], "Name 19");
}

TEST(Postgres, RefusesANewerSchema) {
  std::string url = fresh_pg();
  NEED_POSTGRES(url);
  { ludo_server::PgStorage first(url); }
  {
    std::string conninfo = url;
    PGconn* c = PQconnectdb(conninfo.c_str());
    // Writes the version straight through libpq, since the storage has to find a number it did not
    // put there itself.
    PQclear(PQexec(c, "UPDATE schema_version SET version = 99"));
    PQfinish(c);
  }
  try {
    ludo_server::PgStorage s(url);
    // Reached only if the constructor did not throw. FAIL records the failure and returns without
    // throwing, so the handler below does not see it.
    FAIL() << "opened a database of a newer server";
  } catch (const ludo_server::StorageError& e) {
    // The text is checked too, because a failed connection is also a StorageError and would
    // otherwise pass for a refused version.
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
  EXPECT_THROW(ludo_server::PgStorage s(PgCluster::shared().url("no_such_database")), ludo_server::StorageError);
}

// While the database is down every answer is a clean error; once it is back
// the same server serves again.
TEST(Postgres, DatabaseRestartUnderLoad) {
  std::string url = fresh_pg();
  NEED_POSTGRES(url);
  LiveServer server(std::make_unique<ludo_server::PgStorage>(url, 4));
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(server.post("/register", json{{"unique", "r" + std::to_string(i)}, {"name", "R"}}.dump()).status(), 1);

  std::atomic<bool> stop{false};
  std::mutex mu;
  std::map<std::string, int> kinds;  // "200/1", "503/0", ...
  std::vector<std::thread> ts;
  // Odd threads write and even threads read, each for its own player. n grows with each request,
  // so the writers keep sending real raises.
  for (int t = 0; t < 8; ++t) {
    ts.emplace_back([&, t] {
      httplib::Client c = server.client();
      for (int n = 1; !stop; ++n) {
        std::string u = "r" + std::to_string(t);
        Answer a = t % 2 ? post(c, "/update_score", json{{"unique", u}, {"score", n}}.dump())
                         : post(c, "/leaderboard", json{{"unique", u}}.dump());
        // Taken after the answer has arrived, so the lock does not serialise the requests
        // themselves.
        std::lock_guard<std::mutex> lock(mu);
        ++kinds[std::to_string(a.http) + "/" + std::to_string(a.status())];
      }
    });
  }
  // Locks mu itself, so it must not be called with mu held. Looking up a missing kind adds it with
  // count 0, which is harmless because both kinds asked for are allowed in the final check.
  auto count = [&](const std::string& k) {
    std::lock_guard<std::mutex> lock(mu);
    return kinds[k];
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(PgCluster::shared().stop());
  // Read after the stop, so the growth checked below comes from requests answered while the
  // database is down.
  int before = count("503/0");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GT(count("503/0"), before);
  ASSERT_TRUE(PgCluster::shared().start());
  int ok_after = count("200/1");
  // Polls for up to 100 * 100 ms = 10 s and leaves early once 50 more good answers have come in.
  for (int i = 0; i < 100 && count("200/1") < ok_after + 50; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Must be set before the joins, since the workers loop until they see it.
  stop = true;
  for (auto& th : ts) th.join();
  EXPECT_GE(count("200/1"), ok_after + 50) << "the server did not serve again after the database came back";
  std::lock_guard<std::mutex> lock(mu);
  for (auto& [k, n] : kinds) EXPECT_TRUE(k == "200/1" || k == "503/0") << n << " answers of kind " << k;
}

// Malformed, oversized and wrongly sent requests mixed into good traffic on
// many connections: every good request still succeeds.
class MixedLoad : public ::testing::TestWithParam<std::string> {};

TEST_P(MixedLoad, GoodRequestsSucceedAmongBadOnes) {
  TempDir dir;
  auto storage = fresh_storage(GetParam(), dir);
  if (!storage) GTEST_SKIP() << "PostgreSQL cannot run here: " << PgCluster::shared().why_not();
  LiveServer server(std::move(storage));
  const int good = 6, bad = 6, rounds = 40;
  // The workers just count; the expectations run on the main thread after the joins.
  std::atomic<int> good_failures{0}, bad_accepted{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < good; ++t) {
    ts.emplace_back([&, t] {
      httplib::Client c = server.client();
      std::string u = "good" + std::to_string(t);
      if (post(c, "/register", json{{"unique", u}, {"name", "Good " + std::to_string(t)}}.dump()).status() != 1) ++good_failures;
      // Each good thread raises its own player from 1 to 40, so every update is a rise and the
      // final score equals rounds.
      for (int r = 1; r <= rounds; ++r) {
        if (post(c, "/update_score", json{{"unique", u}, {"score", r}}.dump()).status() != 1) ++good_failures;
        if (post(c, "/leaderboard", json{{"unique", u}}.dump()).status() != 1) ++good_failures;
      }
    });
  }
  for (int t = 0; t < bad; ++t) {
    ts.emplace_back([&, t] {
      httplib::Client c = server.client();
      // Valid JSON padded with 20000 spaces, so its size is the one thing wrong with it. If it got
      // through, good0 would have 999 and the final score check would fail as well.
      std::string huge = R"({"unique":"good0","score":999})" + std::string(20000, ' ');
      for (int r = 0; r < rounds; ++r) {
        Answer a;
        // Adding t makes the threads start at different kinds, so different faults overlap. Over
        // 40 rounds each thread sends each of the five kinds 8 times.
        switch ((t + r) % 5) {
          case 0: a = post(c, "/update_score", R"({"unique":"good0","score":)"); break;
          case 1: a = post(c, "/update_score", huge); break;
          case 2: a = post(c, "/update_score", R"({"unique":"good0","score":-5})"); break;
          case 3: a = post(c, "/no_such_thing", R"({"unique":"good0","score":999})"); break;
          default: {
            auto res = c.Get("/update_score");
            // The result is empty when no answer came back, so it is tested before its status is
            // read.
            a.http = res ? res->status : 0;
            a.body = json{{"status", 0}};
          }
        }
        if (a.status() != 0) ++bad_accepted;
      }
    });
  }
  for (auto& th : ts) th.join();
  EXPECT_EQ(good_failures, 0);
  EXPECT_EQ(bad_accepted, 0);
  json m = server.post("/leaderboard", R"({"unique":"good0"})").body["msg"];
  // The six good players fit within the ten top rows, so all of them must be listed and no one
  // else.
  ASSERT_EQ(m["allvscomputer"].size(), static_cast<size_t>(good));
  for (auto& row : m["allvscomputer"]) EXPECT_EQ(row["vscomputer"], std::to_string(rounds));
  // All six end tied at 40 and rank counts just the players strictly above, so good0 is first no
  // matter who got there earlier.
  EXPECT_EQ(m["myrankvscomputer"][0]["rank"], "1");
}

INSTANTIATE_TEST_SUITE_P(Backends, MixedLoad, ::testing::ValuesIn(backends()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
