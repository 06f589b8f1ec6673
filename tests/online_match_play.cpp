// Whole online matches as people play them: two or three game instances,
// each in its own process (the game's singletons are per process), headless
// and driven by taps and frames, against the real ludo-server on loopback.
// Each instance registers, finds its match in the lobby by taps, plays it on the
// match scene, and writes down what it ended with; every instance's final
// state must be the service's `over.state`.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "match/board_controller.h"
#include "match/online_board.h"
#include "online/online_session.h"
#include "online_fixture.h"
#include "online_server.h"
#include "pieces/records.h"
#include "rules/text.h"
#include "scenes/common.h"
#include "scenes/scenes.h"
#include "shell/game_manager.h"
#include "shell/online_rejoin.h"
#include "shell/toast.h"
#include "store/sqlite/sqlite_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Short clocks so a seat left alone is played for within a second or two;
// no rate limits, since every instance shares one address.
constexpr const char* kConfig =
    "online_rate_per_address = 0\nonline_rate_per_device = 0\nrate_per_address = 0\nrate_per_device = 0\n"
    "online_turn_ms = 1500\nonline_computer_ms = 50\nonline_fill_ms = 60000\n";

struct Person {
  std::string unique, name;
  enum class Find { Quick2, Create, Join } find = Find::Quick2;
  int room_of = 3;       // Create: starts once this many have joined
  int idle_rolls = 0;    // its first turns pass untouched: the clock rolls for it
  int leave_after = -1;  // leaves from the pause panel after this many of its rolls
  int die_after = -1;    // the app is killed after this many of its rolls
  bool rejoin = false;   // a new start of a killed app: from the menu, not the lobby
  bool on_disk = false;  // its store in a folder of its own, as on a phone
};

using Result = std::map<std::string, std::string>;

// Frames with a little real time between them, so the network moves too.
template <class F>
bool frames_until(eng::Engine& e, F done, double limit_s) {
  const auto end = Clock::now() + std::chrono::duration<double>(limit_s);
  while (!done()) {
    if (Clock::now() > end) return false;
    e.step(1.0 / 60);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return true;
}

eng::Vec2 screen_of(const eng::Engine& e, eng::Object* o) {
  if (o->ui) {
    eng::Rect r = e.ui_rect(o);
    return e.canvas_to_screen({r.x + r.w / 2, r.y + r.h / 2});
  }
  return e.world_to_screen(o->position());
}

// One game instance, in a child process: returns what it saw.
Result play(const std::string& base, const fs::path& dir, const Person& p) {
  Result out;
  eng::Engine e{static_cast<uint64_t>(std::hash<std::string>{}(p.unique))};
  use_curl(e, 2, 40);
  point_settings_at(e, base);
  if (p.on_disk) {
    fs::create_directories(dir / ("store_" + p.unique));
    e.set_store(eng::open_store((dir / ("store_" + p.unique)).string()).store);
  }
  if (p.rejoin && !frames_until(
                      e, [&] { return fs::exists(dir / ("killed_" + p.unique)); }, 60))
    return {{"error", "never killed"}};
  scenes::register_all();
  scenes::ensure_process_objects(e);
  Game_Manager::unique_no = p.unique;
  Game_Manager::my_name = p.name;
  // Registered as the game registers: the token kept in the store.
  // A new start of the same app keeps the token it was given.
  bool registered = e.store().get_string("server_token_id") == p.unique;
  if (!registered)
    e.http().post(base + "/register", nlohmann::json{{"unique", p.unique}, {"name", p.name}}.dump(), "application/json",
                  [&](const eng::HttpResponse& r) {
                    auto j = nlohmann::json::parse(r.body, nullptr, false);
                    if (j.is_object() && j.contains("token") && j["token"].is_string()) {
                      e.store().set_string("server_token_id", p.unique);
                      e.store().set_string("server_token", j["token"].get<std::string>());
                      registered = true;
                    }
                  });
  if (!frames_until(
          e, [&] { return registered; }, 10))
    return {{"error", "not registered"}};
  if (p.rejoin) {
    // The menu asks the service and offers the match.
    e.store().set_string("name", p.name);
    e.load_scene_now("Main_menu");
    e.step(1.0 / 60);
    if (!frames_until(
            e, [&] { return Online_rejoin::instance.get() && Online_rejoin::instance->is_open; }, 20))
      return {{"error", "no offer to rejoin"}};
    e.run_for(0.4);
    e.tap_at(screen_of(e, e.find("rejoin_yes")));
    e.run_frames(3);
  } else {
    // Through the lobby, by taps: it hands the match to the match scene itself.
    e.load_scene_now("online_lobby");
    e.step(1.0 / 60);
    if (!Online_session::instance.get() || !Online_session::instance->client()) return {{"error", "no client"}};
    online::OnlineClient& c = *Online_session::instance->client();
    auto press = [&](const char* name) {
      eng::Object* o = e.find(name);
      if (!o) return false;
      e.tap_at(screen_of(e, o));
      e.run_frames(2);
      return true;
    };
    const fs::path code_file = dir / "room_code";
    switch (p.find) {
      case Person::Find::Quick2:
        press("quick_2");
        break;
      case Person::Find::Create: {
        press("create_room");
        eng::Object* shown = e.find("room_code");
        if (!shown || !frames_until(
                          e, [&] { return !shown->ui->text.empty(); }, 10))
          return {{"error", "no room"}};
        // The code as the waiting room shows it.
        std::ofstream(dir / "room_code.tmp") << shown->ui->text;
        fs::rename(dir / "room_code.tmp", code_file);
        if (!frames_until(
                e, [&] { return c.players().size() >= static_cast<size_t>(p.room_of); }, 30))
          return {{"error", "room not filled"}};
        press("room_start");
        break;
      }
      case Person::Find::Join: {
        if (!frames_until(
                e, [&] { return fs::exists(code_file); }, 30))
          return {{"error", "no code"}};
        std::string code;
        std::ifstream in(code_file);
        std::getline(in, code);
        // Typed as a person might: in lower case.
        for (char& ch : code) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        press("room_code_input");
        e.feed({eng::InputEvent::Text, 0, {}, code, 0});
        e.run_frames(2);
        press("join_room");
        break;
      }
    }
    if (!frames_until(
            e, [&] { return c.stage() == online::OnlineClient::Stage::Playing; }, 60))
      return {{"error", "never started; the lobby says: " +
                            (e.find("lobby_message") ? e.find("lobby_message")->ui->text : std::string("?"))}};
  }
  online::OnlineClient& c = *Online_session::instance->client();
  if (!frames_until(
          e, [&] { return e.scene_name() == Online_session::kMatchScene; }, 10))
    return {{"error", "the lobby did not hand the match over"}};
  e.step(1.0 / 60);
  std::ofstream(dir / ("playing_" + p.unique)) << "1";
  BoardController* bc = BoardController::instance.get();
  online_board* ob = online_board::instance.get();
  if (!bc || !ob || ob->match_id().empty()) return {{"error", "no online board"}};
  const int me = ob->my_seat();
  int frame = 0;
  bool lost_seen = false, back_seen = false;
  auto my_rolls = [&] {
    int n = 0;
    for (const online::Event& ev : c.events())
      if (const auto* r = ev.as<online::Rolled>(); r && r->seat == me) ++n;
    return n;
  };
  std::string toast;
  auto tap = [&](eng::Object* o) { e.tap_at(screen_of(e, o)); };
  const bool finished = frames_until(
      e,
      [&] {
        ++frame;
        if (e.scene_name() != Online_session::kMatchScene) return true;  // left
        if (bc->is_disconect_panel_open) lost_seen = true;
        if (lost_seen && !bc->is_disconect_panel_open) back_seen = true;
        if (std::string t = Toast::showing(e); !t.empty()) toast = t;
        if (ob->over() && bc->settled()) return true;
        if (bc->is_left_panel_open && ob->over()) return true;
        const bool mine = bc->turn == me && bc->settled();
        if (p.die_after >= 0 && my_rolls() >= p.die_after) {
          // Killed: nothing more is said, to the service or anyone.
          std::ofstream(dir / ("killed_" + p.unique)) << "1";
          std::_Exit(0);
        }
        if (p.leave_after >= 0 && my_rolls() >= p.leave_after && !bc->is_paused) {
          e.feed({eng::InputEvent::Back, 0, {}, {}, 0});
          return false;
        }
        if (bc->is_paused) {
          if (frame % 20 == 0) tap(e.find(ob->is_confirm_open ? "confirm_leave" : "home_btn"));
          return false;
        }
        if (!mine || frame % 9 != 0) return false;
        if (!bc->is_dieRolled) {
          if (my_rolls() < p.idle_rolls) return false;
          tap(bc->master_dice[static_cast<size_t>(me)]);
          return false;
        }
        const auto recs = bc->records(me);
        for (size_t i = 0; i < recs.size(); ++i)
          if (recs[i]->is_eligible) {
            tap(bc->piece_at(me, static_cast<int>(i)));
            break;
          }
        return false;
      },
      150);
  out["finished"] = finished ? "1" : "0";
  out["scene"] = e.scene_name();
  if (e.scene_name() != Online_session::kMatchScene) {
    // Left: the service was told; nothing more to read from the board.
    out["left"] = "1";
    return out;
  }
  // The end panel's lines come once the board has caught up, the dice line
  // once its check is done (a rejoined app first reads the match's log).
  e.run_for(0.5);
  frames_until(
      e, [&] { return !ob->is_end_open || !ob->end_dice || ob->end_dice->ui->text != "Checking the dice..."; }, 10);
  out["seat"] = std::to_string(me);
  out["state"] = rules::to_text(bc->state());
  out["over_state"] = ob->over_state();
  out["reason"] = ob->over_reason();
  out["out_of_step"] = std::to_string(ob->out_of_step());
  out["end_open"] = ob->is_end_open ? "1" : "0";
  out["left_panel"] = bc->is_left_panel_open ? "1" : "0";
  out["left_text"] = ob->left_text ? ob->left_text->ui->text : "";
  out["dice"] = ob->end_dice ? ob->end_dice->ui->text : "";
  out["lost_seen"] = lost_seen ? "1" : "0";
  out["back_seen"] = back_seen ? "1" : "0";
  out["toast"] = toast;
  int clock_rolls = 0;
  for (const online::Event& ev : c.events())
    if (const auto* r = ev.as<online::Rolled>(); r && r->seat == me && r->by == "clock") ++clock_rolls;
  out["clock_rolls"] = std::to_string(clock_rolls);
  return out;
}

class OnlineMatchPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = server_binary();
    if (bin_.empty()) GTEST_SKIP() << "ludo-server is not built yet";
    server = std::make_unique<RealServer>(bin_, kConfig);
    ASSERT_FALSE(server->base().empty()) << "the server did not start";
    char tmpl[] = "ludo-play-XXXXXX";
    std::string t = (fs::temp_directory_path() / tmpl).string();
    ASSERT_TRUE(mkdtemp(t.data()));
    dir_ = t;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Each person in a child process; `meanwhile` runs in this one until all are done.
  std::vector<Result> run(const std::vector<Person>& people, const std::function<void()>& meanwhile = {}) {
    std::vector<pid_t> pids;
    for (const Person& p : people) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        Result r = play(server->base(), dir_, p);
        std::ofstream f(dir_ / ("result_" + std::to_string(&p - people.data())));
        for (const auto& [k, v] : r) f << k << '\t' << nlohmann::json(v).dump() << '\n';
        f.close();
        std::_Exit(0);
      }
      pids.push_back(pid);
    }
    if (meanwhile) meanwhile();
    std::vector<Result> results;
    for (size_t i = 0; i < pids.size(); ++i) {
      int st = 0;
      ::waitpid(pids[i], &st, 0);
      EXPECT_TRUE(WIFEXITED(st)) << people[i].unique << " died";
      Result r;
      std::ifstream f(dir_ / ("result_" + std::to_string(i)));
      std::string line;
      while (std::getline(f, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
          r[line.substr(0, tab)] = nlohmann::json::parse(line.substr(tab + 1)).get<std::string>();
      }
      EXPECT_EQ(r.count("error"), 0u) << people[i].unique << ": " << r["error"];
      results.push_back(r);
    }
    return results;
  }
  bool all_playing(const std::vector<Person>& people, double limit_s) {
    const auto end = Clock::now() + std::chrono::duration<double>(limit_s);
    for (const Person& p : people)
      while (!fs::exists(dir_ / ("playing_" + p.unique)))
        if (Clock::now() > end)
          return false;
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  }
  // A finished match: every instance ended where the service did.
  static void expect_played_out(const Result& r) {
    EXPECT_EQ(r.at("finished"), "1");
    EXPECT_EQ(r.at("out_of_step"), "0");
    EXPECT_FALSE(r.at("over_state").empty());
    EXPECT_EQ(r.at("state"), r.at("over_state"));
  }

  std::string bin_;
  std::unique_ptr<RealServer> server;
  fs::path dir_;
};

TEST_F(OnlineMatchPlay, QuickMatchOfTwoWithASeatWhoseClockRunsOut) {
  Person a{"play-quick-a", "Ann"}, b{"play-quick-b", "Bert"};
  b.idle_rolls = 1;
  const std::vector<Result> r = run({a, b});
  ASSERT_EQ(r.size(), 2u);
  for (const Result& x : r) {
    expect_played_out(x);
    EXPECT_EQ(x.at("reason"), "finished");
    EXPECT_EQ(x.at("end_open"), "1");
    EXPECT_EQ(x.at("dice"), "Dice verified");
  }
  EXPECT_GE(std::stoi(r[1].at("clock_rolls")), 1) << "Bert's first roll was the clock's";
  EXPECT_EQ(r[0].at("clock_rolls"), "0") << "every roll of Ann's was her tap";
  EXPECT_NE(r[0].at("seat"), r[1].at("seat"));
}

TEST_F(OnlineMatchPlay, PrivateRoomOfThreeJoinedByCodeWhereOneLeaves) {
  Person a{"play-room-a", "Ada", Person::Find::Create}, b{"play-room-b", "Bo", Person::Find::Join},
      c{"play-room-c", "Cleo", Person::Find::Join};
  c.leave_after = 2;
  const std::vector<Result> r = run({a, b, c});
  ASSERT_EQ(r.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    expect_played_out(r[i]);
    EXPECT_EQ(r[i].at("toast"), "Cleo left: the computer plays their seat");
    EXPECT_EQ(r[i].at("left_panel"), "0");
  }
  EXPECT_EQ(r[2].at("left"), "1");
  EXPECT_EQ(r[2].at("scene"), "Main_menu");
}

TEST_F(OnlineMatchPlay, OpponentWhoLeavesATwoSeatMatchLeavesAWinner) {
  Person a{"play-left-a", "Ann"}, b{"play-left-b", "Bert"};
  b.leave_after = 2;
  const std::vector<Result> r = run({a, b});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].at("left"), "1");
  EXPECT_EQ(r[0].at("left_panel"), "1");
  EXPECT_EQ(r[0].at("left_text"), "Bert left the match.\nYou win!");
  EXPECT_EQ(r[0].at("reason"), "left");
  EXPECT_EQ(r[0].at("state"), r[0].at("over_state"));
}

TEST_F(OnlineMatchPlay, ServerKilledAndRestartedMidMatch) {
  Person a{"play-kill-a", "Ann"}, b{"play-kill-b", "Bert"};
  const std::vector<Result> r = run({a, b}, [&] {
    ASSERT_TRUE(all_playing({a, b}, 60));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    server->kill9();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(server->restart());
  });
  ASSERT_EQ(r.size(), 2u);
  for (const Result& x : r) {
    expect_played_out(x);
    EXPECT_EQ(x.at("lost_seen"), "1") << "the reconnect panel never opened";
    EXPECT_EQ(x.at("back_seen"), "1") << "the reconnect panel never closed";
  }
}

TEST_F(OnlineMatchPlay, AKilledAppOffersToRejoinItsMatchAndPlaysItOut) {
  Person a{"play-rejoin-a", "Ann"}, b{"play-rejoin-b", "Bert"};
  b.on_disk = true;
  b.die_after = 2;
  Person again = b;
  again.die_after = -1;
  again.rejoin = true;
  const std::vector<Result> r = run({a, b, again});
  ASSERT_EQ(r.size(), 3u);
  expect_played_out(r[0]);
  expect_played_out(r[2]);
  EXPECT_EQ(r[2].at("seat"), std::to_string(1 - std::stoi(r[0].at("seat"))));
  // The rejoined app saw only the end; it reads the whole log to check the dice.
  EXPECT_EQ(r[2].at("dice"), "Dice verified");
}

}  // namespace
