// Hard: expectimax over the next rolls. Each of its moves is followed
// through the dice that come after it (its own extra rolls too), the
// opponents answering each roll with the move that looks best to them, and
// the positions reached are scored on the race, the safety of the pieces
// and the threats on both sides.
#include <array>
#include <bit>

#include "rules/levels.h"
#include "rules/moves.h"

namespace rules::detail {

namespace {

// The weights of the score, in steps of the race.
constexpr double kOut = 20;       // a piece out of its yard
constexpr double kHomeRun = 6;    // on its home run: nobody can reach it
constexpr double kFinished = 8;   // home
constexpr double kDanger = 1.0;   // share of a piece's worth lost if hit
constexpr double kThreat = 0.3;   // share of a hittable piece's worth
constexpr double kWin = 10000;
// Rolls followed after the move chosen.
constexpr int kDepth = 2;

double worth(int step) {
  if (step == kYard) return 0;
  if (step == kFinish) return kOut + kFinish + kFinished;
  return kOut + step + (step > kLastLoopStep ? kHomeRun : 0);
}

// The chance that a piece on loop square `sq` is hit by the next roll of a
// seat whose pieces stand on loop squares `from` at steps `steps`.
double hit_chance(int sq, const std::array<int, kPieces>& from, const std::array<uint8_t, kPieces>& steps) {
  unsigned near = 0, far = 0;  // bit d: some piece is d squares behind
  for (int p = 0; p < kPieces; ++p) {
    if (from[static_cast<size_t>(p)] <= 0) continue;
    const int dist = (sq - from[static_cast<size_t>(p)] + kLoop) % kLoop;
    if (dist == 0 || steps[static_cast<size_t>(p)] + dist > kLastLoopStep) continue;
    if (dist <= 6) near |= 1u << dist;
    else if (dist <= 12) far |= 1u << (dist - 6);
  }
  if (!near && !far) return 0;
  const int n = std::popcount(near), f = std::popcount(far);
  // The far ones take a six and then the rest, unless that six already hit.
  return n / 6.0 + ((near >> 6 & 1u) ? 0 : 1) / 6.0 * (f / 6.0);
}

struct Board {
  std::array<std::array<int, kPieces>, kMaxSeats> sq{};  // loop square, 0 off the loop
};

Board board_of(const MatchState& s) {
  Board b;
  for (int seat = 0; seat < s.seat_count; ++seat)
    for (int p = 0; p < kPieces; ++p) {
      const int ls = loop_square(s.colour(seat), s.step(seat, p));
      b.sq[static_cast<size_t>(seat)][static_cast<size_t>(p)] = ls > 0 ? ls : 0;
    }
  return b;
}

// The score of one seat: its race, less what its open pieces may lose, plus
// a little for the pieces it may hit.
double value(const MatchState& s, const Board& b, int seat) {
  double v = 0;
  for (int p = 0; p < kPieces; ++p) {
    const int step = s.step(seat, p);
    const double w = worth(step);
    v += w;
    const int sq = b.sq[static_cast<size_t>(seat)][static_cast<size_t>(p)];
    if (sq == 0 || is_safe_square(sq)) continue;
    double safe = 1;
    for (int o = 0; o < s.seat_count; ++o) {
      if (o == seat || s.seats[static_cast<size_t>(o)].finished) continue;
      safe *= 1 - hit_chance(sq, b.sq[static_cast<size_t>(o)], s.steps[static_cast<size_t>(o)]);
    }
    v -= (1 - safe) * w * kDanger;
  }
  for (int o = 0; o < s.seat_count; ++o) {
    if (o == seat) continue;
    for (int p = 0; p < kPieces; ++p) {
      const int sq = b.sq[static_cast<size_t>(o)][static_cast<size_t>(p)];
      if (sq == 0 || is_safe_square(sq)) continue;
      v += hit_chance(sq, b.sq[static_cast<size_t>(seat)], s.steps[static_cast<size_t>(seat)]) *
           worth(s.step(o, p)) * kThreat;
    }
  }
  return v;
}

// The position for `me`: its score against the best of the others.
double eval(const MatchState& s, int me) {
  const Board b = board_of(s);
  double mine = 0, best = -1e18;
  for (int seat = 0; seat < s.seat_count; ++seat) {
    if (seat != me && s.seats[static_cast<size_t>(seat)].finished) continue;
    const double v = value(s, b, seat);
    if (seat == me) mine = v;
    else if (v > best) best = v;
  }
  return best < -1e17 ? mine : mine - best;
}

double node(const MatchState& s, int me, int depth);

// The state after `piece` moves.
MatchState moved(const MatchState& s, int piece) {
  MatchState t = s;
  Events ev;
  move(t, piece, ev);
  return t;
}

// After a roll that left a choice: `me` takes the best by the search, an
// opponent the best by its own score.
double choice(const MatchState& s, int me, int depth) {
  const uint8_t legal = legal_moves(s);
  if (s.turn == me) {
    double best = -1e18;
    for (int p = 0; p < kPieces; ++p)
      if (legal >> p & 1u) {
        const double v = node(moved(s, p), me, depth);
        if (v > best) best = v;
      }
    return best;
  }
  double best = -1e18;
  MatchState pick;
  for (int p = 0; p < kPieces; ++p)
    if (legal >> p & 1u) {
      MatchState t = moved(s, p);
      const double v = t.seats[s.turn].finished ? 1e17 : eval(t, s.turn);
      if (v > best) best = v, pick = t;
    }
  return node(pick, me, depth);
}

double node(const MatchState& s, int me, int depth) {
  if (s.seats[static_cast<size_t>(me)].finished) return kWin;
  if (s.phase == Phase::Over) return -kWin;
  if (depth == 0) return eval(s, me);
  double sum = 0;
  for (int d = 1; d <= 6; ++d) {
    MatchState t = s;
    Events ev;
    roll(t, d, ev);
    sum += t.phase == Phase::AwaitingMove ? choice(t, me, depth - 1) : node(t, me, depth - 1);
  }
  return sum / 6;
}

}  // namespace

int choose_hard(const MatchState& s, int die) {
  const MatchState ready = at_move(s, die);
  const uint8_t legal = legal_moves(ready);
  int best = -1;
  double best_v = 0;
  for (int p = 0; p < kPieces; ++p)
    if (legal >> p & 1u) {
      const double v = node(moved(ready, p), ready.turn, kDepth);
      if (best < 0 || v > best_v) best = p, best_v = v;
    }
  return best;
}

}  // namespace rules::detail
