// Scores bound to their device: the token a registration answers, the rate
// limits per address and device, the pace a score may rise at, the schema
// step that brings tokens to an existing database, and the operator's admin
// command, on every backend.
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "pg_storage.h"
#include "protocol.h"
#include "server_harness.h"
#include "sqlite_storage.h"

using namespace server_test;
using ludo_server::Board;
using ludo_server::Endpoint;

namespace {

class Backend : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    storage_ = fresh_storage(GetParam(), dir_);
    if (!storage_) GTEST_SKIP() << "PostgreSQL cannot run here: " << PgCluster::shared().why_not();
  }
  TempDir dir_;
  std::unique_ptr<ludo_server::Storage> storage_;
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

using TokenRules = Backend;

TEST_P(TokenRules, EveryScoreAndNameChangeMustCarryTheRegisteredToken) {
  LiveServer server(std::move(storage_));
  httplib::Client c = server.client();
  Answer reg = post_raw(c, "/register", R"({"unique":"d1","name":"Dana"})");
  ASSERT_EQ(reg.http, 200);
  ASSERT_EQ(reg.status(), 1);
  const std::string token = reg.body["token"].get<std::string>();
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Another device's token proves nothing here.
  std::string other = post_raw(c, "/register", R"({"unique":"d2","name":"Other"})").body["token"];
  EXPECT_NE(other, token);

  struct Change {
    const char* path;
    json body;
  } changes[] = {
      {"/update_score", {{"unique", "d1"}, {"score", 7}}},
      {"/multi_score", {{"unique", "d1"}, {"score", 3}}},
      {"/get_score", {{"unique", "d1"}, {"score", 9}}},
      {"/register", {{"unique", "d1"}, {"name", "Mallory"}}},
  };
  struct Proof {
    const char* what;
    std::optional<std::string> token;
    int http;
  } proofs[] = {{"none", std::nullopt, 401}, {"another device's", other, 403}, {"made up", std::string(64, 'a'), 403}};
  for (const Change& ch : changes) {
    for (const Proof& p : proofs) {
      json body = ch.body;
      if (p.token) body["token"] = *p.token;
      Answer a = post_raw(c, ch.path, body.dump());
      EXPECT_EQ(a.http, p.http) << ch.path << " with " << p.what << " token";
      EXPECT_EQ(a.status(), 0) << ch.path;
      EXPECT_TRUE(a.body["error"].is_string()) << ch.path;
    }
  }
  // Nothing of that was stored.
  EXPECT_EQ(post_raw(c, "/get_score", R"({"unique":"d1"})").body["score"], 0);
  EXPECT_EQ(post_raw(c, "/leaderboard", R"({"unique":"d1"})").body["msg"]["allvsmulti"], json::array());
  EXPECT_EQ(post_raw(c, "/register", json{{"unique", "d1"}, {"name", "Dana"}, {"token", 5}}.dump()).http, 400);

  // With it, every change goes through, and a registration keeps the token.
  for (const Change& ch : changes) {
    json body = ch.body;
    body["token"] = token;
    Answer a = post_raw(c, ch.path, body.dump());
    EXPECT_EQ(a.http, 200) << ch.path;
    EXPECT_EQ(a.status(), 1) << ch.path;
    if (std::string(ch.path) == "/register") {
      EXPECT_EQ(a.body["token"], token);
    }
  }
  json m = post_raw(c, "/leaderboard", R"({"unique":"d1"})").body["msg"];
  EXPECT_EQ(m["myrankvscomputer"], json::parse(R"([{"name":"Mallory","rank":"1","vscomputer":"9"}])"));
  EXPECT_EQ(m["myrankvsmulti"][0]["vsmulti"], "3");
}

// Players stored before tokens existed: the next registration of the id
// takes a token, and from then on only its holder changes anything.
TEST_P(TokenRules, ADeviceFromBeforeTokensGetsOneFirstComeFirstServed) {
  storage_->import_players({{"old", "Oldie", 4, 2}});
  LiveServer server(std::move(storage_));
  httplib::Client c = server.client();
  Answer a = post_raw(c, "/update_score", R"({"unique":"old","score":5})");
  EXPECT_EQ(a.http, 401);
  EXPECT_NE(a.body["error"].get<std::string>().find("register"), std::string::npos) << a.body;
  Answer first = post_raw(c, "/register", R"({"unique":"old","name":"Oldie"})");
  ASSERT_EQ(first.status(), 1);
  std::string token = first.body["token"];
  ASSERT_EQ(token.size(), 64u);
  Answer second = post_raw(c, "/register", R"({"unique":"old","name":"Thief"})");
  EXPECT_EQ(second.http, 401);
  EXPECT_FALSE(second.body.contains("token"));
  EXPECT_EQ(post_raw(c, "/update_score", json{{"unique", "old"}, {"score", 5}, {"token", token}}.dump()).status(), 1);
  json m = post_raw(c, "/leaderboard", R"({"unique":"old"})").body["msg"];
  EXPECT_EQ(m["myrankvscomputer"], json::parse(R"([{"name":"Oldie","rank":"1","vscomputer":"5"}])"));
  EXPECT_EQ(m["myrankvsmulti"][0]["vsmulti"], "2");
}

INSTANTIATE_TEST_SUITE_P(Backends, TokenRules, ::testing::ValuesIn(backends()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// A copy of the database holds no token: only its hash.
TEST(TokenRules, TheDatabaseKeepsOnlyAHash) {
  TempDir dir;
  std::string path = dir.file("p.db");
  std::string token;
  {
    LiveServer server(std::make_unique<ludo_server::SqliteStorage>(path));
    token = server.post("/register", R"({"unique":"leak","name":"Lea"})").body["token"];
    ASSERT_EQ(token.size(), 64u);
  }
  std::string bytes = slurp(path) + slurp(path + "-wal");
  EXPECT_EQ(bytes.find(token), std::string::npos);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT token_hash FROM players WHERE unique_id = 'leak'", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  std::string stored = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ(stored.size(), 64u);
  EXPECT_NE(stored, token);
}

// Each limit in turn: the request past it gets a 429 JSON answer with a
// Retry-After, while others go on.
TEST(Limits, RequestsPastTheirBucketGet429WithRetryAfter) {
  struct Case {
    const char* what;
    int64_t per_address, address_burst, per_device, device_burst;
    int allowed;
    bool other_device_passes;
  } cases[] = {
      {"device", 0, 0, 1, 3, 3, true},
      {"address", 1, 5, 0, 0, 5, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ludo_server::Config config;
    config.rate_per_address = c.per_address;
    config.burst_per_address = c.address_burst;
    config.rate_per_device = c.per_device;
    config.burst_per_device = c.device_burst;
    LiveServer server(std::make_unique<ludo_server::SqliteStorage>(dir.file("p.db")), config, true);
    httplib::Client cl = server.client();
    for (int i = 0; i < c.allowed; ++i)
      ASSERT_EQ(post_raw(cl, "/leaderboard", R"({"unique":"busy"})").http, 200) << c.what << " request " << i;
    std::string retry;
    Answer a = post_raw(cl, "/leaderboard", R"({"unique":"busy"})", &retry);
    EXPECT_EQ(a.http, 429) << c.what;
    EXPECT_EQ(a.status(), 0) << c.what;
    EXPECT_NE(a.body["error"].get<std::string>().find(c.what), std::string::npos) << a.body;
    EXPECT_GE(std::atoi(retry.c_str()), 1) << c.what << " Retry-After: " << retry;
    EXPECT_EQ(post_raw(cl, "/leaderboard", R"({"unique":"calm"})").http == 200, c.other_device_passes) << c.what;
  }
}

// The bucket itself on a clock of its own: a burst, then the refill pace;
// keys are kept apart; a full table forgets buckets that have refilled.
TEST(Limits, BucketsRefillAtTheirPaceAndStayBounded) {
  using Clock = ludo_server::RateLimiter::Clock;
  const Clock::time_point t0{};
  ludo_server::RateLimiter limiter(2, 3, 4);  // 2 a second, 3 at once, 4 keys kept
  for (int i = 0; i < 3; ++i) EXPECT_EQ(limiter.take("a", t0), 0) << i;
  EXPECT_EQ(limiter.take("a", t0), 500);  // half a second to the next
  EXPECT_EQ(limiter.take("b", t0), 0);
  EXPECT_EQ(limiter.take("a", t0 + std::chrono::milliseconds(500)), 0);
  EXPECT_GT(limiter.take("a", t0 + std::chrono::milliseconds(500)), 0);
  // Long idle refills only to the burst.
  const Clock::time_point later = t0 + std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(limiter.take("a", later), 0) << i;
  EXPECT_GT(limiter.take("a", later), 0);
  for (const char* k : {"c", "d", "e", "f", "g"}) limiter.take(k, later);
  EXPECT_LE(limiter.keys(), 4u);
  EXPECT_EQ(ludo_server::RateLimiter(0, 0).take("x", t0), 0);  // off
}

// A score rises no faster than the configured pace: a burst at once, then
// a point per interval; a jump beyond the burst never passes.
TEST_P(Backend, AScoreRisesNoFasterThanMatchesCanBeWon) {
  ludo_server::Config config;
  config.rate_per_address = config.rate_per_device = 0;
  config.score_rise_per_minute = 60;  // a point a second
  config.score_rise_burst = 10;
  ludo_server::Protocol protocol(config, *storage_);
  int64_t now = 1'000'000'000;
  protocol.set_clock([&] { return now; });
  auto send = [&](Endpoint e, const json& body) {
    ludo_server::Reply r = protocol.handle(e, body.dump(), "127.0.0.1");
    return std::make_pair(r, json::parse(r.body));
  };
  std::string token = send(Endpoint::register_player, {{"unique", "p"}, {"name", "Pace"}}).second["token"];
  auto score = [&](Endpoint e, int s) { return send(e, {{"unique", "p"}, {"score", s}, {"token", token}}); };

  EXPECT_EQ(score(Endpoint::update_score, 10).first.http_status, 200);  // the whole burst at once
  auto [fast, fast_body] = score(Endpoint::update_score, 12);
  EXPECT_EQ(fast.http_status, 429);
  EXPECT_EQ(fast_body["status"], 0);
  EXPECT_EQ(fast.retry_after, 2);
  EXPECT_EQ(score(Endpoint::update_score, 9).first.http_status, 200);  // not a rise: nothing to pay
  now += 2000;
  EXPECT_EQ(score(Endpoint::update_score, 12).first.http_status, 200);
  auto [jump, jump_body] = score(Endpoint::multi_score, 11);
  EXPECT_EQ(jump.http_status, 422);
  EXPECT_EQ(jump_body["status"], 0);
  EXPECT_EQ(score(Endpoint::multi_score, 10).first.http_status, 200);  // each table keeps its own pace
  EXPECT_EQ(storage_->score(Board::computer, "p"), 12);
  EXPECT_EQ(storage_->score(Board::multi, "p"), 10);
}

// The operator's command on either backend, as the server's --database.
TEST_P(Backend, AdminListsRenamesResetsAndRemoves) {
  storage_.reset();
  std::string db = fresh_database(GetParam(), dir_);
  ASSERT_FALSE(db.empty());
  storage_ = ludo_server::open_storage(db, 2);
  storage_->import_players({{"a1", "Ann", 5, 1}, {"b2", "Bo\tb", 7, 0}, {"c3", "Cy", 0, 9}});
  auto admin = [&](std::vector<std::string> args, std::string& out) {
    std::string cmd = std::string(LUDO_SERVER_BIN) + " admin --database '" + db + "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    char buf[512];
    out.clear();
    while (fgets(buf, sizeof buf, p)) out += buf;
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  std::string out;
  ASSERT_EQ(admin({"list", "--per-page", "2"}, out), 0) << out;
  EXPECT_EQ(out, "unique\tname\tvscomputer\tvsmulti\ttoken\na1\tAnn\t5\t1\tno\nb2\tBo\\tb\t7\t0\tno\npage 1 of 2, 3 players\n");
  ASSERT_EQ(admin({"list", "--per-page", "2", "--page", "2"}, out), 0) << out;
  EXPECT_NE(out.find("c3\tCy\t0\t9\tno\npage 2 of 2"), std::string::npos) << out;

  EXPECT_EQ(admin({"rename", "a1", "Anna"}, out), 0) << out;
  EXPECT_EQ(admin({"reset", "b2", "computer"}, out), 0) << out;
  EXPECT_EQ(admin({"reset", "a1", "both"}, out), 0) << out;
  EXPECT_EQ(admin({"remove", "c3"}, out), 0) << out;
  ludo_server::Leaderboard lb = storage_->leaderboard("a1", 10);
  EXPECT_TRUE(lb.computer.top.empty());  // both scores reset, and the rank tree with them
  EXPECT_TRUE(lb.multi.top.empty());
  EXPECT_EQ(storage_->list_players(0, 10).size(), 2u);
  EXPECT_EQ(storage_->list_players(0, 1)[0].name, "Anna");
  EXPECT_EQ(storage_->count_above(Board::computer, 0), 0);

  struct Bad {
    std::vector<std::string> args;
    int code;
  } bad[] = {
      {{"remove", "nobody"}, 1}, {{"rename", "nobody", "X"}, 1}, {{"reset", "a1", "chess"}, 2},
      {{"rename", "a1", ""}, 2}, {{"frobnicate"}, 2},           {{"list", "--page", "0"}, 2},
      {{"remove"}, 2},           {{"remove", "a1", "--page", "2"}, 2},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(admin(b.args, out), b.code) << b.args[0] << ": " << out;
    EXPECT_NE(out.find("ludo-server admin:"), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, Backend, ::testing::ValuesIn(backends()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// An existing database opens, keeps its players and their ranks, and its
// players take tokens at their next registration.
TEST_P(Backend, ADatabaseFromBeforeTokensIsMigratedAndKeepsItsPlayers) {
  storage_.reset();
  std::string db = fresh_database(GetParam(), dir_);
  ASSERT_FALSE(db.empty());
  {
    // Players stored by this server, then the schema taken back to what the
    // server before tokens left: no token columns, version 1.
    std::unique_ptr<ludo_server::Storage> s = ludo_server::open_storage(db, 1);
    s->import_players({{"keep", "Keeper", 6, 0}, {"next", "Next", 3, 0}});
  }
  const char* downgrade_sqlite =
      "ALTER TABLE players DROP COLUMN token_hash; ALTER TABLE players DROP COLUMN vscomputer_tat;"
      " ALTER TABLE players DROP COLUMN vsmulti_tat; PRAGMA user_version = 1;";
  const char* downgrade_pg =
      "ALTER TABLE players DROP COLUMN token_hash, DROP COLUMN vscomputer_tat, DROP COLUMN vsmulti_tat;"
      " UPDATE schema_version SET version = 1;";
  if (GetParam() == "sqlite") {
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    ASSERT_EQ(sqlite3_exec(h, downgrade_sqlite, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
    sqlite3_close(h);
  } else {
    ASSERT_TRUE(PgCluster::shared().run_sql(db, downgrade_pg));
  }
  LiveServer server(ludo_server::open_storage(db, 2));
  httplib::Client c = server.client();
  json m = post_raw(c, "/leaderboard", R"({"unique":"next"})").body["msg"];
  EXPECT_EQ(m["allvscomputer"], json::parse(R"([{"name":"Keeper","vscomputer":"6"},{"name":"Next","vscomputer":"3"}])"));
  EXPECT_EQ(m["myrankvscomputer"][0]["rank"], "2");
  std::string token = post_raw(c, "/register", R"({"unique":"keep","name":"Keeper"})").body["token"];
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(post_raw(c, "/update_score", json{{"unique", "keep"}, {"score", 8}, {"token", token}}.dump()).status(), 1);
  EXPECT_EQ(server.storage().score(Board::computer, "keep"), 8);
}

}  // namespace
