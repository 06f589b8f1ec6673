// The rules: which pieces may move, and rolling and moving with every
// consequence (steps, captures, finishing, extra rolls, the third six, the
// pass when nothing can move, the end of the match). An action that is
// refused changes nothing and adds no event.
#pragma once

#include <cstdint>

#include "rules/events.h"
#include "rules/state.h"

namespace rules {

enum class Result : uint8_t { Ok, WrongPhase, IllegalPiece, BadDie };
const char* result_name(Result r);

// Bit i set: piece i of the seat may move `die` steps (a six also takes a
// piece out of its yard; a move must end on the finish or before it).
uint8_t legal_moves(const MatchState& s, int seat, int die);
// The legal moves of the seat to move for the die it rolled.
inline uint8_t legal_moves(const MatchState& s) { return legal_moves(s, s.turn, s.die); }

// The seat to play rolls `value` (1..6). With exactly one legal move the
// piece moves at once (its events follow); with more, the phase becomes
// AwaitingMove.
Result roll(MatchState& s, int value, Events& events);
// The seat to play moves `piece` (0..3) by the die.
Result move(MatchState& s, int piece, Events& events);

}  // namespace rules
