/*
 * Keeps one match in st and plays it by request. The send methods only note what our seat wants;
 * answer() later tries it, and others() acts for the rest. Both go through roll and move, whose
 * accepted actions reach the log by way of record and push.
 */
#include "sim/online_stand_in.h"

#include "rules/moves.h"
#include "rules/text.h"

namespace sim {

StandInService::StandInService(int seats) : st(rules::local_match(seats)) {}

bool StandInService::send_roll() {
  ++rolls_asked;
  want_roll = true;
  return true;
}

bool StandInService::send_move(int piece) {
  ++moves_asked;
  want_move = piece;
  return true;
}

match::FeedEvent& StandInService::push(match::FeedEvent f) {
  // seq starts at 1, so the first event pushed is number 2. The returned reference holds only
  // until the next push, which may move the log.
  f.seq = ++seq;
  log.push_back(std::move(f));
  return log.back();
}

void StandInService::record(const rules::Events& ev, bool chosen) {
  bool first = true;
  for (const rules::Event& e : ev) {
    // The end is told by the "over" event below instead, built from the state with the full
    // ranking.
    if (e.kind == rules::EventKind::MatchOver) continue;
    match::FeedEvent& f = push(match::to_feed(e));
    if (first && f.type == "moved") f.chosen = chosen;
    first = false;
  }
  if (st.phase != rules::Phase::Over) return;
  match::FeedEvent o;
  o.type = "over";
  o.reason = "finished";
  // Finishers come first in their order, then the rest by seat: if only seat 2 of four has
  // finished, the order is 2, 0, 1, 3.
  for (int i = 0; i < st.finished_count; ++i) o.order.push_back(st.order[static_cast<size_t>(i)]);
  for (int s = 0; s < st.seat_count; ++s)
    if (!st.seats[static_cast<size_t>(s)].finished) o.order.push_back(s);
  o.state = rules::to_text(st);
  push(o);
}

bool StandInService::roll(int seat) {
  if (seat != st.turn || st.phase != rules::Phase::AwaitingRoll) return ++refused, false;
  int v = 0;
  if (!dice.empty()) {
    v = dice.front();
    dice.pop_front();
  } else {
    // Queued dice do not advance cycle, so the 1 to 6 run resumes where it stopped.
    v = cycle++ % 6 + 1;
  }
  rules::Events ev;
  rules::roll(st, v, ev);
  record(ev, false);
  return true;
}

bool StandInService::move(int seat, int piece) {
  rules::Events ev;
  if (seat != st.turn || rules::move(st, piece, ev) != rules::Result::Ok) return ++refused, false;
  record(ev, true);
  return true;
}

void StandInService::others() {
  if (st.phase == rules::Phase::Over || st.turn == my_seat) return;
  if (st.phase == rules::Phase::AwaitingRoll) {
    roll(st.turn);
    return;
  }
  const uint8_t legal = rules::legal_moves(st);
  for (int p = 0; p < 4; ++p)
    if (legal >> p & 1u) {
      move(st.turn, p);
      return;
    }
}

void StandInService::answer() {
  if (drop_next && (want_roll || want_move >= 0)) {
    drop_next = false;
    ++refused;
  } else {
    // The roll goes first, so a move asked for along with it meets the state after the roll.
    if (want_roll) roll(my_seat);
    if (want_move >= 0) move(my_seat, want_move);
  }
  want_roll = false;
  want_move = -1;
}

}  // namespace sim
