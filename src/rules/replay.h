// A match is its set-up and its list of actions: every roll as it came and
// every piece chosen (the computer's too). Replaying the list through the
// rules gives every state and every event again; the simulator's trace, a
// saved match and an online match's log are such lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rules/moves.h"

namespace rules {

struct Action {
  enum class Kind : uint8_t { Roll, Move };
  Kind kind = Kind::Roll;
  uint8_t value = 0;  // the die (Roll) or the piece (Move)
  bool operator==(const Action&) const = default;
};
inline Action roll_action(int value) { return {Action::Kind::Roll, static_cast<uint8_t>(value)}; }
inline Action move_action(int piece) { return {Action::Kind::Move, static_cast<uint8_t>(piece)}; }

// Applies one action; `events` is cleared first.
Result apply(MatchState& s, const Action& a, Events& events);

struct Replayed {
  Result result = Result::Ok;  // of the first refused action, else Ok
  size_t applied = 0;          // actions applied before it
};

// Applies the actions in order and stops at the first the rules refuse;
// `on_events(index, action, events)` sees what each one did.
template <class F>
Replayed replay(MatchState& s, std::span<const Action> actions, F&& on_events) {
  Events ev;
  Replayed r;
  for (const Action& a : actions) {
    r.result = apply(s, a, ev);
    if (r.result != Result::Ok) return r;
    on_events(r.applied, a, static_cast<const Events&>(ev));
    ++r.applied;
  }
  return r;
}
inline Replayed replay(MatchState& s, std::span<const Action> actions) {
  return replay(s, actions, [](size_t, const Action&, const Events&) {});
}

}  // namespace rules
