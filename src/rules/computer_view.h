// The board as the computer's ladder sees it from the seat to play: its own
// pieces by number, and the squares where opponents stand, as bit masks.
// The queries the ladder's strategies ask are here, so they can be tested.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "rules/moves.h"

namespace rules {

namespace detail {
// Bits lo..hi (inclusive) of a mask over the numbers 0..63.
constexpr uint64_t span_bits(int lo, int hi) {
  if (lo < 0) lo = 0;
  if (hi > 63) hi = 63;
  if (lo > hi) return 0;
  return (~0ULL >> (63 - hi)) & (~0ULL << lo);
}
}  // namespace detail

struct ComputerView {
  int die = 0;
  std::array<int, kPieces> number{};  // computer_number of each own piece
  std::array<int, kPieces> step{};
  // Own pieces by bit: in the yard, home, movable with this die.
  unsigned dead = 0, won = 0, eligible = 0;
  // The numbers where an opponent stands on the loop (the other seats'
  // pieces out of their yards and not yet on their home runs).
  uint64_t them = 0;

  ComputerView(const MatchState& s, int d) : die(d) {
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

  // An opponent within `box` squares behind the number p, across the wrap.
  bool behind(int p, int box) const {
    using detail::span_bits;
    if (p > box) return (them & span_bits(p - box, p - 1)) != 0;
    return (them & (span_bits(p - box + kLoop, kLoop) | span_bits(1, p - 1))) != 0;
  }
  // An opponent within the die's reach ahead of p (no wrap).
  bool ahead(int p) const { return (them & detail::span_bits(p + 1, p + die)) != 0; }
  // The number of the nearest opponent at p or ahead, below 52, or -1.
  int nearest_ahead(int p) const {
    const uint64_t m = them & detail::span_bits(p < 1 ? 1 : p, kComputerLoopEnd - 1);
    return m ? std::countr_zero(m) : -1;
  }
  bool opponent_on(int n) const { return n >= 0 && n <= 63 && (them >> n & 1u); }

  // The movable pieces, highest number first, ties in piece order (the
  // ladder's bubble sort); returns how many.
  int by_number(std::array<int, kPieces>& list) const {
    int n = 0;
    for (int i = 0; i < kPieces; ++i)
      if (eligible >> i & 1u) list[static_cast<size_t>(n++)] = i;
    auto num = [&](int k) { return number[static_cast<size_t>(list[static_cast<size_t>(k)])]; };
    for (int i = 0; i < n; ++i)
      for (int j = n - 2; j >= i; --j)
        if (num(j + 1) > num(j)) std::swap(list[static_cast<size_t>(j)], list[static_cast<size_t>(j + 1)]);
    return n;
  }
};

}  // namespace rules
