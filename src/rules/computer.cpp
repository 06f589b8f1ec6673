#include "rules/computer.h"

#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "rules/computer_view.h"
#include "rules/levels.h"
#include "rules/moves.h"

namespace rules {

namespace {

// The eligible piece furthest on; the bubble sort keeps ties in list order.
int move_anything_anyway(const ComputerView& v) {
  std::array<int, kPieces> list{};
  return v.by_number(list) > 0 ? list[0] : -1;
}

}  // namespace

namespace detail {
MatchState at_move(const MatchState& s, int die) {
  if (s.phase == Phase::AwaitingMove && s.die == die) return s;
  MatchState t = s;
  if (t.phase == Phase::AwaitingRoll && die == 6) ++t.sixes;
  t.die = static_cast<uint8_t>(die);
  t.phase = Phase::AwaitingMove;
  return t;
}

int choose_ladder(const MatchState& s, int die) {
  const ComputerView v(s, die);
  if (v.eligible == 0) return -1;
  // Each rung of the ladder as the set of pieces it would pick; the first
  // non-empty rung gives its first piece. Worked out for all four pieces at
  // once, which costs less than stopping early.
  enum Rung {
    kMoveOutOfHome,
    kCheckForWin,
    kDirectKill,
    kDirectSafeOppoBehind6,
    kBehind6Anyway,
    kAdjustForSafeDirect,
    kAny1Ahead6AndNotBehindOnSafe,
    kAny1Ahead6Anyway,
    kMoveAnyoneDontGoAheadOfAnyone,
    kMoveForWining,
    kRungs
  };
  std::array<unsigned, kRungs> rung{};
  const unsigned on_board = ~(v.dead | v.won) & 15u;
  if (die == 6) rung[kMoveOutOfHome] = v.dead;
  for (int i = 0; i < kPieces; ++i) {
    const unsigned bit = 1u << i;
    const int p = v.number[static_cast<size_t>(i)];
    const int to = p + die;
    const bool eligible = (v.eligible & bit) != 0;
    if ((on_board & bit) && v.step[static_cast<size_t>(i)] + die == kFinish) rung[kCheckForWin] |= bit;
    if ((on_board & bit) && !is_safe_square(to) && to <= kComputerLoopEnd && v.opponent_on(to)) rung[kDirectKill] |= bit;
    // On the loop, off the squares the computer counts safe.
    const bool exposed = eligible && !is_computer_safe(p) && p <= kComputerLoopEnd;
    const bool lands_safe = is_computer_safe(to) || to >= kComputerHomeRun;
    if (exposed) {
      const bool behind6 = v.behind(p, 6);
      if (lands_safe && behind6) rung[kDirectSafeOppoBehind6] |= bit;
      if (behind6 && !v.ahead(p)) rung[kBehind6Anyway] |= bit;
      if (lands_safe) rung[kAdjustForSafeDirect] |= bit;
    }
    if (eligible) {
      const int n = v.nearest_ahead(p);
      // An opponent at most 6 ahead that the move does not pass.
      const bool stays_behind = n >= 0 && n - p >= 0 && n - p <= 6 && to <= n;
      if (stays_behind && is_computer_safe(p) && !v.behind(p, 7)) rung[kAny1Ahead6AndNotBehindOnSafe] |= bit;
      if (stays_behind) rung[kAny1Ahead6Anyway] |= bit;
      if (n >= 0 && to <= n) rung[kMoveAnyoneDontGoAheadOfAnyone] |= bit;
      if (p >= kComputerHomeRun) rung[kMoveForWining] |= bit;
    }
  }
  for (unsigned r : rung)
    if (r) return std::countr_zero(r);
  return move_anything_anyway(v);
}
}  // namespace detail

int choose(const MatchState& s, int die, Level level, uint64_t random) {
  if (legal_moves(s, s.turn, die) == 0) return -1;
  switch (level) {
    case Level::Easy: return detail::choose_easy(s, die, random);
    case Level::Hard: return detail::choose_hard(s, die);
    case Level::Normal: break;
  }
  return detail::choose_ladder(s, die);
}

const char* level_name(Level level) {
  switch (level) {
    case Level::Easy: return "easy";
    case Level::Normal: return "normal";
    case Level::Hard: return "hard";
  }
  return "?";
}

std::optional<Level> parse_level(std::string_view name) {
  for (Level l : {Level::Easy, Level::Normal, Level::Hard})
    if (name == level_name(l)) return l;
  return std::nullopt;
}

}  // namespace rules
