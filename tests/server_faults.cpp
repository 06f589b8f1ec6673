// Faults the other server tests would let through: a write made less
// durable than the backend's full setting, two processes on one SQLite file
// without a busy timeout, pooled PostgreSQL connections that died with a
// restart, numbers past 32 bits read as strings, and a start on a
// configuration that cannot be served.
#include <atomic>
#include <fstream>
#include <thread>

#include "pg_storage.h"
#include "server_harness.h"
#include "sqlite_storage.h"

using namespace server_test;
using ludo_server::Board;

namespace {

// Each connection is asked what it runs with, after it has served writes.
// The throwaway PostgreSQL cluster runs with synchronous_commit off, so only
// the server's own setting passes.
class Durability : public ::testing::TestWithParam<std::string> {};

TEST_P(Durability, EveryConnectionWritesWithTheFullSync) {
  TempDir dir;
  auto storage = fresh_storage(GetParam(), dir);
  if (!storage) GTEST_SKIP() << "PostgreSQL cannot run here: " << PgCluster::shared().why_not();
  // Writers and readers at once, so the pool holds several connections.
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([&, t] {
      std::string u = "d" + std::to_string(t);
      storage->register_player(u, "D");
      storage->raise_score(Board::computer, u, t + 1);
      storage->leaderboard(u, 10);
    });
  }
  for (auto& th : ts) th.join();
  const std::string expected = GetParam() == "sqlite" ? "synchronous=2" : "synchronous_commit=on";
  std::vector<std::string> seen = storage->durability();
  ASSERT_FALSE(seen.empty());
  for (const std::string& s : seen) EXPECT_EQ(s, expected);
}

INSTANTIATE_TEST_SUITE_P(Backends, Durability, ::testing::ValuesIn(backends()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// Two server processes write one SQLite file at the same moment: each
// waits its turn for the lock instead of answering 503.
TEST(SqliteShared, TwoProcessesWritingOneFileBothSucceed) {
  TempDir dir;
  std::string db = dir.file("shared.db");
  // One after the other, so what is shown is the writes, not the starts.
  ChildServer a({"--port", "0", "--database", db}, dir.file("a.log"));
  ASSERT_GT(a.port(), 0) << a.first_line();
  ChildServer b({"--port", "0", "--database", db}, dir.file("b.log"));
  ASSERT_GT(b.port(), 0) << b.first_line();
  const int per_thread = 40;
  std::atomic<int> failed{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t) {
    ts.emplace_back([&, t] {
      httplib::Client c = (t % 2 ? a : b).client();
      while (!go) std::this_thread::yield();
      for (int i = 0; i < per_thread; ++i) {
        std::string u = "p" + std::to_string(t) + "-" + std::to_string(i);
        Answer r = post(c, "/register", json{{"unique", u}, {"name", "Shared"}}.dump());
        if (r.http != 200 || r.status() != 1) ++failed;
      }
    });
  }
  go = true;
  for (auto& th : ts) th.join();
  EXPECT_EQ(failed, 0) << "writes refused while the other process held the file";
  ludo_server::SqliteStorage check(db);
  EXPECT_EQ(check.player_count(), 8 * per_thread);
}

// The database restarts between requests: the pool's connections are all
// dead, and still the very next request, and every one after, succeeds.
TEST(PostgresPool, TheFirstRequestAfterARestartSucceeds) {
  PgCluster& pg = PgCluster::shared();
  if (!pg.why_not().empty()) GTEST_SKIP() << "PostgreSQL cannot run here: " << pg.why_not();
  std::string url = pg.create_database();
  ASSERT_FALSE(url.empty());
  LiveServer server(std::make_unique<ludo_server::PgStorage>(url, 4));
  // Four at once, so several connections wait in the pool; on a busy machine
  // four may still be served one after another, so again until they were not.
  for (int round = 0; round < 20 && server.storage().durability().size() < 2; ++round) {
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
      ts.emplace_back([&, t] {
        server.post("/register", json{{"unique", "r" + std::to_string(t)}, {"name", "R"}}.dump());
      });
    for (auto& th : ts) th.join();
  }
  ASSERT_GE(server.storage().durability().size(), 2u) << "the pool should hold several connections";

  ASSERT_TRUE(pg.stop());
  ASSERT_TRUE(pg.start());
  for (int i = 0; i < 8; ++i) {
    std::string u = "r" + std::to_string(i % 4);
    Answer a = i % 2 ? server.post("/leaderboard", json{{"unique", u}}.dump())
                     : server.post("/update_score", json{{"unique", u}, {"score", i + 1}}.dump());
    EXPECT_EQ(a.http, 200) << "request " << i << " after the restart: " << a.body;
    EXPECT_EQ(a.status(), 1) << "request " << i;
  }
}

// Numbers past 31 bits, as strings and as JSON numbers, on every field that
// takes one: refused, never wrapped into a small value that would be kept.
TEST(Numbers, PastThirtyTwoBitsAreRefusedNotWrapped) {
  TempDir dir;
  ludo_server::Config config;
  config.latest_version = 3;
  config.oldest_version = 2;
  LiveServer server(std::make_unique<ludo_server::SqliteStorage>(dir.file("p.db")), config);
  ASSERT_EQ(server.post("/register", R"({"unique":"big","name":"Big"})").status(), 1);
  for (const char* path : {"/update_score", "/multi_score"})
    ASSERT_EQ(server.post(path, R"({"unique":"big","score":5})").status(), 1);
  // Each wraps to a small number in 32 bits (unsigned or signed) or 64.
  const char* values[] = {"\"2147483648\"",  "\"4294967296\"",  "\"4294967306\"",          "\"4294967302\"",
                          "\"6442450954\"",  "\"9999999999\"",  "\"18446744073709551626\"", "\"00004294967306\"",
                          "4294967306",      "2147483658",      "18446744073709551626",     "-4294967286"};
  for (const char* v : values) {
    for (const char* path : {"/update_score", "/multi_score", "/get_score"}) {
      Answer a = server.post(path, std::string(R"({"unique":"big","score":)") + v + "}");
      EXPECT_EQ(a.http, 400) << path << " " << v;
      EXPECT_EQ(a.status(), 0) << path << " " << v;
    }
    Answer s = server.post("/ads_settings", std::string(R"({"version":)") + v + "}");
    EXPECT_EQ(s.http, 400) << "version " << v;
    EXPECT_FALSE(s.body.contains("version_control")) << "version " << v;
  }
  EXPECT_EQ(server.storage().score(Board::computer, "big"), 5);
  EXPECT_EQ(server.storage().score(Board::multi, "big"), 5);
  // The largest that fits is kept as it is.
  EXPECT_EQ(server.post("/update_score", R"({"unique":"big","score":"2147483647"})").status(), 1);
  EXPECT_EQ(server.storage().score(Board::computer, "big"), 2147483647);
}

// Starts that cannot be served as asked: a clear message, a non-zero exit,
// no "listening on" line, and no database made.
TEST(BadStart, ExitsWithAReasonAndTouchesNothing) {
  TempDir dir;
  std::string file = dir.file("not-a-folder");
  std::ofstream(file) << "x";
  struct Case {
    std::vector<std::string> args;
    std::string config;  // written to a file and passed with --config when set
    std::string says;
  } cases[] = {
      {{"--web-root", dir.file("missing")}, "", "--web-root"},
      {{"--web-root", file}, "", "not a readable folder"},
      {{"--port", "0", "--port", "0"}, "", "--port given twice"},
      {{"--database", dir.file("a.db"), "--database", dir.file("b.db")}, "", "--database given twice"},
      {{}, "latest_version = 2\noldest_version = 5\n", "oldest_version is above latest_version"},
      {{}, "register_path = /same\nleaderboard_path = /same\n", "share the path"},
      {{}, "rate_per_device = 5\nburst_per_device = 0\n", "burst_per_device is 0"},
      {{}, "score_rise_per_minute = 2\nscore_rise_burst = 0\n", "score_rise_burst is 0"},
      {{}, "online_shared = 1\n", "online_shared = 1 needs a PostgreSQL --database"},
  };
  for (const Case& c : cases) {
    std::string db = dir.file("never.db");
    std::string cmd = std::string(LUDO_SERVER_BIN) + " --port 0";
    bool has_db = std::find(c.args.begin(), c.args.end(), "--database") != c.args.end();
    if (!has_db) cmd += " --database '" + db + "'";
    for (const std::string& a : c.args) cmd += " '" + a + "'";
    if (std::find(c.args.begin(), c.args.end(), "--port") != c.args.end()) cmd.replace(cmd.find(" --port 0"), 9, "");
    if (!c.config.empty()) {
      std::string conf = dir.file("bad.conf");
      std::ofstream(conf) << c.config;
      cmd += " --config '" + conf + "'";
    }
    // A server that starts anyway is stopped, not waited for.
    FILE* p = popen(("timeout -s KILL 10 " + cmd + " 2>&1 </dev/null").c_str(), "r");
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    int st = pclose(p);
    ASSERT_TRUE(WIFEXITED(st)) << cmd;
    EXPECT_NE(WEXITSTATUS(st), 0) << cmd << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << cmd << "\n" << out;
    EXPECT_EQ(out.find("listening on http://127"), std::string::npos) << cmd << "\n" << out;
    EXPECT_FALSE(fs::exists(db)) << cmd;
    EXPECT_FALSE(fs::exists(dir.file("a.db"))) << cmd;
  }
}

}  // namespace
