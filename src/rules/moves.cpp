#include "rules/moves.h"

#include <array>
#include <bit>
#include <cstdint>

namespace rules {

namespace {

// Per die, piece and step: the piece's bit where it may move from that
// step (a six also takes it out of the yard; a move ends on the finish or
// before it). Four lookups make a seat's moves with no branch on the die;
// a row for every step a byte holds needs no masking, and only its first
// 58 entries are ever read.
constexpr auto kLegal = [] {
  std::array<std::array<std::array<uint8_t, 256>, kPieces>, 7> t{};
  for (int die = 1; die <= 6; ++die)
    for (int p = 0; p < kPieces; ++p)
      for (int step = 0; step <= kFinish; ++step)
        if (step == kYard ? die == 6 : step + die <= kFinish)
          t[static_cast<size_t>(die)][static_cast<size_t>(p)][static_cast<size_t>(step)] = static_cast<uint8_t>(1u << p);
  return t;
}();

// The legal moves of a seat's pieces for a die of 1..6.
unsigned movable(const std::array<uint8_t, kPieces>& steps, int die) {
  const auto& t = kLegal[static_cast<size_t>(die)];
  return t[0][steps[0]] | t[1][steps[1]] | t[2][steps[2]] | t[3][steps[3]];
}

// Per colour and step: the loop square where a piece there can be sent
// home, 0 on a safe square and off the loop.
constexpr auto kOpenSquare = [] {
  std::array<std::array<uint8_t, 64>, kColours> t{};
  for (int c = 0; c < kColours; ++c)
    for (int step = 1; step <= kLastLoopStep; ++step) {
      const int sq = loop_square(static_cast<Colour>(c), step);
      t[static_cast<size_t>(c)][static_cast<size_t>(step)] = static_cast<uint8_t>(is_safe_square(sq) ? 0 : sq);
    }
  return t;
}();

// Per colour and loop square: the step of that colour there, or 0xff where
// its path does not pass (no piece ever stands at step 0xff).
constexpr auto kStepHere = [] {
  std::array<std::array<uint8_t, 64>, kColours> t{};
  for (int c = 0; c < kColours; ++c)
    for (int sq = 0; sq < 64; ++sq) {
      const int step = step_on(static_cast<Colour>(c), sq);
      t[static_cast<size_t>(c)][static_cast<size_t>(sq)] = static_cast<uint8_t>(step ? step : 0xff);
    }
  return t;
}();

uint8_t& at(MatchState& s, int seat, int piece) {
  return s.steps[static_cast<size_t>(seat)][static_cast<size_t>(piece)];
}

// To the next seat round that has not finished; with none left the turn
// stays.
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

// The seat to play rolls again, or the turn passes on.
void end_action(MatchState& s, Events& ev, bool again, ExtraRollReason why) {
  if (!again) return pass_turn(s, ev);
  s.phase = Phase::AwaitingRoll;
  ev.push(EventKind::ExtraRoll, s.turn).value = static_cast<uint8_t>(why);
}

// The pieces a move onto loop square `sq` sends home: none on a safe square.
// The scan runs over the seats in order, and the mover's own seat with a
// piece there clears what the seats before it gave, so it only protects
// against the seats it comes before.
bool capture(MatchState& s, int piece, Events& ev) {
  const int me = s.turn;
  const int sq = kOpenSquare[static_cast<size_t>(s.colour(me)) & 3][static_cast<size_t>(s.step(me, piece) & 63)];
  if (sq == 0) return false;
  // Whether an opponent stands there (the mover's own pieces alone send
  // nobody home): a seat's four steps compared at once, as most moves land
  // beside nobody.
  constexpr uint32_t kOnes = 0x01010101u, kHighs = 0x80808080u;
  bool anyone = false;
  for (int seat = 0; seat < s.seat_count; ++seat) {
    const auto& st = s.steps[static_cast<size_t>(seat)];
    const uint32_t word = static_cast<uint32_t>(st[0]) | static_cast<uint32_t>(st[1]) << 8 |
                          static_cast<uint32_t>(st[2]) << 16 | static_cast<uint32_t>(st[3]) << 24;
    const uint32_t target = kStepHere[static_cast<size_t>(s.colour(seat)) & 3][static_cast<size_t>(sq)];
    const uint32_t x = word ^ (kOnes * target);
    anyone |= (seat != me) & (((x - kOnes) & ~x & kHighs) != 0);
  }
  if (!anyone) return false;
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
    if (s.step(me, p) != kFinish) return end_action(s, ev, true, ExtraRollReason::Finish);
  s.seats[static_cast<size_t>(me)].finished = true;
  s.order[s.finished_count++ & 3] = static_cast<uint8_t>(me);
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

// Out of the yard onto the start square (a safe one, so nobody is sent
// home there), or on by the die.
void apply(MatchState& s, int piece, Events& ev) {
  const int me = s.turn;
  uint8_t& step = at(s, me, piece);
  const int from = step;
  step = static_cast<uint8_t>(from == kYard ? 1 : from + s.die);
  Event& e = ev.push(EventKind::Moved, me);
  e.piece = static_cast<uint8_t>(piece);
  e.from = static_cast<uint8_t>(from);
  e.to = step;
  const bool captured = capture(s, piece, ev);
  if (s.step(me, piece) == kFinish) [[unlikely]] {
    ev.push(EventKind::PieceHome, me).piece = static_cast<uint8_t>(piece);
    piece_home(s, ev);
    return;
  }
  const bool six = s.die == 6;
  end_action(s, ev, six || captured, six ? ExtraRollReason::Six : ExtraRollReason::Capture);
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
  return static_cast<uint8_t>(movable(s.steps[static_cast<size_t>(seat)], die));
}

Result roll(MatchState& s, int value, Events& ev) {
  if (s.phase != Phase::AwaitingRoll) return Result::WrongPhase;
  if (value < 1 || value > 6) return Result::BadDie;
  const int me = s.turn;
  const bool six = value == 6;
  s.die = static_cast<uint8_t>(value);
  ev.push(EventKind::Rolled, me).value = s.die;
  s.sixes = static_cast<uint8_t>(s.sixes + six);
  if (six & (s.sixes >= 3)) [[unlikely]] {
    ev.push(EventKind::Forfeit, me);
    pass_turn(s, ev);
    return Result::Ok;
  }
  const unsigned mask = me < s.seat_count ? movable(s.steps[static_cast<size_t>(me & 3)], value) : 0u;
  if (mask == 0) {
    ev.push(EventKind::NoMove, me);
    end_action(s, ev, six, ExtraRollReason::Six);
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
