// Pictures of the online lobby against a real ludo-server on loopback (the
// one built beside this tool): the lobby, a code nobody has, a private room
// with a friend in it, a quick match filling up, and the leaderboard's
// Online list. Reached by taps from the menu, as a player would.
//
//   SDL_VIDEODRIVER=offscreen build/bench_lobby_shots OUT_DIR
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "../tests/online_server.h"
#include "engine/engine.h"
#include "net/curl/curl_http.h"
#include "online/online_board.h"
#include "online/online_client.h"
#include "online/online_session.h"
#include "platform/sdl/window_app.h"
#include "scenes/scenes.h"
#include "shell/online_lobby.h"

namespace {

// Runs the game engine and a second, bare client in one loop, and saves a picture whenever the
// awaited state is reached. The steps form one session: each tap relies on the scene and the room
// stage left by the step before. Waiting goes through pump, which drives both sides, while run_for
// only lets the game's own time pass before a shot. A timed-out wait or a failed save is counted
// and the run goes on, so the exit code reports it at the end.
constexpr double kDt = 1.0 / 60;

}  // namespace

int main(int argc, char** argv) {
  std::string out = argc > 1 ? argv[1] : ".";
  const std::string bin = server_binary();
  if (bin.empty()) {
    std::fprintf(stderr, "no ludo-server beside this program: build it first\n");
    return 1;
  }
  RealServer server(bin, "online_rate_per_address = 0\nonline_rate_per_device = 0\nrate_per_device = 0\n");
  if (server.base().empty()) {
    std::fprintf(stderr, "ludo-server did not start\n");
    return 1;
  }
  sdl::OffscreenCapture cap([](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); });
  int failures = 0;
  auto shot = [&](const eng::Engine& e, const std::string& name) {
    std::string err;
    std::string path = out + "/" + name + ".png";
    if (!cap.save(e, path, &err)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), err.c_str());
      ++failures;
    } else {
      std::printf("%s\n", path.c_str());
    }
  };

  eng::Engine e{5};
  e.set_http(std::make_unique<eng::CurlHttp>(2, 8));
  // The server address and the player's name are set before the splash scene loads, so the scenes
  // start with them in place.
  e.settings().set_server_base(server.base());
  e.store().set_string("name", "Tester");
  // Declared before friend_client, which is built on it, so it is destroyed after that client.
  eng::CurlHttp side(2, 8);  // the friends' devices
  std::unique_ptr<online::OnlineClient> friend_client;
  // Frames at the real pace of the network, until `done` or ten seconds.
  auto pump = [&](auto done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) {
      e.step(kDt);
      // The engine does not own this HTTP object, so its requests have to be polled here beside
      // the frames.
      side.poll();
      if (friend_client) friend_client->tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Asked once more, so a condition met by the very last pass does not count as a failure.
    if (!done()) {
      std::fprintf(stderr, "gave up waiting at scene %s\n", e.scene_name().c_str());
      ++failures;
    }
  };
  auto tap = [&](const std::string& name) {
    // A missing object is skipped without a message; it shows up later, when the wait for the
    // tap's effect gives up.
    if (eng::Object* o = e.find(name)) {
      eng::Rect r = e.ui_rect(o);
      e.tap_at(e.canvas_to_screen({r.x + r.w / 2, r.y + r.h / 2}));
    }
    e.run_frames(2);
  };
  // Looks the client up on each call and gives null while there is no session, so the first wait
  // after a tap must test it.
  auto mine = [] { return Online_session::instance ? Online_session::instance->client() : nullptr; };
  // Registers a second player over plain HTTP, waits for the token and then joins the room with a
  // client of its own, which pump ticks from then on.
  auto join_as = [&](const std::string& unique, const std::string& name, const std::string& code) {
    std::string token;
    bool done = false;
    side.post(server.base() + "/register", nlohmann::json{{"unique", unique}, {"name", name}}.dump(),
              "application/json", [&](const eng::HttpResponse& r) {
                auto j = nlohmann::json::parse(r.body, nullptr, false);
                // Parsing without exceptions turns a bad body into a non-object, and a missing
                // token reads as null. Both leave the token empty.
                if (j.is_object() && j["token"].is_string()) token = j["token"];
                done = true;
              });
    pump([&] { return done; });
    online::Identity id;
    // These callbacks outlive join_as, so they hold copies of the strings.
    id.unique = [unique] { return unique; };
    id.name = [name] { return name; };
    id.token = [token] { return token; };
    online::ClientOptions o;
    o.base = server.base() + "/online";
    friend_client = std::make_unique<online::OnlineClient>(side, id, o);
    friend_client->join_room(code);
  };

  scenes::register_all();
  e.load_scene_now("splash");
  e.run_for(3.1);
  tap("online_btn");
  // The scene's name alone is not enough: the lobby object must exist too.
  pump([&] { return e.scene_name() == Online_lobby::kScene && Online_lobby::instance; });
  e.run_for(0.4);
  shot(e, "online_lobby");

  tap("room_code_input");
  eng::InputEvent typed;
  typed.type = eng::InputEvent::Text;
  typed.text = "qwe7rt";
  // The text event carries no target; it relies on the tap above having put the focus in the code
  // field.
  e.feed(typed);
  e.run_frames(2);
  tap("join_room");
  pump([&] { return !e.find("lobby_message")->ui->text.empty(); });
  e.focus_input(nullptr);
  e.run_for(0.2);
  shot(e, "online_lobby_wrong_code");

  tap("create_room");
  pump([&] { return mine() && mine()->stage() == online::OnlineClient::Stage::Lobby; });
  // The code is read only after the Lobby stage is reached, when the room exists for the friend to
  // join.
  join_as("shot-friend", "Priya", mine()->code());
  pump([&] { return mine()->players().size() == 2; });
  e.run_for(0.3);
  shot(e, "online_room_waiting");

  tap("lobby_leave");
  // Without this wait the old room's Lobby stage would satisfy the next wait at once, and the
  // picture could show the room just left.
  pump([&] { return mine()->stage() == online::OnlineClient::Stage::Idle; });
  tap("quick_4");
  pump([&] { return mine()->stage() == online::OnlineClient::Stage::Lobby; });
  e.run_for(0.3);
  shot(e, "online_quick_waiting");
  tap("lobby_leave");
  pump([&] { return mine()->stage() == online::OnlineClient::Stage::Idle; });

  // The leaderboard's Online list, as an answer would leave it.
  online::OnlineBoard& b = online::online_board();
  b.top = {{"Priya", "1248", "5", "7", ""}, {"Maximiliana Alexandra", "1231", "4", "6", ""},
           {"Дмитрий", "1209", "3", "6", ""}, {"王小明", "1187", "2", "6", ""}, {"Tester", "1170", "1", "5", ""}};
  b.mine = online::BoardRow{"Tester", "1170", "1", "5", "5"};
  e.load_scene_now("leaderboard");
  e.run_frames(2);
  tap("vs_online");
  e.run_for(0.3);
  shot(e, "leaderboard_online");
  return failures ? 1 : 0;
}
