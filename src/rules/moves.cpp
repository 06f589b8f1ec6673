#include "rules/moves.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace rules {

namespace {

// Per die, bit `step` set where a piece at that step may move: a six takes
// it out of the yard, and a move ends on the finish or before it.
constexpr auto kMovableSteps = [] {
  std::array<uint64_t, 7> t{};
  for (int die = 1; die <= 6; ++die)
    for (int step = 0; step <= kFinish; ++step)
      if (step == kYard ? die == 6 : step + die <= kFinish) t[static_cast<size_t>(die)] |= 1ULL << step;
  return t;
}();

uint8_t& at(MatchState& s, int seat, int piece) {
  return s.steps[static_cast<size_t>(seat)][static_cast<size_t>(piece)];
}

// To the next seat that has not finished; with none left the turn stays.
void pass_turn(MatchState& s, Events& ev) {
  s.sixes = 0;
  s.phase = Phase::AwaitingRoll;
  int t = s.turn;
  for (int tries = 0; tries < s.seat_count; ++tries) {
    t = t + 1 == s.seat_count ? 0 : t + 1;
    if (!s.seats[static_cast<size_t>(t)].finished) {
      s.turn = static_cast<uint8_t>(t);
      ev.push(EventKind::TurnPassed, t);
      return;
    }
  }
}

void extra_roll(MatchState& s, Events& ev, ExtraRollReason why) {
  s.phase = Phase::AwaitingRoll;
  ev.push(EventKind::ExtraRoll, s.turn).value = static_cast<uint8_t>(why);
}

// Whether any piece but the mover stands on loop square sq: four steps of a
// seat compared at once, as most moves land beside nobody.
bool anyone_else_on(const MatchState& s, int piece, int sq) {
  constexpr uint32_t kOnes = 0x01010101u, kHighs = 0x80808080u;
  for (int seat = 0; seat < s.seat_count; ++seat) {
    const int step = step_on(s.colour(seat), sq);
    if (step == 0) continue;
    std::array<uint8_t, kPieces> steps = s.steps[static_cast<size_t>(seat)];
    if (seat == s.turn) steps[static_cast<size_t>(piece)] = 0xff;  // not the mover itself
    uint32_t word;
    std::memcpy(&word, steps.data(), sizeof word);
    const uint32_t x = word ^ (kOnes * static_cast<uint32_t>(step));
    if ((x - kOnes) & ~x & kHighs) return true;
  }
  return false;
}

// The pieces a move onto loop square `sq` sends home. The scan runs over the
// seats in order: the mover's own seat with a piece there clears what the
// seats before it gave, and a safe square ends each seat's scan, so both
// only protect against the seats they come before or within.
bool capture(MatchState& s, int piece, Events& ev) {
  const int me = s.turn;
  const Colour mine = s.colour(me);
  const int sq = loop_square(mine, s.step(me, piece));
  if (sq == kOffLoop) return false;
  if (!anyone_else_on(s, piece, sq)) return false;
  const bool safe = is_safe_square(sq);
  std::array<uint8_t, kMaxVictims> victim_seat, victim_piece, victim_from;  // left unset: the hot path
  int n = 0;
  bool captured = false;
  for (int seat = 0; seat < s.seat_count; ++seat) {
    const Colour c = s.colour(seat);
    for (int p = 0; p < kPieces; ++p) {
      if (seat == me && p == piece) continue;
      const int step = s.step(seat, p);
      if (loop_square(c, step) != sq) continue;
      if (seat == me) {
        captured = false;
        break;
      }
      if (safe) break;
      victim_seat[static_cast<size_t>(n)] = static_cast<uint8_t>(seat);
      victim_piece[static_cast<size_t>(n)] = static_cast<uint8_t>(p);
      victim_from[static_cast<size_t>(n++)] = static_cast<uint8_t>(step);
      captured = true;
    }
  }
  if (!captured) return false;
  if (n >= 2) {
    victim_seat[static_cast<size_t>(n)] = static_cast<uint8_t>(me);
    victim_piece[static_cast<size_t>(n)] = static_cast<uint8_t>(piece);
    victim_from[static_cast<size_t>(n++)] = static_cast<uint8_t>(s.step(me, piece));
  }
  Event& e = ev.push(EventKind::Captured, me);
  e.victim_count = static_cast<uint8_t>(n);
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    e.victims[i] = {victim_seat[i], victim_piece[i], victim_from[i]};
    at(s, victim_seat[i], victim_piece[i]) = kYard;
  }
  return true;
}

// The seat to play has its last piece home, or gets another roll for one.
void piece_home(MatchState& s, Events& ev) {
  const int me = s.turn;
  for (int p = 0; p < kPieces; ++p)
    if (s.step(me, p) != kFinish) return extra_roll(s, ev, ExtraRollReason::Finish);
  s.seats[static_cast<size_t>(me)].finished = true;
  s.order[s.finished_count++] = static_cast<uint8_t>(me);
  ev.push(EventKind::SeatFinished, me).value = s.finished_count;
  if (s.mode == Mode::Computer) {
    s.phase = Phase::Over;
    ev.push(EventKind::MatchOver, me);
    return;
  }
  const bool over = s.finished_count + 1 >= s.seat_count;
  pass_turn(s, ev);
  if (over) {
    s.phase = Phase::Over;
    ev.push(EventKind::MatchOver, s.turn);
  }
}

void apply(MatchState& s, int piece, Events& ev) {
  const int me = s.turn;
  uint8_t& step = at(s, me, piece);
  const int from = step;
  if (from == kYard) {
    // Out onto the start square: a safe square, so nothing is captured.
    step = 1;
    Event& e = ev.push(EventKind::Moved, me);
    e.piece = static_cast<uint8_t>(piece);
    e.to = 1;
    if (s.die == 6) extra_roll(s, ev, ExtraRollReason::Six);
    else pass_turn(s, ev);
    return;
  }
  step = static_cast<uint8_t>(from + s.die);
  Event& e = ev.push(EventKind::Moved, me);
  e.piece = static_cast<uint8_t>(piece);
  e.from = static_cast<uint8_t>(from);
  e.to = step;
  const bool captured = capture(s, piece, ev);
  if (s.step(me, piece) == kFinish) {
    ev.push(EventKind::PieceHome, me).piece = static_cast<uint8_t>(piece);
    piece_home(s, ev);
  } else if (s.die == 6) {
    extra_roll(s, ev, ExtraRollReason::Six);
  } else if (captured) {
    extra_roll(s, ev, ExtraRollReason::Capture);
  } else {
    pass_turn(s, ev);
  }
}

}  // namespace

const char* result_name(Result r) {
  switch (r) {
    case Result::Ok: return "ok";
    case Result::WrongPhase: return "wrong phase";
    case Result::IllegalPiece: return "illegal piece";
    case Result::BadDie: return "bad die value";
  }
  return "?";
}

uint8_t legal_moves(const MatchState& s, int seat, int die) {
  if (seat < 0 || seat >= s.seat_count || die < 1 || die > 6) return 0;
  // Four lookups in one word, no branches: the dice make them unpredictable.
  const uint64_t ok = kMovableSteps[static_cast<size_t>(die)];
  const auto& st = s.steps[static_cast<size_t>(seat)];
  const unsigned mask = static_cast<unsigned>(ok >> st[0] & 1u) | static_cast<unsigned>(ok >> st[1] & 1u) << 1 |
                        static_cast<unsigned>(ok >> st[2] & 1u) << 2 | static_cast<unsigned>(ok >> st[3] & 1u) << 3;
  return static_cast<uint8_t>(mask);
}

Result roll(MatchState& s, int value, Events& ev) {
  if (s.phase != Phase::AwaitingRoll) return Result::WrongPhase;
  if (value < 1 || value > 6) return Result::BadDie;
  const int me = s.turn;
  s.die = static_cast<uint8_t>(value);
  ev.push(EventKind::Rolled, me).value = s.die;
  if (value == 6 && ++s.sixes >= 3) {
    ev.push(EventKind::Forfeit, me);
    pass_turn(s, ev);
    return Result::Ok;
  }
  const uint8_t mask = legal_moves(s, me, value);
  if (mask == 0) {
    ev.push(EventKind::NoMove, me);
    if (value == 6) extra_roll(s, ev, ExtraRollReason::Six);
    else pass_turn(s, ev);
    return Result::Ok;
  }
  s.phase = Phase::AwaitingMove;
  if ((mask & (mask - 1)) == 0) apply(s, std::countr_zero(mask), ev);  // the only piece moves at once
  return Result::Ok;
}

Result move(MatchState& s, int piece, Events& ev) {
  if (s.phase != Phase::AwaitingMove) return Result::WrongPhase;
  if (piece < 0 || piece >= kPieces || !(legal_moves(s) >> piece & 1u)) return Result::IllegalPiece;
  apply(s, piece, ev);
  return Result::Ok;
}

}  // namespace rules
