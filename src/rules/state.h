// The whole state of a match as plain values: copyable, comparable, and
// written to text by text.h. Seats past `seat_count` stay zero, so equal
// matches compare equal.
#pragma once

#include <array>
#include <cstdint>

#include "rules/board.h"

namespace rules {

// A local match ends when all but one seat have finished; a match against
// the computer when the first seat finishes, without passing the turn on.
enum class Mode : uint8_t { Local, Computer };
enum class Phase : uint8_t { AwaitingRoll, AwaitingMove, Over };

struct Seat {
  Colour colour = Colour::Yellow;
  bool computer = false;  // the computer chooses this seat's moves
  bool finished = false;  // all four pieces home
  bool operator==(const Seat&) const = default;
};

struct MatchState {
  Mode mode = Mode::Local;
  uint8_t seat_count = 0;
  std::array<Seat, kMaxSeats> seats{};
  // Per seat and piece: kYard (0), or the step on the colour's path, 1..57.
  std::array<std::array<uint8_t, kPieces>, kMaxSeats> steps{};
  uint8_t turn = 0;   // the seat to roll or move
  uint8_t die = 0;    // the last roll, 0 before the first
  uint8_t sixes = 0;  // sixes rolled in this turn; the third forfeits it
  Phase phase = Phase::AwaitingRoll;
  uint8_t finished_count = 0;
  std::array<uint8_t, kMaxSeats> order{};  // seats in the order they finished

  Colour colour(int seat) const { return seats[static_cast<size_t>(seat)].colour; }
  int step(int seat, int piece) const { return steps[static_cast<size_t>(seat)][static_cast<size_t>(piece)]; }
  bool operator==(const MatchState&) const = default;
};

// A fresh match: every piece in its yard, seat 0 to roll.
MatchState computer_match();            // yellow against red, red the computer
MatchState local_match(int seats);      // 2..4 seats; 0 seats if out of range

}  // namespace rules
