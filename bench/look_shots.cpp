// The pictures a finished phone game is judged by: both matches at the
// start, just after a capture, zoomed in fully, with long names, and at the
// end; the local setup with three players chosen; the level panel, a match
// against three computers and the offer to continue it; an online match with a
// seat's clock running, its reconnect panel and its end, and a two-seat end.
// Played through taps
// with forced dice, and a pinch for the zoom.
//
//   SDL_VIDEODRIVER=offscreen build/bench_look_shots OUT_DIR
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <deque>
#include <map>
#include <string>

#include "match/board_controller.h"
#include "engine/engine.h"
#include "platform/sdl/window_app.h"
#include "scenes/scenes.h"
#include "pieces/records.h"
#include "shell/game_manager.h"
#include "store/sqlite/sqlite_store.h"
#include "shot_player.h"
#include "match/online_board.h"
#include "sim/online_stand_in.h"

namespace {

constexpr double kDt = 1.0 / 60;

struct Player : ShotPlayer {
  Player(int n, const std::array<std::string, 4>& names) : ShotPlayer(5, n, names) {}
  bool capturing() const { return bc->kill_counter < static_cast<int>(bc->to_kill.size()); }
  // Two fingers spread apart over the board until the closest zoom.
  void pinch_in() {
    eng::Vec2 c{270, 480};
    e.feed({eng::InputEvent::Down, 0, {c.x - 20, c.y}, {}, 0});
    e.feed({eng::InputEvent::Down, 1, {c.x + 20, c.y}, {}, 0});
    e.step(kDt);
    for (int k = 1; k <= 12; ++k) {
      float d = 20 + 30.0f * static_cast<float>(k);
      e.feed({eng::InputEvent::Move, 0, {c.x - d, c.y}, {}, 0});
      e.feed({eng::InputEvent::Move, 1, {c.x + d, c.y}, {}, 0});
      e.step(kDt);
    }
    e.feed({eng::InputEvent::Up, 0, {c.x - 380, c.y}, {}, 0});
    e.feed({eng::InputEvent::Up, 1, {c.x + 380, c.y}, {}, 0});
    e.step(kDt);
    // And a drag towards the lower left.
    e.feed({eng::InputEvent::Down, 0, {200, 600}, {}, 0});
    e.step(kDt);
    for (int k = 1; k <= 6; ++k) {
      e.feed({eng::InputEvent::Move, 0, {200.0f + 15 * k, 600.0f - 20 * k}, {}, 0});
      e.step(kDt);
    }
    e.feed({eng::InputEvent::Up, 0, {290, 480}, {}, 0});
    e.run_for(0.3);
  }
};

// An online match against the stand-in service, which plays the other seats
// as the real one would; with four seats, one is away and one the
// computer's, and the clock and the reconnect panel are shot on the way.
template <class Shot>
void online_shots(int seats, Shot& shot) {
  eng::Engine e{5};
  scenes::register_all();
  e.load_scene_now("splash");
  e.step(kDt);
  sim::StandInService svc(seats);
  match::OnlineStart st;
  st.match = "m0123456789abcdef";
  if (seats == 4) {
    svc.st.seats[3].computer = true;
    st.seats = {{"Ann", false}, {"Bartholomew", false}, {"Chen", false}, {"Computer", true}};
  } else {
    st.seats = {{"Ann", false}, {"Bartholomew", false}};
  }
  st.state = svc.st;
  st.seq = 1;
  Game_Manager::online_start = st;
  Game_Manager::online_link = &svc;
  e.load_scene_now("online_match");
  e.step(kDt);
  online_board* ob = online_board::instance.get();
  BoardController* bc = BoardController::instance.get();
  size_t fed = 0;
  auto serve = [&] {
    svc.answer();
    svc.others();
    for (; fed < svc.log.size(); ++fed) ob->feed(svc.log[fed]);
  };
  auto mine = [&] {
    if (bc->turn != 0 || !bc->settled()) return;
    if (!bc->is_dieRolled) {
      e.tap_at(e.world_to_screen(bc->master_dice[0]->position()));
      return;
    }
    auto recs = bc->records(0);
    for (size_t k = 0; k < recs.size(); ++k)
      if (recs[k]->is_eligible) {
        e.tap_at(e.world_to_screen(bc->piece_at(0, static_cast<int>(k))->position()));
        return;
      }
  };
  if (seats == 4) {
    for (int i = 0; i < 2400; ++i) {
      if (i % 8 == 0) serve();
      if (i % 7 == 0) mine();
      e.step(kDt);
    }
    match::FeedEvent away;
    away.type = "away";
    away.seat = 2;
    svc.push(away);
    // Wait for our turn, then let a third of its clock run.
    for (int i = 0; i < 6000 && !(bc->turn == 0 && bc->settled() && !bc->is_dieRolled); ++i) {
      if (i % 8 == 0) serve();
      e.step(kDt);
    }
    ob->set_clock(0, 20, 20);
    e.run_for(7);
    shot(e, "online_clock");
    ob->connection_lost();
    e.run_for(0.6);
    shot(e, "online_reconnect");
    ob->connection_back();
    e.run_for(0.6);
  }
  for (int i = 0; i < 400000 && !ob->over(); ++i) {
    if (i % 8 == 0) serve();
    if (i % 7 == 0) mine();
    e.step(kDt);
  }
  // As the client would once the service answered and the dice were checked.
  const bool won = !ob->order().empty() && ob->order()[0] == 0;
  ob->set_rating(1200, won ? 1216 : 1184);
  ob->set_dice_check(online_board::Dice::Verified);
  e.run_for(1.2);
  shot(e, seats == 4 ? "online_end" : "online_end_2");
  Game_Manager::online_link = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = argc > 1 ? argv[1] : ".";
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
  const std::array<std::string, 4> plain = {"Ann", "Ben", "Cyrus", "Dee"};
  const std::array<std::string, 4> long_names = {"Maximiliana Alexandra", "Дмитрий Константинов", "محمد عبد الرحمن",
                                                 "王小明"};
  {
    Player p(4, plain);
    p.e.run_for(0.6);
    shot(p.e, "local_start");
    // Yellow out and on; green out; yellow lands on green on square 15.
    p.rolls[0] = {6, 5, 6, 3, 2};
    p.picks[0] = {0, 0};
    p.rolls[1] = {6, 1};
    p.rolls[2] = {2};
    p.rolls[3] = {2};
    p.until([&] { return p.capturing(); });
    for (int i = 0; i < 5; ++i) p.e.step(kDt);
    shot(p.e, "local_capture");
    p.e.run_for(1.5);
    p.pinch_in();
    shot(p.e, "local_zoomed");
  }
  {
    Player p(4, long_names);
    p.e.run_for(0.6);
    shot(p.e, "local_long_names");
    // Other windows: a small phone, a wide desktop window (letterboxed) and
    // a tall phone (the frame around the board grows).
    p.e.set_window_size(360, 640);
    shot(p.e, "local_long_names_360x640");
    p.e.set_window_size(1280, 720);
    shot(p.e, "local_long_names_1280x720");
    p.e.set_window_size(390, 844);
    shot(p.e, "local_long_names_390x844");
  }
  {
    Player p(3, plain);
    for (int s = 0; s < 2; ++s) {
      for (int w = 0; w < 44 * s; ++w) p.rolls[s].push_back(4);
      for (int k = 0; k < 4; ++k)
        for (int v : ShotPlayer::finish_piece()) p.rolls[s].push_back(v);
    }
    p.until([&] { return p.bc->is_gameover_open; });
    p.e.run_for(0.7);
    shot(p.e, "local_end");
  }
  {
    Game_Manager::my_name = "";
    Player p(0, plain);
    p.e.run_for(0.6);
    shot(p.e, "computer_start");
    // Yellow walks up to square 26; red comes out and steps to 28; yellow lands on it.
    p.rolls[0] = {6, 5, 5, 5, 5, 5, 2};
    p.rolls[1] = {1, 1, 1, 1, 6, 1};
    p.until([&] { return p.capturing(); });
    for (int i = 0; i < 5; ++i) p.e.step(kDt);
    shot(p.e, "computer_capture");
    p.e.run_for(1.5);
    p.pinch_in();
    shot(p.e, "computer_zoomed");
  }
  {
    Player p(0, plain);
    // The name from the name entry, as the menu leaves it.
    Game_Manager::my_name = "Alexandros Papadopoulos";
    p.e.load_scene_now("computer");
    p.e.step(kDt);
    p.bc = BoardController::instance.get();
    p.e.run_for(0.6);
    shot(p.e, "computer_long_name");
    for (int k = 0; k < 4; ++k)
      for (int v : ShotPlayer::finish_piece()) p.rolls[0].push_back(v);
    p.until([&] { return p.bc->is_gameover_open; });
    p.e.run_for(0.7);
    shot(p.e, "computer_end");
    Game_Manager::my_name = "";
  }
  {
    eng::Engine e{5};
    scenes::register_all();
    e.load_scene_now("local_setting");
    e.step(kDt);
    eng::Object* t3 = e.find("toggle_3");
    if (t3) {
      eng::Rect r = e.ui_rect(t3);
      e.tap_at(e.canvas_to_screen({r.x + r.w / 2, r.y + r.h / 2}));
    }
    e.run_for(0.6);
    shot(e, "local_setup_3");
  }
  {
    // Against three computers: the level panel with Hard and three chosen,
    // the four-colour match well under way, and the offer to continue it.
    eng::Engine e{5};
    // A store on disk, as on a phone: only such a store keeps a match to continue.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ludo-look-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    e.set_store(eng::open_store(dir.string()).store);
    e.store().set_string("name", "Tester");  // read by the splash
    scenes::register_all();
    auto tap = [&e](const std::string& name) {
      if (eng::Object* o = e.find(name)) {
        eng::Rect r = e.ui_rect(o);
        e.tap_at(e.canvas_to_screen({r.x + r.w / 2, r.y + r.h / 2}));
      }
      e.run_frames(2);
    };
    e.load_scene_now("splash");
    e.run_for(3.1);
    tap("computer_btn");
    e.run_for(0.4);
    tap("level_2");
    tap("opponents_2");
    e.run_for(0.3);
    shot(e, "computer_panel");
    tap("computer_play");
    e.run_frames(2);
    // The person taps the die and the first piece that may move.
    for (int i = 0; i < 6000; ++i) {
      BoardController* bc = BoardController::instance.get();
      if (!bc || bc->is_gameover_open) break;
      if (!bc->computer_turn() && !bc->is_dieRolled) {
        eng::Object* d = bc->master_dice[static_cast<size_t>(bc->turn)];
        e.tap_at(e.world_to_screen(d->position()));
      } else if (!bc->computer_turn()) {
        auto recs = bc->records(bc->turn);
        for (size_t k = 0; k < recs.size(); ++k)
          if (recs[k]->is_eligible) {
            e.tap_at(e.world_to_screen(bc->piece_at(bc->turn, static_cast<int>(k))->position()));
            break;
          }
      }
      e.run_frames(2);
    }
    shot(e, "computers_4_midmatch");
    e.load_scene_now("Main_menu");  // as a new start after the app died
    e.run_for(0.5);
    shot(e, "continue_offer");
    Game_Manager::my_name = "";
    e.set_store(std::make_unique<eng::MemoryStore>());
    std::filesystem::remove_all(dir);
  }
  // Online, four seats: ours the first; one away, one the computer's; and
  // two seats, whose end has two places.
  online_shots(4, shot);
  online_shots(2, shot);
  return failures ? 1 : 0;
}
