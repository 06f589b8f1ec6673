// The computer's choice of a piece: a fixed ladder of eleven strategies,
// tried in order, the first that names a piece wins. Pure: the same state
// and die give the same piece, with no randomness and nothing kept.
#pragma once

#include "rules/state.h"

namespace rules {

enum class Level : uint8_t { Normal };

// The piece (0..3) the seat to play moves with `die`, or -1 when none can
// move. Works for any seat of any match: the other seats are its opponents.
int choose(const MatchState& s, int die, Level level = Level::Normal);

}  // namespace rules
