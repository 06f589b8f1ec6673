// A match in progress as the store keeps it, so a match the system killed
// can go on at the next start: the rules' state, the seats' names, the
// computer's level, the scene it is played in, and the engine's random
// stream, so the dice after a resume are the ones the match would have had.
//
//   ludo-saved 1
//   scene=Gameplay
//   level=normal
//   name=<hex of UTF-8>        (one line a seat, in seat order)
//   random=<16 hex>,<16 hex>,<16 hex>,<16 hex>
//   rolls=N moves=N            (two lines: actions done so far)
//   state=<rules::to_text>
//
// Every line must be there, once, in this order; anything else is an error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/random.h"
#include "rules/computer.h"
#include "rules/state.h"

namespace match {

struct SavedMatch {
  std::string scene;  // "computer" or "Gameplay"
  rules::Level level = rules::Level::Normal;
  std::vector<std::string> names;  // one a seat
  eng::Random::State random{};
  long rolls = 0, moves = 0;
  rules::MatchState state;
  bool operator==(const SavedMatch&) const = default;
};

// The store's key for it; an empty string there means none.
inline constexpr const char* kSavedMatchKey = "saved_match";

std::string to_text(const SavedMatch& m);

struct ParsedMatch {
  std::optional<SavedMatch> match;
  std::string error;  // why not, when !match
};
ParsedMatch from_text(std::string_view text);

}  // namespace match
