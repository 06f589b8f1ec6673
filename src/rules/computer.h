// The computer's choice of a piece, at three levels. Normal is a fixed
// ladder of eleven strategies, tried in order, the first that names a piece
// wins; Easy plays like a beginner; Hard looks ahead over the dice. Pure:
// the same state, die, level and random value give the same piece, and
// nothing is kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "rules/state.h"

namespace rules {

enum class Level : uint8_t { Normal, Easy, Hard };

// The piece (0..3) the seat to play moves with `die`, or -1 when none can
// move. Works for any seat of any match: the other seats are its opponents.
// `random` is any value the caller draws afresh for each choice; only Easy
// reads it (Normal and Hard use no randomness).
int choose(const MatchState& s, int die, Level level, uint64_t random);
inline int choose(const MatchState& s, int die, Level level = Level::Normal) { return choose(s, die, level, 0); }

// "easy", "normal", "hard", and back; nullopt for any other name.
const char* level_name(Level level);
std::optional<Level> parse_level(std::string_view name);

}  // namespace rules
