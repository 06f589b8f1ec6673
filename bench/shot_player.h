// Plays a match for the picture tools as players do: taps on the die and
// the pieces, with the dice forced per seat and chosen pieces where a seat
// has a choice.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "match/board_controller.h"
#include "pieces/records.h"
#include "engine/engine.h"
#include "scenes/scenes.h"

struct ShotPlayer {
  static constexpr double kDt = 1.0 / 60;

  // The rolls that take one piece from its yard to the finish while every
  // turn passes after each five.
  static std::deque<int> finish_piece() {
    std::deque<int> d{6};
    for (int i = 0; i < 11; ++i) d.push_back(5);
    d.push_back(1);
    return d;
  }
  eng::Engine e;
  BoardController* bc = nullptr;
  std::map<int, std::deque<int>> rolls;
  std::map<int, std::deque<int>> picks;
  bool computer_queued = false;

  ShotPlayer(uint64_t seed, int n, const std::array<std::string, 4>& names) : e(seed) {
    scenes::start_match(e, n, names);
    e.step(kDt);
    bc = BoardController::instance.get();
  }
  void tap(eng::Object* o) {
    if (o->ui) {
      eng::Rect r = e.ui_rect(o);
      e.tap_at(e.canvas_to_screen({r.x + r.w / 2, r.y + r.h / 2}));
    } else {
      e.tap_at(e.world_to_screen(o->position()));
    }
  }
  int next(int seat) {
    auto& q = rolls[seat];
    if (q.empty()) return 4;
    int v = q.front();
    q.pop_front();
    return v;
  }
  void act() {
    int seat = bc->turn;
    bool computer = bc->mode == 2 && seat == 1;
    if (!bc->is_dieRolled) {
      if (computer) {
        if (!computer_queued) e.random().queue({next(seat)});
        computer_queued = true;
      } else {
        e.random().queue({next(seat)});
        tap(bc->mode == 2 ? bc->die_object : bc->master_dice[size_t(seat)]);
      }
    } else {
      computer_queued = false;
      if (!computer) {
        for (int i = 0; i < 4; ++i) {
          if (!bc->token_Master_List[size_t(seat)][size_t(i)]->get<token>()->is_eligible) continue;
          int want = i;
          if (!picks[seat].empty()) {
            want = picks[seat].front();
            picks[seat].pop_front();
          }
          tap(bc->token_Master_List[size_t(seat)][size_t(want)]);
          break;
        }
      }
    }
    e.step(kDt);
    e.step(kDt);
  }
  template <class F>
  void until(F done) {
    for (int i = 0; i < 200000 && !done(); ++i) act();
  }
  void settle() {
    until([&] {
      for (auto& [s, q] : rolls)
        if (!q.empty()) return false;
      return !bc->is_dieRolled;
    });
    e.run_for(0.4);
  }
};
