/*
 * Routes a recorded action to `roll` or `move`; a kind outside the enum changes no state.
 */
#include "rules/replay.h"

namespace rules {

Result apply(MatchState& s, const Action& a, Events& events) {
  events.clear();
  switch (a.kind) {
    case Action::Kind::Roll: return roll(s, a.value, events);
    case Action::Kind::Move: return move(s, a.value, events);
  }
  return Result::WrongPhase;
}

}  // namespace rules
