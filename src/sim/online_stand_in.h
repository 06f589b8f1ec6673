// A stand-in for the online service that runs the rules itself: it numbers
// the events of its match as the service does, answers the board's requests
// when told to, and acts for the other seats as the service's clock and
// computer would. For tests and pictures of an online match with no network.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "match/online_feed.h"
#include "rules/state.h"

namespace sim {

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

  explicit StandInService(int seats);

  bool send_roll() override;
  bool send_move(int piece) override;
  void send_leave() override { ++leaves; }
  bool busy() const override { return want_roll || want_move >= 0; }
  // The next request of ours is refused without a word, as a stale one is.
  bool drop_next = false;

  match::FeedEvent& push(match::FeedEvent f);
  // As the service answers: a request out of turn or in the wrong phase is
  // refused (counted) and changes nothing.
  bool roll(int seat);
  bool move(int seat, int piece);
  // The other seats' next action: roll, or their first legal piece.
  void others();
  // Our seat's request, if one came.
  void answer();

 private:
  void record(const rules::Events& ev, bool chosen);
};

}  // namespace sim
