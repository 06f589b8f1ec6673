/*
 * Builds fresh matches by seating a list of colours in order on a default state.
 */
#include "rules/state.h"

namespace rules {

namespace {
MatchState with_colours(Mode mode, std::span<const Colour> colours) {
  MatchState s;
  s.mode = mode;
  s.seat_count = static_cast<uint8_t>(colours.size());
  for (size_t i = 0; i < colours.size(); ++i) s.seats[i].colour = colours[i];
  return s;
}
}  // namespace

MatchState computer_match() {
  MatchState s = with_colours(Mode::Computer, computer_match_colours());
  s.seats[1].computer = true;
  return s;
}

// A count out of range yields an empty list, so `seat_count` is 0, which `state_fault` refuses.
MatchState local_match(int seats) { return with_colours(Mode::Local, local_match_colours(seats)); }

}  // namespace rules
