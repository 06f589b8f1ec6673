// The leaderboard's kept rows and ranks: what this process writes shows at
// once, what another process writes to the same database within the time
// they are kept.
#include <thread>

#include "leaderboard_cache.h"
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

}  // namespace
