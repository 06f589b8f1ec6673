// A match state as one line of text, for storing, sending and resuming:
//
//   ludo-match 1 mode=local seats=yellow,green,red* turn=2 die=6 sixes=1
//     phase=move steps=0.0.0.0/1.57.9.0/0.0.0.0 order=-
//
// (one line; `*` marks a seat the computer plays, `order` lists the
// finished seats, first first, or `-`). `from_text` takes only this exact
// form of a state the rules can reach; anything else is an error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "rules/state.h"

namespace rules {

inline constexpr int kTextVersion = 1;

std::string to_text(const MatchState& s);

struct FromText {
  bool ok = false;
  MatchState state;
  const char* error = nullptr;  // why not, when !ok
  size_t offset = 0;            // where in the text it went wrong
};
FromText from_text(std::string_view text);

// Empty when the state is one the rules can hold, else what is wrong.
const char* state_fault(const MatchState& s);

}  // namespace rules
