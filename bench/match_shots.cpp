// Pictures of both match screens at the moments worth looking at: the start,
// a roll in progress, a stacked square, a finished seat and the end panel.
// Plays as players do (taps on the die and the pieces) with forced dice.
//
//   SDL_VIDEODRIVER=offscreen build/bench_match_shots OUT_DIR
#include <cstdio>
#include <deque>
#include <map>
#include <string>

#include "match/board_controller.h"
#include "engine/engine.h"
#include "platform/sdl/window_app.h"
#include "scenes/scenes.h"
#include "shot_player.h"

namespace {

constexpr double kDt = 1.0 / 60;

struct Player : ShotPlayer {
  explicit Player(int n) : ShotPlayer(3, n, {"Ann", "Ben", "Cyrus", "Dee"}) {}
};

}  // namespace

int main(int argc, char** argv) {
  std::string out = argc > 1 ? argv[1] : ".";
  sdl::OffscreenCapture cap([](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); });
  int failures = 0;
  auto shot = [&](Player& p, const std::string& name) {
    std::string err;
    std::string path = out + "/" + name + ".png";
    if (!cap.save(p.e, path, &err)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), err.c_str());
      ++failures;
    } else {
      std::printf("%s\n", path.c_str());
    }
  };
  {
    Player p(4);
    p.e.run_for(0.5);
    shot(p, "local_start");
    p.e.random().queue({6});
    p.tap(p.bc->master_dice[0]);
    p.e.run_for(0.25);
    shot(p, "local_rolling");
    p.e.run_for(1.2);
    // Yellow: a second piece out onto its start square, beside the first.
    p.rolls[0] = {6};
    p.picks[0] = {1};
    p.settle();
    shot(p, "local_stacked");
  }
  {
    Player p(4);
    for (int s = 0; s < 3; ++s) {
      for (int w = 0; w < 44 * s; ++w) p.rolls[s].push_back(4);
      for (int k = 0; k < 4; ++k)
        for (int v : ShotPlayer::finish_piece()) p.rolls[s].push_back(v);
    }
    p.until([&] { return p.bc->master_is_won[0]; });
    p.e.run_for(2.5);
    shot(p, "local_finished_seat");
    p.until([&] { return p.bc->is_gameover_open; });
    p.e.run_for(0.5);
    shot(p, "local_end_panel");
  }
  {
    Player p(0);
    p.e.run_for(0.5);
    shot(p, "computer_start");
    p.e.random().queue({3});
    p.tap(p.bc->die_object);
    p.e.run_for(0.25);
    shot(p, "computer_rolling");
    p.e.run_for(2);
    for (int k = 0; k < 4; ++k)
      for (int v : ShotPlayer::finish_piece()) p.rolls[0].push_back(v);
    p.until([&] { return p.bc->is_gameover_open; });
    p.e.run_for(0.5);
    shot(p, "computer_end_panel");
  }
  return failures ? 1 : 0;
}
