// Drives a match headless as players would: taps the die of the seat whose
// turn it is, taps eligible pieces, and advances frames. Die values are
// forced through the engine's random source.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>

#include "match/board_controller.h"
#include "pieces/records.h"
#include "engine/engine.h"
#include "scenes/scenes.h"
#include "shell/game_manager.h"

struct MatchDriver {
  eng::Engine e{7};
  BoardController* bc = nullptr;
  std::map<int, std::deque<int>> rolls;  // per seat, the values its next rolls show
  int default_roll = 1;
  std::map<int, std::deque<int>> picks;  // per seat, which piece to tap when it must choose
  bool computer_queued = false;

  // Starts "Gameplay" with n players, or "computer" when n is 0.
  explicit MatchDriver(int n) {
    scenes::start_match(e, n, {"Ann", "Ben", "Cy", "Dee"});
    e.step(1.0 / 60);
    bc = BoardController::instance.get();
  }

  token* piece(int seat, int i) { return bc->token_Master_List[size_t(seat)][size_t(i)]->get<token>(); }
  eng::Object* piece_obj(int seat, int i) { return bc->token_Master_List[size_t(seat)][size_t(i)]; }

  // Puts a piece on path position `pos` (1..57) in the rules and on the
  // board, its record as the match leaves it after its moves.
  void place_on_path(int seat, int i, int pos) { bc->place(seat, i, pos); }

  eng::Vec2 screen_of(eng::Object* o) {
    if (o->ui) {
      eng::Rect r = e.ui_rect(o);
      return e.canvas_to_screen({r.x + r.w / 2, r.y + r.h / 2});
    }
    return e.world_to_screen(o->position());
  }
  // Behind an open end panel a person cannot reach the board; `direct` then
  // delivers the taps to the die and the pieces themselves.
  bool direct = false;
  void tap(eng::Object* o) {
    if (!direct) return e.tap_at(screen_of(o));
    for (auto& b : o->behaviours()) b->on_tap();
  }

  bool any_eligible(int seat) {
    for (auto* p : bc->token_Master_List[size_t(seat)])
      if (p->get<token>()->is_eligible) return true;
    return false;
  }
  bool computer_seat() const { return bc->mode == 2 && bc->turn == 1; }

  int next_value(int seat) {
    auto& q = rolls[seat];
    if (q.empty()) return default_roll;
    int v = q.front();
    q.pop_front();
    return v;
  }

  // One frame of play: roll when the seat may, choose when it must.
  void act() {
    if (bc->is_gameover_open && stop_at_panel) return;
    int seat = bc->turn;
    if (!bc->is_dieRolled) {
      if (computer_seat()) {
        if (!computer_queued) {
          e.random().queue({next_value(seat)});
          computer_queued = true;
        }
      } else {
        e.random().queue({next_value(seat)});
        if (bc->mode == 2 && direct)
          bc->on_dice_click();
        else
          tap(bc->mode == 2 ? bc->die_object : bc->master_dice[size_t(seat)]);
        e.step(1.0 / 60);
      }
    } else {
      computer_queued = false;
      if (!computer_seat() && any_eligible(seat)) {
        int want = -1;
        auto& q = picks[seat];
        if (!q.empty()) {
          want = q.front();
          q.pop_front();
        }
        for (int i = 0; i < 4 && want < 0; ++i)
          if (piece(seat, i)->is_eligible) want = i;
        tap(piece_obj(seat, want));
        e.step(1.0 / 60);
      }
    }
    e.step(1.0 / 60);
  }

  bool stop_at_panel = true;
  // Plays until the predicate holds (or a bound of frames passes).
  template <class F>
  bool play_until(F done, int max_frames = 400000) {
    for (int i = 0; i < max_frames; ++i) {
      if (done()) return true;
      act();
    }
    return done();
  }
  // Plays until every roll list is used up and the next roll is awaited.
  bool play_rolls() {
    return play_until([&] {
      for (auto& [s, q] : rolls)
        if (!q.empty()) return false;
      return !bc->is_dieRolled && bc->turn_int.size() > 0 && !e.tween_count(bc->token_to_move ? bc->token_to_move : bc->object());
    });
  }

  // The rolls that take one piece from its yard to the finish while every
  // turn passes after each five.
  static std::deque<int> finish_piece() {
    std::deque<int> d{6};
    for (int i = 0; i < 11; ++i) d.push_back(5);
    d.push_back(1);
    return d;
  }
};
