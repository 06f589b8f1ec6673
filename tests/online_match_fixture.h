// An online match played on the board against a stand-in for the service
// (sim/online_stand_in.h) that answers the board's requests and acts for
// the other seats a few frames later, as over a line.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "match/board_controller.h"
#include "match/online_board.h"
#include "match/online_feed.h"
#include "pieces/records.h"
#include "rules/moves.h"
#include "rules/text.h"
#include "scenes/scenes.h"
#include "shell/game_manager.h"
#include "sim/online_stand_in.h"

using sim::StandInService;

struct OnlineTable {
  eng::Engine e{5};
  StandInService svc;
  BoardController* bc = nullptr;
  online_board* ob = nullptr;
  size_t delivered = 0;
  int latency = 6;  // frames before the stand-in answers or acts
  int since = 0;

  explicit OnlineTable(int seats, int me, std::vector<std::string> names = {"Ann", "Ben", "Cy", "Dee"})
      : svc(seats) {
    scenes::register_all();
    e.load_scene_now("splash");
    e.step(1.0 / 60);
    svc.my_seat = me;
    match::OnlineStart s;
    s.match = "m00000000000000ab";
    s.my_seat = me;
    for (int i = 0; i < seats; ++i) s.seats.push_back({names[static_cast<size_t>(i)], false});
    s.state = svc.st;
    s.seq = 1;
    Game_Manager::online_start = s;
    Game_Manager::online_link = &svc;
    e.load_scene_now("online_match");
    e.step(1.0 / 60);
    bc = BoardController::instance.get();
    ob = online_board::instance.get();
  }
  ~OnlineTable() { Game_Manager::online_link = nullptr; }

  void deliver() {
    for (; delivered < svc.log.size(); ++delivered) ob->feed(svc.log[delivered]);
  }
  // One frame of the service side.
  void serve() {
    if (++since >= latency) {
      since = 0;
      svc.answer();
      svc.others();
    }
    deliver();
  }
  eng::Vec2 screen_of(eng::Object* o) const {
    if (o->ui) {
      eng::Rect r = e.ui_rect(o);
      return e.canvas_to_screen({r.x + r.w / 2, r.y + r.h / 2});
    }
    return e.world_to_screen(o->position());
  }
  void tap(eng::Object* o) { e.tap_at(screen_of(o)); }
  eng::Object* my_die() const { return bc->master_dice[static_cast<size_t>(svc.my_seat)]; }
  // Our seat as a person plays it: tap the die when it waits, a lit piece when one is.
  void play_mine() {
    if (bc->turn != svc.my_seat || !bc->settled()) return;
    if (!bc->is_dieRolled) return tap(my_die());
    const auto recs = bc->records(svc.my_seat);
    for (size_t i = 0; i < recs.size(); ++i)
      if (recs[i]->is_eligible) return tap(bc->piece_at(svc.my_seat, static_cast<int>(i)));
  }
  void frame() {
    serve();
    e.step(1.0 / 60);
  }
  template <class F>
  bool run_until(F done, int max_frames = 200000) {
    for (int i = 0; i < max_frames; ++i) {
      if (done()) return true;
      frame();
    }
    return done();
  }
};
