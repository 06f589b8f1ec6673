// The online lobby as a player meets it: "Play Online" tapped on the menu
// of a game started from its splash, against the real ludo-server, with a
// friend's device played by a bare client beside it.
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "online/online_session.h"
#include "online_fixture.h"
#include "online_server.h"
#include "shell/online_lobby.h"
#include "shell_fixture.h"

namespace {

using online::OnlineClient;

constexpr const char* kConfig = "online_rate_per_address = 0\nonline_rate_per_device = 0\nrate_per_device = 0\n";

class OnlineLobby : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string bin = server_binary();
    if (bin.empty()) GTEST_SKIP() << "ludo-server is not built yet";
    server = std::make_unique<RealServer>(bin, kConfig);
    ASSERT_FALSE(server->base().empty());
    app.prepare = [this](eng::Engine& e) {
      use_curl(e, 2, 4);
      point_settings_at(e, server->base());
      e.settings().site_url = "https://ludo.example/";
    };
    eng::open_store(app.dir.string()).store->set_string("name", "Hosta");
    Online_session::pending_room.clear();
  }
  void TearDown() override { Online_session::pending_room.clear(); }

  // The friend: registered with the service, not through the game.
  OnlineClient& friend_client(const std::string& unique, const std::string& name) {
    bool done = false;
    nlohmann::json body{{"unique", unique}, {"name", name}};
    side.post(server->base() + "/register", body.dump(), "application/json", [&](const eng::HttpResponse& r) {
      auto j = nlohmann::json::parse(r.body, nullptr, false);
      if (j.is_object() && j["token"].is_string()) friend_token = j["token"];
      done = true;
    });
    EXPECT_TRUE(run_until([&] { return done; }));
    online::Identity id;
    id.unique = [unique] { return unique; };
    id.name = [name] { return name; };
    id.token = [this] { return friend_token; };
    online::ClientOptions o;
    o.base = server->base() + "/online";
    guest = std::make_unique<OnlineClient>(side, id, o);
    return *guest;
  }

  // Both devices' frames until `done`.
  template <class F>
  bool run_until(F done, double limit_s = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (app.e) app.e->step(1.0 / 60);
      side.poll();
      if (guest) guest->tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  std::string text(const std::string& name) { return app.find(name)->ui->text; }
  OnlineClient* mine() { return Online_session::instance ? Online_session::instance->client() : nullptr; }
  bool in_lobby() { return app.e->scene_name() == Online_lobby::kScene && Online_lobby::instance; }

  std::unique_ptr<RealServer> server;
  eng::CurlHttp side{2, 4};  // the friend's device: no engine, only its network
  ShellApp app;
  std::string friend_token;
  std::unique_ptr<OnlineClient> guest;
};

TEST_F(OnlineLobby, PlayOnlineReachesAWaitingRoomAFriendJoinsByCodeAndTheBackKeyLeavesIt) {
  app.start();
  app.tap("online_btn");
  EXPECT_TRUE(app.mm()->is_lodding_panel_open) << "Connecting to server... first";
  ASSERT_TRUE(run_until([&] { return in_lobby(); })) << "registration did not open the lobby";
  Online_lobby* lb = Online_lobby::instance.get();
  EXPECT_EQ(lb->view, Online_lobby::View::Choose);

  // The code field keeps letters and digits, six of them; a code nobody
  // has is the service's answer, on screen.
  app.tap("room_code_input");
  app.type("zq-9zq!zqzq");
  EXPECT_EQ(app.find("room_code_input")->ui->value.value_or(""), "zq9zqz");
  app.tap("join_room");
  ASSERT_TRUE(run_until([&] { return !text("lobby_message").empty(); }));
  EXPECT_NE(text("lobby_message").find("No open room"), std::string::npos) << text("lobby_message");
  EXPECT_EQ(lb->view, Online_lobby::View::Choose);

  app.tap("create_room");
  ASSERT_TRUE(run_until([&] { return mine() && mine()->stage() == OnlineClient::Stage::Lobby; }));
  app.e->run_frames(2);
  EXPECT_EQ(lb->view, Online_lobby::View::Waiting);
  const std::string code = text("room_code");
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(text("seat_count"), "1/4");
  EXPECT_EQ(text("slot_name_0"), "Hosta (you)");
  EXPECT_TRUE(app.find("room_start")->active());
  EXPECT_FALSE(app.find("room_start")->ui->enabled) << "Start waits for a second player";

  app.tap("room_share");
  EXPECT_NE(app.device->clipboard.find("https://ludo.example/?room=" + code), std::string::npos)
      << app.device->clipboard;

  std::string lower = code;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(friend_client("lobby-friend", "Priya").join_room(lower));
  ASSERT_TRUE(run_until([&] { return text("seat_count") == "2/4"; }));
  EXPECT_EQ(text("slot_name_1"), "Priya");
  EXPECT_TRUE(app.find("room_start")->ui->enabled);

  // The back key leaves the room on the service: the creator gone, it closes.
  app.back();
  EXPECT_EQ(lb->view, Online_lobby::View::Choose);
  ASSERT_TRUE(run_until([&] { return guest->stage() == OnlineClient::Stage::Done; }));
  EXPECT_NE(guest->events().back().as<online::Closed>(), nullptr);
  // And once more: home.
  app.back();
  app.e->run_frames(2);
  EXPECT_EQ(app.e->scene_name(), "Main_menu");
}

TEST_F(OnlineLobby, ARoomCodeGivenAtStartJoinsAfterTheRegistrationAndTheStartHandsTheMatchOver) {
  // The friend's room first; then the game started with its code.
  OnlineClient& host = friend_client("lobby-host", "Priya");
  ASSERT_TRUE(host.create_room());
  ASSERT_TRUE(run_until([&] { return host.stage() == OnlineClient::Stage::Lobby; }));
  Online_session::pending_room = host.code();
  app.start();

  ASSERT_TRUE(run_until([&] { return in_lobby() && mine() && mine()->stage() == OnlineClient::Stage::Lobby; }))
      << "the room was not joined: " << text("lobby_message");
  ASSERT_TRUE(run_until([&] { return host.players().size() == 2; }));
  EXPECT_EQ(host.players()[1].name, "Hosta");
  EXPECT_TRUE(Online_session::pending_room.empty());

  ASSERT_TRUE(host.start_room());
  ASSERT_TRUE(run_until([&] { return mine()->stage() == OnlineClient::Stage::Playing; }));
  app.e->run_frames(2);
  // What the match scene takes over: our seat and everyone's names.
  EXPECT_EQ(Online_session::instance->my_seat(), 1);
  ASSERT_EQ(Online_session::instance->players()->size(), 2u);
  EXPECT_EQ((*Online_session::instance->players())[0].name, "Priya");
  if (!eng::scene_exists(Online_session::kMatchScene))
    EXPECT_EQ(text("wait_status"), Online_lobby::kStartedText);
  else
    EXPECT_EQ(app.e->scene_name(), Online_session::kMatchScene);
}

}  // namespace
