// The leaderboard's kept rows and ranks: what this process writes shows at
// once, what another process writes to the same database within the time
// they are kept.
#include <random>
#include <thread>

#include "leaderboard_cache.h"
#include "leaderboard_json.h"
#include "protocol.h"
#include "server_harness.h"

using namespace server_test;
using ludo_server::Board;

namespace {

TEST(LeaderboardCache, OwnWritesShowAtOnceOthersWithinTheKeepTime) {
  TempDir dir;
  auto db = fresh_storage("sqlite", dir);
  ludo_server::Storage& other = *db;  // another process on the same database
  ludo_server::LeaderboardCache cache(*db, std::chrono::milliseconds(300));
  for (const char* u : {"a", "b", "c"}) cache.register_player(u, std::string("P-") + u);
  cache.raise_score(Board::computer, "a", 5);
  cache.raise_score(Board::computer, "b", 3);
  auto top_names = [&](const std::string& who) {
    std::string s;
    for (const auto& e : cache.leaderboard(who, 10).computer.top) s += e.name + ":" + std::to_string(e.score) + " ";
    return s;
  };
  EXPECT_EQ(top_names("a"), "P-a:5 P-b:3 ");
  // Kept now; a write through the cache is seen by the next read, rows and ranks.
  cache.raise_score(Board::computer, "b", 9);
  EXPECT_EQ(top_names("a"), "P-b:9 P-a:5 ");
  ludo_server::Leaderboard lb = cache.leaderboard("a", 10);
  ASSERT_TRUE(lb.computer.own);
  EXPECT_EQ(lb.computer.own->rank, 2);
  EXPECT_EQ(lb.computer.own->name, "P-a");
  EXPECT_FALSE(lb.multi.own);
  // A write elsewhere: the kept rows and ranks stay until their time is up.
  other.raise_score(Board::computer, "c", 7);
  EXPECT_EQ(top_names("a"), "P-b:9 P-a:5 ");
  EXPECT_EQ(cache.leaderboard("a", 10).computer.own->rank, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_EQ(top_names("a"), "P-b:9 P-c:7 P-a:5 ");
  EXPECT_EQ(cache.leaderboard("a", 10).computer.own->rank, 3);
  // The own row always reads the player afresh: a new name shows at once.
  other.register_player("a", "Renamed");
  EXPECT_EQ(cache.leaderboard("a", 10).computer.own->name, "Renamed");
  EXPECT_FALSE(cache.leaderboard("nobody", 10).computer.own);
  // Kept for no time: always the database's answer.
  ludo_server::LeaderboardCache none(*db, std::chrono::milliseconds(0));
  other.raise_score(Board::computer, "c", 20);
  EXPECT_EQ(none.leaderboard("a", 10).computer.top[0].name, "P-c");
}

// The answer written straight against the same answer built as a JSON tree
// and dumped the way the protocol dumps: names that need escaping, empty
// tables, a missing own row, the same top rows twice and then changed.
TEST(LeaderboardBody, SameBytesAsTheJsonWriter) {
  using ojson = nlohmann::ordered_json;
  auto tree = [](const ludo_server::Leaderboard& lb) {
    auto board = [](const ludo_server::BoardView& v, const char* key, ojson& all, ojson& mine) {
      all = ojson::array();
      mine = ojson::array();
      for (const auto& e : v.top) all.push_back(ojson{{"name", e.name}, {key, std::to_string(e.score)}});
      if (v.own)
        mine.push_back(ojson{{"name", v.own->name}, {"rank", std::to_string(v.own->rank)}, {key, std::to_string(v.own->score)}});
    };
    ojson ca, cm, ma, mm;
    board(lb.computer, "vscomputer", ca, cm);
    board(lb.multi, "vsmulti", ma, mm);
    ojson msg{{"allvscomputer", ca}, {"myrankvscomputer", cm}, {"allvsmulti", ma}, {"myrankvsmulti", mm}};
    return ojson{{"status", 1}, {"msg", msg}}.dump(-1, ' ', true);
  };
  const std::string names[] = {"Ann", "Zoë", "名前", "\xF0\x9F\x8E\xB2 dice", "a \"q\" \\ b/c", "tab\there\x01\x7F", ""};
  ludo_server::Leaderboard lb;
  EXPECT_EQ(ludo_server::leaderboard_body(lb), tree(lb));
  for (size_t i = 0; i < std::size(names); ++i) {
    lb.computer.top.push_back({names[i], static_cast<int64_t>(2147483647 - i)});
    if (i % 2) lb.multi.top.push_back({names[i], static_cast<int64_t>(i)});
    lb.computer.own = ludo_server::OwnEntry{names[i], static_cast<int64_t>(i + 1), 7};
    if (i % 3 == 0) lb.multi.own.reset();
    else lb.multi.own = ludo_server::OwnEntry{names[std::size(names) - 1 - i], 1000000, 2147483647};
    EXPECT_EQ(ludo_server::leaderboard_body(lb), tree(lb)) << i;
    EXPECT_EQ(ludo_server::leaderboard_body(lb), tree(lb)) << i << ", written again";
  }
  lb.computer.top[0].name = "Renamed";
  EXPECT_EQ(ludo_server::leaderboard_body(lb), tree(lb));
}

// The read model against the database it stands for: random writes of
// every kind, through the model and then by another process, and every
// player's answer (and a stranger's) is the database's, byte for byte.
class LeaderboardModel : public ::testing::TestWithParam<std::string> {};

TEST_P(LeaderboardModel, AnswersAsTheDatabaseOverRandomWrites) {
  TempDir dir;
  const std::string database = fresh_database(GetParam(), dir);
  if (database.empty()) GTEST_SKIP() << "PostgreSQL cannot run here: " << PgCluster::shared().why_not();
  auto db = ludo_server::open_storage(database, 4);
  auto other = ludo_server::open_storage(database, 4);  // another process
  ludo_server::Config config;
  config.rate_per_address = 0;
  config.rate_per_device = 0;
  std::mt19937 rng(23);
  std::vector<std::string> players;
  for (int i = 0; i < 30; ++i) players.push_back("dev-" + std::to_string(i));
  const char* names[] = {"Ann", "Bob", "Zoë", "名前", "A \"quoted\" name"};
  // Scores from a small range, so that ties are common.
  auto random_write = [&](ludo_server::Storage& s) {
    const std::string& u = players[rng() % players.size()];
    Board b = rng() % 2 ? Board::computer : Board::multi;
    switch (rng() % 10) {
      case 0: s.rename_player(u, names[rng() % std::size(names)]); break;
      case 1: s.reset_score(b, u); break;
      case 2: s.remove_player(u); break;
      case 3: case 4: s.register_player(u, names[rng() % std::size(names)]); break;
      default: s.raise_score(b, u, static_cast<int64_t>(rng() % 12)); break;
    }
  };
  ludo_server::Protocol truth(config, *db);
  auto expect_same = [&](ludo_server::LeaderboardCache& cache, const std::string& when) {
    ludo_server::Protocol model(config, cache);
    std::vector<std::string> asked = players;
    asked.push_back("stranger");
    for (const std::string& u : asked) {
      std::string body = json{{"unique", u}}.dump();
      ASSERT_EQ(model.handle(ludo_server::Endpoint::leaderboard, body, "peer").body,
                truth.handle(ludo_server::Endpoint::leaderboard, body, "peer").body)
          << u << " " << when;
    }
  };
  // Kept for long: only the model's own bookkeeping keeps it right.
  ludo_server::LeaderboardCache cache(*db, std::chrono::minutes(10));
  for (const std::string& u : players) cache.register_player(u, "Player " + u);
  for (int round = 0; round < 30; ++round) {
    for (int w = 0; w < 10; ++w) random_write(cache);
    ASSERT_TRUE(round == 0 || cache.answers_now()) << "answered from the database, not the model";
    expect_same(cache, "after round " + std::to_string(round));
  }
  // Another process's writes show once the keep time is up.
  ludo_server::LeaderboardCache brief(*db, std::chrono::milliseconds(200));
  expect_same(brief, "at first");
  for (int round = 0; round < 3; ++round) {
    for (int w = 0; w < 30; ++w) random_write(*other);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    expect_same(brief, "after the other process's round " + std::to_string(round));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, LeaderboardModel, ::testing::ValuesIn(backends()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
