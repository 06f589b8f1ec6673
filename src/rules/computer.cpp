#include "rules/computer.h"

#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "rules/moves.h"

namespace rules {

namespace {

// Bits lo..hi (inclusive) of a mask over the numbers 0..63.
constexpr uint64_t span_bits(int lo, int hi) {
  if (lo < 0) lo = 0;
  if (hi > 63) hi = 63;
  if (lo > hi) return 0;
  return (~0ULL >> (63 - hi)) & (~0ULL << lo);
}

// The board from the chooser's seat, in its numbering.
struct View {
  int die = 0;
  std::array<int, kPieces> number{};  // computer_number of each own piece
  std::array<int, kPieces> step{};
  // Own pieces by bit: in the yard, home, movable with this die.
  unsigned dead = 0, won = 0, eligible = 0;
  // The numbers where an opponent stands on the loop (the other seats'
  // pieces out of their yards and not yet on their home runs).
  uint64_t them = 0;

  View(const MatchState& s, int d) : die(d) {
    const int seat = s.turn;
    const Colour frame = s.colour(seat);
    eligible = legal_moves(s, seat, d);
    for (int p = 0; p < kPieces; ++p) {
      const int st = s.step(seat, p);
      step[static_cast<size_t>(p)] = st;
      number[static_cast<size_t>(p)] = computer_number(frame, frame, st);
      dead |= static_cast<unsigned>(st == kYard) << p;
      won |= static_cast<unsigned>(st == kFinish) << p;
    }
    for (int o = 0; o < s.seat_count; ++o) {
      if (o == seat) continue;
      for (int p = 0; p < kPieces; ++p) them |= 1ULL << computer_number(frame, s.colour(o), s.step(o, p));
    }
    them &= ~1ULL;  // number 0: in a yard, home, or on a home run
  }

  // An opponent within `box` squares behind the number p.
  bool behind(int p, int box) const {
    if (p > box) return (them & span_bits(p - box, p - 1)) != 0;
    return (them & (span_bits(p - box + kLoop, kLoop) | span_bits(1, p - 1))) != 0;
  }
  // An opponent within the die's reach ahead of p.
  bool ahead(int p) const { return (them & span_bits(p + 1, p + die)) != 0; }
  // The number of the nearest opponent at p or ahead, below 52, or -1.
  int nearest_ahead(int p) const {
    const uint64_t m = them & span_bits(p < 1 ? 1 : p, kComputerLoopEnd - 1);
    return m ? std::countr_zero(m) : -1;
  }
  bool opponent_on(int n) const { return n >= 0 && n <= 63 && (them >> n & 1u); }
};

// The eligible piece furthest on; the bubble sort keeps ties in list order.
int move_anything_anyway(const View& v) {
  std::array<int, kPieces> list{};
  int n = 0;
  for (int i = 0; i < kPieces; ++i)
    if (v.eligible >> i & 1u) list[static_cast<size_t>(n++)] = i;
  auto number = [&](int k) { return v.number[static_cast<size_t>(list[static_cast<size_t>(k)])]; };
  for (int i = 0; i < n; ++i)
    for (int j = n - 2; j >= i; --j)
      if (number(j + 1) > number(j)) std::swap(list[static_cast<size_t>(j)], list[static_cast<size_t>(j + 1)]);
  return n > 0 ? list[0] : -1;
}

}  // namespace

int choose(const MatchState& s, int die, Level) {
  const View v(s, die);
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

}  // namespace rules
