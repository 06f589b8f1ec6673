// The app against the computer, run as a player would: from the splash on a
// real store, through the menu's panel, tapping the die and the first piece
// that may move, with every roll and move the board shows written down.
#pragma once

#include <string>
#include <vector>

#include "match/board_controller.h"
#include "pieces/records.h"
#include "shell/computer_setup.h"
#include "shell_fixture.h"

struct ComputerApp : ShellApp {
  std::vector<std::string> trace;  // "r SEAT VALUE", "m SEAT PIECE FROM TO"

  // A fresh process on the folder, with a name so the menu asks nothing.
  void start_named() {
    eng::open_store(dir.string()).store->set_string("name", "Tester");
    start();
  }
  BoardController* bc() { return BoardController::instance.get(); }

  // Opens the panel, picks level (0 Easy, 1 Normal, 2 Hard) and count, plays.
  void open_panel() {
    tap("computer_btn");
    e->run_for(0.4);  // the panel grows into place
  }
  void play_vs(int level, int opponents) {
    open_panel();
    tap("level_" + std::to_string(level));
    tap("opponents_" + std::to_string(opponents - 1));
    tap("computer_play");
    e->run_frames(2);
    watch();
  }

  // A pass-and-play match of n people, started from the menu as they would.
  void play_local(int n) {
    tap("local_btn");
    tap("toggle_" + std::to_string(n));
    tap("start_btn");
    e->run_frames(2);
    watch();
  }
  // Level and count as play_vs takes them, or count 0 for three people.
  void play(int level, int opponents) { opponents > 0 ? play_vs(level, opponents) : play_local(3); }

  // Writes down what the board shows from now on.
  void watch() {
    BoardController* b = bc();
    ASSERT_NE(b, nullptr);
    auto roll = b->observer.roll;
    b->observer.roll = [this, roll](int s, int v) {
      if (roll) roll(s, v);
      trace.push_back("r " + std::to_string(s) + " " + std::to_string(v));
    };
    auto move = b->observer.move;
    b->observer.move = [this, move](int s, int p, int f, int t) {
      if (move) move(s, p, f, t);
      trace.push_back("m " + std::to_string(s) + " " + std::to_string(p) + " " + std::to_string(f) + " " +
                      std::to_string(t));
    };
  }

  void tap_piece_or_ui(eng::Object* o) {
    if (o->ui) return tap(o);
    e->tap_at(e->world_to_screen(o->position()));
    e->run_frames(2);
  }

  // One step of the person's play; false once an end panel is open.
  bool person_step() {
    BoardController* b = bc();
    if (!b || b->is_gameover_open) return false;
    if (!b->computer_turn()) {
      if (!b->is_dieRolled) {
        eng::Object* die = b->mode == 2 ? b->die_object : b->master_dice[static_cast<size_t>(b->turn)];
        tap_piece_or_ui(die);
        return true;
      }
      auto recs = b->records(b->turn);
      for (size_t i = 0; i < recs.size(); ++i)
        if (recs[i]->is_eligible) {
          tap_piece_or_ui(b->piece_at(b->turn, static_cast<int>(i)));
          return true;
        }
    }
    e->run_frames(1);
    return true;
  }
  // Plays until the end panel (or a bound); true if it opened.
  bool play_to_end(int max_steps = 400000) {
    for (int i = 0; i < max_steps; ++i)
      if (!person_step()) return true;
    return false;
  }
  // Answers the offer to continue, once it has grown into place.
  void answer(bool yes) {
    e->run_for(0.4);
    tap(yes ? "continue_yes" : "continue_no");
    e->run_frames(2);
  }
  std::string saved() { return eng::open_store(dir.string()).store->get_string(match::kSavedMatchKey); }
};
