// An online match played on the board against a stand-in for the service:
// the rules core runs the match, numbers its events as the service does and
// answers the board's requests a few frames later. The other seats act on
// their own, as the service's clock and computer would.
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

struct StandInService : match::SeatLink {
  rules::MatchState st;
  std::vector<match::FeedEvent> log;  // everything after `started`
  int64_t seq = 1;                    // `started` is event 1
  std::deque<int> dice;               // the rolls to come, then 1, 2, ... 6 again
  int cycle = 0;
  int rolls_asked = 0, moves_asked = 0, leaves = 0, refused = 0;
  int my_seat = 0;
  bool want_roll = false;
  int want_move = -1;

  explicit StandInService(int seats) { st = rules::local_match(seats); }

  bool send_roll() override {
    ++rolls_asked;
    want_roll = true;
    return true;
  }
  bool send_move(int piece) override {
    ++moves_asked;
    want_move = piece;
    return true;
  }
  void send_leave() override { ++leaves; }

  match::FeedEvent& push(match::FeedEvent f) {
    f.seq = ++seq;
    log.push_back(std::move(f));
    return log.back();
  }
  void record(const rules::Events& ev, bool chosen) {
    bool first = true;
    for (const rules::Event& e : ev) {
      if (e.kind == rules::EventKind::MatchOver) continue;
      match::FeedEvent& f = push(match::to_feed(e));
      if (first && f.type == "moved") f.chosen = chosen;
      first = false;
    }
    if (st.phase == rules::Phase::Over) {
      match::FeedEvent o;
      o.type = "over";
      o.reason = "finished";
      for (int i = 0; i < st.finished_count; ++i) o.order.push_back(st.order[static_cast<size_t>(i)]);
      for (int s = 0; s < st.seat_count; ++s)
        if (!st.seats[static_cast<size_t>(s)].finished) o.order.push_back(s);
      o.state = rules::to_text(st);
      push(o);
    }
  }
  // As the service answers: a request out of turn or in the wrong phase is refused.
  bool roll(int seat) {
    if (seat != st.turn || st.phase != rules::Phase::AwaitingRoll) return ++refused, false;
    int v = 0;
    if (!dice.empty()) {
      v = dice.front();
      dice.pop_front();
    } else {
      v = cycle++ % 6 + 1;
    }
    rules::Events ev;
    rules::roll(st, v, ev);
    record(ev, false);
    return true;
  }
  bool move(int seat, int piece) {
    rules::Events ev;
    if (seat != st.turn || rules::move(st, piece, ev) != rules::Result::Ok) return ++refused, false;
    record(ev, true);
    return true;
  }
  // The other seats: roll, then choose their first legal piece.
  void others() {
    if (st.phase == rules::Phase::Over || st.turn == my_seat) return;
    if (st.phase == rules::Phase::AwaitingRoll) {
      roll(st.turn);
    } else {
      const uint8_t legal = rules::legal_moves(st);
      for (int p = 0; p < 4; ++p)
        if (legal >> p & 1u) {
          move(st.turn, p);
          break;
        }
    }
  }
  void answer() {
    if (want_roll) roll(my_seat);
    if (want_move >= 0) move(my_seat, want_move);
    want_roll = false;
    want_move = -1;
  }
};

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
