#include "rules/computer.h"

#include <array>
#include <utility>

#include "rules/levels.h"
#include "rules/moves.h"

namespace rules {

namespace {

// The pieces as the ladder sees them, in the computer's numbering.
struct Piece {
  int number = 0;  // computer_number from the chooser's start
  int step = 0;
  bool dead = false, won = false, eligible = false;
};

struct View {
  int die = 0;
  std::array<Piece, kPieces> me{};
  std::array<Piece, kPieces * (kMaxSeats - 1)> them{};  // the other seats', in seat order
  int them_count = 0;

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
      for (int p = 0; p < kPieces; ++p) {
        const int step = s.step(o, p);
        them[static_cast<size_t>(them_count++)] = {computer_number(frame, s.colour(o), step), step, step == kYard,
                                                   step == kFinish, false};
      }
    }
  }

  static bool live(const Piece& o) { return !o.dead && !o.won && o.number != 0; }

  // An opponent within `box` squares behind the number p.
  bool behind(int p, int box) const {
    for (int i = 0; i < them_count; ++i) {
      const Piece& o = them[static_cast<size_t>(i)];
      if (!live(o)) continue;
      const int q = o.number;
      if (p > box) {
        if (p - box <= q && q < p) return true;
      } else if ((p - box + kLoop <= q && q <= kLoop) || (1 <= q && q < p)) {
        return true;
      }
    }
    return false;
  }

  // An opponent within the die's reach ahead of p.
  bool ahead(int p) const {
    for (int i = 1; i <= die; ++i)
      for (int k = 0; k < them_count; ++k)
        if (live(them[static_cast<size_t>(k)]) && them[static_cast<size_t>(k)].number == p + i) return true;
    return false;
  }

  // The number of the nearest opponent at p or ahead, below 52 (of several
  // there, the first listed), or -1.
  int nearest_ahead(int p) const {
    int best = -1, best_n = kComputerLoopEnd;
    for (int i = 0; i < them_count; ++i) {
      const Piece& o = them[static_cast<size_t>(i)];
      const int n = o.number;
      if (o.dead || o.won || n == 0 || n < p || n >= best_n) continue;
      best = n;
      best_n = n;
    }
    return best;
  }
};

using Strategy = int (*)(const View&);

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
    for (int j = 0; j < v.them_count; ++j) {
      const Piece& o = v.them[static_cast<size_t>(j)];
      if (o.dead || o.won) continue;
      const int q = o.number;
      if (!is_safe_square(q) && q <= kComputerLoopEnd && t.number + v.die == q) return i;
    }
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

constexpr std::array<Strategy, 11> kLadder = {
    move_out_of_home,        check_for_win,      direct_kill, direct_safe_oppo_behind_6,
    behind_6_anyway,         adjust_for_safe_direct, any1_ahead_6_and_not_behind_on_safe,
    any1_ahead_6_anyway,     move_anyone_dont_go_ahead_of_anyone, move_for_wining,
    move_anything_anyway,
};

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
  const View v(s, die);
  for (Strategy st : kLadder)
    if (int p = st(v); p >= 0) return p;
  return -1;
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
