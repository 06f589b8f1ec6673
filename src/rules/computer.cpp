#include "rules/computer.h"

#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "rules/moves.h"

namespace rules {

namespace {

// The pieces as the ladder sees them, in the computer's numbering.
struct Piece {
  int number = 0;  // computer_number from the chooser's start
  int step = 0;
  bool dead = false, won = false, eligible = false;
};

// Bits lo..hi (inclusive) of a mask over the numbers 0..63.
constexpr uint64_t span_bits(int lo, int hi) {
  if (lo < 0) lo = 0;
  if (hi > 63) hi = 63;
  if (lo > hi) return 0;
  return (~0ULL >> (63 - hi)) & (~0ULL << lo);
}

struct View {
  int die = 0;
  std::array<Piece, kPieces> me{};
  // The numbers where an opponent stands on the loop (the other seats'
  // pieces out of their yards and not yet on their home runs).
  uint64_t them = 0;

  View(const MatchState& s, int d) : die(d) {
    const int seat = s.turn;
    const Colour frame = s.colour(seat);
    const uint8_t legal = legal_moves(s, seat, d);
    for (int p = 0; p < kPieces; ++p) {
      const int step = s.step(seat, p);
      me[static_cast<size_t>(p)] = {computer_number(frame, frame, step), step, step == kYard, step == kFinish,
                                    (legal >> p & 1u) != 0};
    }
    for (int o = 0; o < s.seat_count; ++o) {
      if (o == seat) continue;
      for (int p = 0; p < kPieces; ++p)
        if (const int n = computer_number(frame, s.colour(o), s.step(o, p)); n != 0) them |= 1ULL << n;
    }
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

int move_out_of_home(const View& v) {
  if (v.die != 6) return -1;
  for (int i = 0; i < kPieces; ++i)
    if (v.me[static_cast<size_t>(i)].dead) return i;
  return -1;
}

int check_for_win(const View& v) {
  for (int i = 0; i < kPieces; ++i) {
    const Piece& t = v.me[static_cast<size_t>(i)];
    if (!t.dead && !t.won && t.step + v.die == kFinish) return i;
  }
  return -1;
}

int direct_kill(const View& v) {
  for (int i = 0; i < kPieces; ++i) {
    const Piece& t = v.me[static_cast<size_t>(i)];
    if (t.dead || t.won) continue;
    const int q = t.number + v.die;
    if (!is_safe_square(q) && q <= kComputerLoopEnd && v.opponent_on(q)) return i;
  }
  return -1;
}

// Eligible, on the loop and not on a square the computer counts safe.
bool exposed(const Piece& t) { return t.eligible && !is_computer_safe(t.number) && t.number <= kComputerLoopEnd; }
bool lands_safe(const View& v, const Piece& t) {
  return is_computer_safe(t.number + v.die) || t.number + v.die >= kComputerHomeRun;
}

int direct_safe_oppo_behind_6(const View& v) {
  for (int i = 0; i < kPieces; ++i) {
    const Piece& t = v.me[static_cast<size_t>(i)];
    if (exposed(t) && lands_safe(v, t) && v.behind(t.number, 6)) return i;
  }
  return -1;
}

int behind_6_anyway(const View& v) {
  for (int i = 0; i < kPieces; ++i) {
    const Piece& t = v.me[static_cast<size_t>(i)];
    if (exposed(t) && v.behind(t.number, 6) && !v.ahead(t.number)) return i;
  }
  return -1;
}

int adjust_for_safe_direct(const View& v) {
  for (int i = 0; i < kPieces; ++i) {
    const Piece& t = v.me[static_cast<size_t>(i)];
    if (exposed(t) && lands_safe(v, t)) return i;
  }
  return -1;
}

// An opponent at most 6 ahead that the move does not pass.
bool stays_behind_nearest(const View& v, const Piece& t) {
  const int n = v.nearest_ahead(t.number);
  return n >= 0 && n - t.number >= 0 && n - t.number <= 6 && t.number + v.die <= n;
}

int any1_ahead_6_and_not_behind_on_safe(const View& v) {
  for (int i = 0; i < kPieces; ++i) {
    const Piece& t = v.me[static_cast<size_t>(i)];
    if (t.eligible && is_computer_safe(t.number) && stays_behind_nearest(v, t) && !v.behind(t.number, 7)) return i;
  }
  return -1;
}

int any1_ahead_6_anyway(const View& v) {
  for (int i = 0; i < kPieces; ++i) {
    const Piece& t = v.me[static_cast<size_t>(i)];
    if (t.eligible && stays_behind_nearest(v, t)) return i;
  }
  return -1;
}

int move_anyone_dont_go_ahead_of_anyone(const View& v) {
  for (int i = 0; i < kPieces; ++i) {
    const Piece& t = v.me[static_cast<size_t>(i)];
    if (!t.eligible) continue;
    const int n = v.nearest_ahead(t.number);
    if (n >= 0 && t.number + v.die <= n) return i;
  }
  return -1;
}

int move_for_wining(const View& v) {
  for (int i = 0; i < kPieces; ++i) {
    const Piece& t = v.me[static_cast<size_t>(i)];
    if (t.eligible && t.number >= kComputerHomeRun) return i;
  }
  return -1;
}

// The eligible piece furthest on; the bubble sort keeps ties in list order.
int move_anything_anyway(const View& v) {
  std::array<int, kPieces> list{};
  int n = 0;
  for (int i = 0; i < kPieces; ++i)
    if (v.me[static_cast<size_t>(i)].eligible) list[static_cast<size_t>(n++)] = i;
  auto number = [&](int k) { return v.me[static_cast<size_t>(list[static_cast<size_t>(k)])].number; };
  for (int i = 0; i < n; ++i)
    for (int j = n - 2; j >= i; --j)
      if (number(j + 1) > number(j)) std::swap(list[static_cast<size_t>(j)], list[static_cast<size_t>(j + 1)]);
  return n > 0 ? list[0] : -1;
}

}  // namespace

int choose(const MatchState& s, int die, Level) {
  if (legal_moves(s, s.turn, die) == 0) return -1;
  const View v(s, die);
  // The ladder, top rung first.
  int p = move_out_of_home(v);
  if (p < 0) p = check_for_win(v);
  if (p < 0) p = direct_kill(v);
  if (p < 0) p = direct_safe_oppo_behind_6(v);
  if (p < 0) p = behind_6_anyway(v);
  if (p < 0) p = adjust_for_safe_direct(v);
  if (p < 0) p = any1_ahead_6_and_not_behind_on_safe(v);
  if (p < 0) p = any1_ahead_6_anyway(v);
  if (p < 0) p = move_anyone_dont_go_ahead_of_anyone(v);
  if (p < 0) p = move_for_wining(v);
  if (p < 0) p = move_anything_anyway(v);
  return p;
}

}  // namespace rules
