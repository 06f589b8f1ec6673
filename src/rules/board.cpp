/*
 * Holds the seat colour lists and colour names as constant tables; the returned spans view these
 * static arrays, so they stay valid throughout the run.
 */
#include "rules/board.h"

namespace rules {

namespace {
constexpr std::array<Colour, 2> kTwo = {Colour::Yellow, Colour::Red};
constexpr std::array<Colour, 3> kThree = {Colour::Yellow, Colour::Green, Colour::Red};
constexpr std::array<Colour, 4> kFour = {Colour::Yellow, Colour::Green, Colour::Red, Colour::Blue};
// Indexed by Colour's value, so the order must match the enum.
constexpr std::array<const char*, 4> kNames = {"yellow", "green", "red", "blue"};
}  // namespace

std::span<const Colour> computer_match_colours() { return kTwo; }

std::span<const Colour> local_match_colours(int seats) {
  switch (seats) {
    case 2: return kTwo;
    case 3: return kThree;
    case 4: return kFour;
    default: return {};
  }
}

// The mask keeps the index within 0..3.
const char* colour_name(Colour c) { return kNames[static_cast<size_t>(c) & 3]; }

}  // namespace rules
