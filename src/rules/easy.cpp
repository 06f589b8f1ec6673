// Easy: a beginner. Sees a capture only half the time, usually but not
// always brings a piece out on a six, and otherwise pushes its lead piece
// or moves any piece at all, blind to the pieces chasing it.
#include <bit>

#include "rules/levels.h"
#include "rules/moves.h"

namespace rules::detail {

namespace {

uint64_t next(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Percent chances of seeing each kind of move.
constexpr int kSeesCapture = 50;
constexpr int kBringsOut = 70;
constexpr int kPushesLead = 20;

bool captures(const MatchState& ready, int piece) {
  MatchState t = ready;
  Events ev;
  move(t, piece, ev);
  for (const Event& e : ev)
    if (e.kind == EventKind::Captured) return true;
  return false;
}

}  // namespace

int choose_easy(const MatchState& s, int die, uint64_t random) {
  const uint8_t legal = legal_moves(s, s.turn, die);
  const MatchState ready = at_move(s, die);
  uint64_t x = random;
  auto chance = [&](int percent) { return static_cast<int>(next(x) % 100) < percent; };
  const int seat = s.turn;

  if (chance(kSeesCapture))
    for (int p = 0; p < kPieces; ++p)
      if ((legal >> p & 1u) && captures(ready, p)) return p;
  if (die == 6 && chance(kBringsOut))
    for (int p = 0; p < kPieces; ++p)
      if ((legal >> p & 1u) && s.step(seat, p) == kYard) return p;
  if (chance(kPushesLead)) {
    int best = -1;
    for (int p = 0; p < kPieces; ++p)
      if ((legal >> p & 1u) && (best < 0 || s.step(seat, p) > s.step(seat, best))) best = p;
    return best;
  }
  int k = static_cast<int>(next(x) % static_cast<uint64_t>(std::popcount(legal)));
  for (int p = 0; p < kPieces; ++p)
    if ((legal >> p & 1u) && k-- == 0) return p;
  return -1;
}

}  // namespace rules::detail
