// The levels' choosers, for the one entry point in computer.cpp. Each is
// called only when the seat to play has a legal move for `die`.
#pragma once

#include <cstdint>

#include "rules/state.h"

namespace rules::detail {

int choose_ladder(const MatchState& s, int die);
int choose_easy(const MatchState& s, int die, uint64_t random);
int choose_hard(const MatchState& s, int die);

}  // namespace rules::detail

namespace rules::detail {

// `s` as it stands once the seat to play has rolled `die`: what the rules
// need to try its moves.
MatchState at_move(const MatchState& s, int die);

}  // namespace rules::detail
