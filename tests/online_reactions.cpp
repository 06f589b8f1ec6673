// What the client's answers do around it: the main menu's loading and update
// panels, opening the leaderboard (never over a match), and the scores a
// finished match reports.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "match_fixture.h"
#include "online/private_services.h"
#include "online_fixture.h"
#include "scenes/scenes.h"
#include "shell/game_manager.h"
#include "shell/main_menu.h"

namespace {

// Holds an open main menu whose services talk to the loopback server. The services and the game
// manager are fetched once and used across scene loads, while mm belongs to one loaded menu and
// must be fetched again after a reload.
class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    scenes::register_all();
    Game_Manager::my_name = "Annie";
    Game_Manager::unique_no = "dev-9";
    use_curl(e);
    point_settings_at(e, server.base());
    e.load_scene_now("Main_menu");
    ps = Private_services::instance.get();
    gm = Game_Manager::instance.get();
    mm = Main_menu::instance.get();
    ASSERT_TRUE(ps && gm && mm);
    settle();
    // Forgets the requests made while the menu opened, so a test that compares the whole list of
    // paths sees only its own.
    server.clear();
  }
  void settle() {
    // Before the first frame there may be nothing pending simply because nothing has started, so a
    // frame must have passed too.
    ASSERT_TRUE(pump_until(e, [&] { return e.frame() > 0 && ps->pending_requests() == 0; }));
    e.run_frames(30);  // panel tweens
  }
  void open_loading() {
    mm->loading_pnael_up();
    e.run_frames(30);
    ASSERT_TRUE(mm->is_lodding_panel_open);
  }

  TestServer server;
  eng::Engine e{9};
  Private_services* ps = nullptr;
  Game_Manager* gm = nullptr;
  Main_menu* mm = nullptr;
};

// Presses through settings and then registration, and checks where the player ends up. Version
// status 0 or 1 goes on to registration, 2 shows the update panel instead, and an unreadable or
// unknown status leaves the loading panel as it was.
TEST_F(Menu, OnlineButtonPathClosesOrKeepsTheLoadingPanel) {
  struct Case {
    const char* what;
    std::string settings, registration;
    int registration_status;
    bool panel_open, update_panel, lobby;
  } cases[] = {
      {"registered: the panel closes and the lobby opens", R"({"version_control":0})", R"({"status":1})", 200, false,
       false, true},
      {"registration refused", R"({"version_control":1})", R"({"status":0})", 200, false, false, false},
      {"registration failed", R"({"version_control":0})", "", 503, false, false, false},
      {"forced update", R"({"version_control":2})", R"({"status":1})", 200, false, true, false},
      {"unknown version status: the panel stays", R"({"version_control":7})", R"({"status":0})", 200, true, false,
       false},
      {"settings failed: the panel stays", "oops", R"({"status":0})", 500, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e.load_scene_now("Main_menu");
    mm = Main_menu::instance.get();
    // The game manager outlives the reload, so flags set by the forced update row would otherwise
    // carry over into the next one.
    gm->is_update_available = gm->is_force_update_available = false;
    // The one status column serves both requests: 500 makes the settings fail and registration
    // answer 200, while any other value, such as 503, goes to registration and the settings answer
    // 200.
    server.answer("/ads_settings", c.settings, c.registration_status == 500 ? 500 : 200);
    server.answer("/register", c.registration, c.registration_status == 500 ? 200 : c.registration_status);
    settle();
    open_loading();
    ps->ads_settings_for_play();
    settle();
    // The lobby replaces the menu, panel and all.
    EXPECT_EQ(e.scene_name(), c.lobby ? "online_lobby" : "Main_menu");
    // Once the lobby is open, mm refers to a menu that has been replaced, so its panels must not
    // be read.
    if (e.scene_name() != "Main_menu") continue;
    EXPECT_EQ(mm->is_lodding_panel_open, c.panel_open);
    EXPECT_EQ(mm->is_update_panel_open, c.update_panel);
  }
}

// An answer with status 0 still counts as answered here and leaves the panel open; on the online
// button's path above, the same answer closes it.
TEST_F(Menu, NameRegistrationAloneClosesThePanelOnlyOnFailure) {
  for (auto [status, open] : {std::pair{200, true}, {500, false}}) {
    SCOPED_TRACE(status);
    server.answer("/register", R"({"status":0})", status);
    open_loading();
    ps->add_user_only();
    settle();
    EXPECT_EQ(mm->is_lodding_panel_open, open);
    // The panel is still open after the first pass; closing it lets the next one start from the
    // same state.
    mm->loading_pnael_down();
  }
}

const char* kRows = R"({"status":1,"msg":{"allvsmulti":[{"name":"Cy","vsmulti":"5"}]}})";

TEST_F(Menu, LeaderboardAnswerOpensTheSceneOnlyWhenAskedFor) {
  server.answer("/leaderboard", kRows);
  // Backed out while waiting: the rows arrive, the menu stays.
  gm->show_leaderboard = false;
  ps->get_leader();
  settle();
  EXPECT_EQ(e.scene_name(), "Main_menu");
  // The rows are stored even though the scene does not open.
  EXPECT_EQ(Game_Manager::list_multi_name, std::vector<std::string>{"Cy"});
  // A refused answer keeps the flag and the menu.
  server.answer("/leaderboard", R"({"status":0})");
  // The flag stays set through the refusal, and the last request below relies on that instead of
  // setting it again.
  gm->show_leaderboard = true;
  ps->get_leader();
  settle();
  EXPECT_TRUE(gm->show_leaderboard);
  EXPECT_EQ(e.scene_name(), "Main_menu");
  // Asked for: the leaderboard opens with the rows.
  server.answer("/leaderboard", kRows);
  ps->get_leader();
  settle();
  // Opening the scene uses up the flag, so a later answer does not open it again.
  EXPECT_FALSE(gm->show_leaderboard);
  EXPECT_EQ(e.scene_name(), "leaderboard");
}

TEST_F(Menu, LeaderboardAnswerNeverReplacesAMatch) {
  server.answer("/leaderboard", kRows);
  for (const char* match : {"computer", "Gameplay"}) {
    SCOPED_TRACE(match);
    Game_Manager::no_of_player = 2;
    e.load_scene_now(match);
    gm->show_leaderboard = true;
    ps->get_leader();  // started on the process-wide client, which outlives the menu
    settle();
    EXPECT_EQ(e.scene_name(), match);
    // Dropped although nothing opened, so the request does not linger and pull the player away
    // after the match.
    EXPECT_FALSE(gm->show_leaderboard);
    // Still a single name on the second pass: new rows do not pile up on the old ones.
    EXPECT_EQ(Game_Manager::list_multi_name, std::vector<std::string>{"Cy"});
  }
}

TEST_F(Menu, AForcedUpdateOutsideTheMenuOnlySetsTheFlags) {
  e.load_scene_now("rules");
  server.answer("/ads_settings", R"({"version_control":2})");
  ps->ads_settings_for_play();
  settle();
  EXPECT_TRUE(gm->is_force_update_available);
  EXPECT_EQ(e.scene_name(), "rules");
  // A forced update stops the path after the settings: no registration is sent.
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/ads_settings"});
}

// A match driven to its end reports the player's totals.
struct ReportingMatch : MatchDriver {
  // As a member of the derived type, the server is destroyed before the base that holds the
  // engine. That is why the destructor has to swap the HTTP client out first.
  TestServer server;
  // The base sets up the match first, so the services exist by the time their score links are
  // pointed at the server.
  explicit ReportingMatch(int n) : MatchDriver(n) {
    use_curl(e);
    Private_services* ps = Private_services::instance.get();
    ps->_vscomputer_link = server.base() + "/update_score";
    ps->_vsmulti_link = server.base() + "/multi_score";
  }
  // Curl's kept-alive connections close before the server stops.
  ~ReportingMatch() { e.set_http(std::make_unique<eng::OfflineHttp>()); }
  std::vector<int> scores_sent(const std::string& path) {
    std::vector<int> out;
    for (const Recorded& r : server.requests())
      if (r.path == path) out.push_back(nlohmann::json::parse(r.body)["score"].get<int>());
    return out;
  }
  // Queues the rolls that bring all four of a seat's pieces home, one piece after another, so that
  // this seat finishes first.
  void finish_all_of(int seat) {
    for (int k = 0; k < 4; ++k)
      for (int v : MatchDriver::finish_piece()) rolls[seat].push_back(v);
  }
  // The report is sent as the match ends and may still be on its way when the game over panel
  // opens; reading the scores without this wait could miss it.
  void wait_reports() {
    ASSERT_TRUE(pump_until(e, [&] { return Private_services::instance->pending_requests() == 0; }));
  }
};

TEST(MatchReports, AWonComputerMatchSendsTheStoredTotal) {
  // At the largest count a win leaves it there: wrapping would send and
  // keep a negative score.
  for (auto [before, after] : {std::pair{5, 6}, {2147483646, 2147483647}, {2147483647, 2147483647}}) {
    SCOPED_TRACE(before);
    ReportingMatch m(0);
    m.default_roll = 4;
    m.finish_all_of(0);
    m.e.store().set_int("comp_score", before);
    ASSERT_TRUE(m.play_until([&] { return m.bc->is_gameover_open; }));
    m.wait_reports();
    // Comparing the whole list also proves that the win was reported exactly once.
    EXPECT_EQ(m.scores_sent("/update_score"), std::vector<int>{after});
    EXPECT_EQ(m.e.store().get_int("comp_score"), after);
  }
}

// A win counts only if the first seat home bears exactly the stored name. With 3 before, Ann first
// sends 4; if Ben is first, or the name is empty or just "An", nothing is sent.
TEST(MatchReports, ALocalMatchCountsOnlyTheOwnNameFinishingFirst) {
  struct Case {
    const char* what;
    std::string stored_name;
    int winner;  // seat that finishes first
    int before;
    std::vector<int> sent;
  } cases[] = {
      {"own name first", "Ann", 0, 3, {4}},
      {"own name second", "Ann", 1, 3, {}},
      {"no stored name", "", 0, 0, {}},
      {"a name that only starts the same", "An", 0, 0, {}},
      {"own name first at the largest count", "Ann", 0, 2147483647, {2147483647}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportingMatch m(2);  // seats "Ann" and "Ben"
    // The name is held both in the game manager and in the store. Both are set after the match is
    // built, so they agree and replace whatever the setup left there.
    Game_Manager::my_name = c.stored_name;
    m.e.store().set_string("name", c.stored_name);
    m.e.store().set_int("multi_score", c.before);
    m.default_roll = 4;
    m.finish_all_of(c.winner);
    ASSERT_TRUE(m.play_until([&] { return m.bc->is_gameover_open; }));
    m.wait_reports();
    EXPECT_EQ(m.scores_sent("/multi_score"), c.sent);
    // Without a report the stored total must be untouched; with one it must equal the number sent.
    EXPECT_EQ(m.e.store().get_int("multi_score"), c.sent.empty() ? c.before : c.sent.back());
  }
}

}  // namespace
