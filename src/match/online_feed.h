// A match the service runs, as the board sees it: the events it numbers,
// what the board sends for its own seat, and the set-up a match scene starts
// from. Plain values, so a test can feed a recorded match with no network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rules/events.h"
#include "rules/state.h"

namespace match {

// One event of the service's log. Only the fields its type has are set.
struct FeedEvent {
  int64_t seq = 0;
  int64_t at = 0;    // the service's clock, ms since 1970
  std::string type;  // "rolled", "moved", "turn", "away", "over", ...
  int seat = -1;
  int value = 0;   // rolled: the die; seat_finished: the place
  int piece = -1;  // moved, piece_home
  int from = 0, to = 0;
  bool chosen = false;  // moved: the seat chose it (`by`), not the roll's only move
  std::vector<rules::Victim> victims;
  std::string why;     // extra_roll: six, capture, finish
  std::string by;      // rolled: player, clock, computer
  std::string reason;  // over: finished, left, abandoned
  std::vector<int> order;  // over: seats first to last
  std::string state;       // started, over: the rules' text form
};

// The service's type name of a rules event ("rolled", "no_move", ...).
const char* feed_type(rules::EventKind k);
// A rules event in the service's words (a recorded feed, a check).
FeedEvent to_feed(const rules::Event& e);
// Whether the service's event says what the rules' event says.
bool same_event(const rules::Event& r, const FeedEvent& f);
// Events that come between actions and change no piece.
bool between_actions(const FeedEvent& f);

// What the board asks of the service for its own seat. The answers come
// back as events.
class SeatLink {
 public:
  virtual ~SeatLink() = default;
  // False when nothing could be sent (another request is still out, ...).
  virtual bool send_roll() = 0;
  virtual bool send_move(int piece) = 0;
  // Out of the match for good.
  virtual void send_leave() = 0;
  // A request is out and not yet answered.
  virtual bool busy() const = 0;
};

// A started match as the match scene takes it over.
struct OnlineSeat {
  std::string name;
  bool computer = false;
};
struct OnlineStart {
  std::string match;  // the service's id
  int my_seat = 0;
  std::vector<OnlineSeat> seats;
  rules::MatchState state;  // as `started` gave it
  int64_t seq = 0;          // the `started` event's number
};

// The store's key holding the id of an online match in play, so a killed
// app can offer to rejoin it; empty when none.
inline constexpr const char* kOnlineMatchKey = "online_match";

}  // namespace match
