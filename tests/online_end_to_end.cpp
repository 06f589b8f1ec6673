// The client against the real ludo-server on loopback, with a fresh
// database: registration, score fetch and reconciliation both ways, score
// updates and the leaderboard's rows.
#include <string>
#include <vector>

#include "online/private_services.h"
#include "online_fixture.h"
#include "online_server.h"
#include "shell/game_manager.h"


namespace {

TEST(EndToEnd, RegisterReconcileUpdateAndRank) {
  std::string bin = server_binary();
  if (bin.empty()) GTEST_SKIP() << "ludo-server is not built yet";
  RealServer server(bin);
  ASSERT_EQ(server.base().rfind("http://127.0.0.1:", 0), 0u) << "no 'listening on' line from " << bin;

  eng::Engine e{11};
  use_curl(e);
  point_settings_at(e, server.base());
  auto* gm = e.create("Game_Manager")->add<Game_Manager>();
  gm->game_version = "1";
  auto* ps = e.create("Private_services")->add<Private_services>();
  auto settle = [&] { ASSERT_TRUE(pump_until(e, [&] { return e.frame() > 0 && ps->pending_requests() == 0; })); };
  settle();  // the start-of-scene settings request
  eng::KeyValueStore& st = e.store();

  // Two players; the first with a name in Cyrillic and CJK.
  const std::string alice = "Алиса 王";
  Game_Manager::unique_no = "e2e-bob";
  Game_Manager::my_name = "Bob";
  ps->add_user_only();
  settle();  // requests travel side by side: scores count once the player exists
  ps->update_comp(20);
  ps->update_mul(1);
  settle();
  // Bob's scores only count with the token his registration answered.
  EXPECT_EQ(st.get_string("server_token").size(), 64u);
  Game_Manager::unique_no = "e2e-alice";
  Game_Manager::my_name = alice;
  ps->add_user_only();
  settle();

  // Device ahead: the server is told; a device that lost its count gets it back.
  st.set_int("comp_score", 5);
  ps->get_computer();
  settle();
  st.set_int("comp_score", 0);
  ps->get_computer();
  settle();
  EXPECT_EQ(st.get_int("comp_score"), 5);
  // Equal: both keep it.
  ps->get_computer();
  settle();
  EXPECT_EQ(st.get_int("comp_score"), 5);

  // Updates keep the larger total, so a stale one lowers nothing.
  ps->update_comp(11);
  settle();
  ps->update_comp(3);
  ps->update_mul(4);
  settle();
  st.set_int("comp_score", 0);
  ps->get_computer();
  settle();
  EXPECT_EQ(st.get_int("comp_score"), 11);

  gm->show_leaderboard = false;
  ps->get_leader();
  settle();
  using V = std::vector<std::string>;
  EXPECT_EQ(Game_Manager::list_comp_name, (V{"Bob", alice}));
  EXPECT_EQ(Game_Manager::list_comp_score, (V{"20", "11"}));
  EXPECT_EQ(Game_Manager::my_rank_vscomputer, "2");
  EXPECT_EQ(Game_Manager::my_score_vscomputer, "11");
  EXPECT_EQ(Game_Manager::list_multi_name, (V{alice, "Bob"}));
  EXPECT_EQ(Game_Manager::list_multi_score, (V{"4", "1"}));
  EXPECT_EQ(Game_Manager::my_rank_vsmulti, "1");
  EXPECT_EQ(Game_Manager::my_score_vsmulti, "4");
}

}  // namespace
