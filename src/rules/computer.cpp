#include "rules/computer.h"

#include <array>
#include <bit>
#include <cstdint>

#include "rules/levels.h"
#include "rules/moves.h"

namespace rules {

namespace {

// The ladder of strategies, tried in order; the first that picks a piece
// wins, and it picks its first piece.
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
  kRungs,
  kEligible = kRungs,  // not a rung: the piece may move
};
constexpr unsigned kAllRungs = (1u << kRungs) - 1;

// An own piece's number (steps 1..51 keep theirs, the home run and the
// finish count one more), 63 for a step no piece takes.
constexpr auto kOwnNumber = [] {
  std::array<uint8_t, 256> t{};
  for (int step = 0; step < 256; ++step)
    t[static_cast<size_t>(step)] = static_cast<uint8_t>(step <= kFinish ? computer_number(Colour::Yellow, Colour::Yellow, step) : 63);
  return t;
}();

// Per frame, colour and step: the number an opponent's piece has, for
// every step a byte can hold (0 for none).
constexpr auto kTheirNumber = [] {
  std::array<std::array<std::array<uint8_t, 256>, kColours>, kColours> t{};
  for (int f = 0; f < kColours; ++f)
    for (int c = 0; c < kColours; ++c)
      for (int step = 0; step < 256; ++step)
        t[static_cast<size_t>(f)][static_cast<size_t>(c)][static_cast<size_t>(step)] =
            static_cast<uint8_t>(computer_number(static_cast<Colour>(f), static_cast<Colour>(c), step));
  return t;
}();

// Per die and own number: the rungs the piece is on as far as they depend
// on the piece and the die alone; what the opponents add is masked in at
// the choice.
constexpr auto kRungsOf = [] {
  std::array<std::array<uint16_t, 64>, 7> t{};
  for (int die = 1; die <= 6; ++die)
    for (int p = 0; p <= kFinish + 1; ++p) {
      if (p == kComputerLoopEnd) continue;  // no own piece has this number
      const int step = p > kComputerLoopEnd ? p - 1 : p;
      const int to = p + die;
      const bool eligible = step == kYard ? die == 6 : step + die <= kFinish;
      const bool dead = step == kYard, on_board = !dead && step != kFinish;
      // On the loop, off the squares the computer counts safe.
      const bool exposed = eligible && !is_computer_safe(p) && p <= kComputerLoopEnd;
      const bool lands_safe = is_computer_safe(to) || to >= kComputerHomeRun;
      unsigned r = 0;
      auto put = [&](int rung, bool on) { r |= static_cast<unsigned>(on) << rung; };
      put(kMoveOutOfHome, die == 6 && dead);
      put(kCheckForWin, on_board && step + die == kFinish);
      put(kDirectKill, on_board && !is_safe_square(to) && to <= kComputerLoopEnd);  // with an opponent on `to`
      put(kDirectSafeOppoBehind6, exposed && lands_safe);                          // with one behind within 6
      put(kBehind6Anyway, exposed);  // with one behind within 6 and none within reach ahead
      put(kAdjustForSafeDirect, exposed && lands_safe);
      put(kAny1Ahead6AndNotBehindOnSafe, eligible && is_computer_safe(p));  // staying behind one ahead, none behind within 7
      put(kAny1Ahead6Anyway, eligible);               // staying behind one at most 6 ahead
      put(kMoveAnyoneDontGoAheadOfAnyone, eligible);  // passing nobody ahead
      put(kMoveForWining, eligible && p >= kComputerHomeRun);
      put(kEligible, eligible);
      t[static_cast<size_t>(die)][static_cast<size_t>(p)] = static_cast<uint16_t>(r);
    }
  return t;
}();

// Bits lo..hi (inclusive) of a mask over the numbers 0..63.
constexpr uint64_t span_bits(int lo, int hi) {
  if (lo < 0) lo = 0;
  if (hi > 63) hi = 63;
  if (lo > hi) return 0;
  return (~0ULL >> (63 - hi)) & (~0ULL << lo);
}

// Per number p: the numbers within `Box` behind it, round the loop.
template <int Box>
constexpr auto kBehind = [] {
  std::array<uint64_t, 64> t{};
  for (int p = 0; p < 64; ++p)
    t[static_cast<size_t>(p)] = p > Box ? span_bits(p - Box, p - 1) : span_bits(p - Box + kLoop, kLoop) | span_bits(1, p - 1);
  return t;
}();
// Per number p: the numbers from p on below 52, where the nearest opponent
// ahead is looked for, shifted down by p.
constexpr auto kAheadOf = [] {
  std::array<uint64_t, 64> t{};
  for (int p = 0; p < 64; ++p) t[static_cast<size_t>(p)] = span_bits(p < 1 ? 1 : p, kComputerLoopEnd - 1) >> p;
  return t;
}();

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
  if (die < 1 || die > 6) return -1;
  const int seat = s.turn;
  // By bit, the numbers where an opponent stands on the loop, counted from
  // the chooser's start (number 0: in a yard, home, or on a home run).
  const auto& numbers = kTheirNumber[static_cast<size_t>(s.colour(seat)) & 3];
  uint64_t them = 0;
  for (int o = 0; o < s.seat_count; ++o) {
    const auto& n = numbers[static_cast<size_t>(s.colour(o)) & 3];
    const auto& st = s.steps[static_cast<size_t>(o)];
    const uint64_t bits = 1ULL << n[st[0]] | 1ULL << n[st[1]] | 1ULL << n[st[2]] | 1ULL << n[st[3]];
    them |= o == seat ? 0 : bits;
  }
  them &= ~1ULL;

  // Per piece, the rungs it is on: its own part looked up, the opponents'
  // part worked out from `them` seen from the piece's number.
  const uint64_t reach = (1ULL << die) - 1;  // the squares a move passes, by distance - 1
  std::array<unsigned, kPieces> on{};
  std::array<int, kPieces> number{};
  for (int i = 0; i < kPieces; ++i) {
    const int p = kOwnNumber[s.step(seat, i)];
    number[static_cast<size_t>(i)] = p;
    const uint64_t here = them >> p;  // bit d: an opponent d ahead
    const bool kill = (here >> die & 1u) != 0;
    const bool ahead = (here & reach << 1) != 0;  // within the die's reach
    // The nearest opponent ahead (below 52), by bit: the move goes no
    // further when it is at least the die away, stays behind it when also
    // at most 6.
    const uint64_t next = here & kAheadOf[static_cast<size_t>(p)];
    const uint64_t nearest = next & (0 - next);
    const bool no_further = nearest > reach;
    const bool stays_behind = no_further && nearest <= 1u << 6;
    const bool behind6 = (them & kBehind<6>[static_cast<size_t>(p)]) != 0;
    const bool behind7 = (them & kBehind<7>[static_cast<size_t>(p)]) != 0;
    const unsigned theirs = 1u << kMoveOutOfHome | 1u << kCheckForWin | 1u << kAdjustForSafeDirect | 1u << kMoveForWining |
                            1u << kEligible | static_cast<unsigned>(kill) << kDirectKill |
                            static_cast<unsigned>(behind6) << kDirectSafeOppoBehind6 |
                            static_cast<unsigned>(behind6 && !ahead) << kBehind6Anyway |
                            static_cast<unsigned>(stays_behind && !behind7) << kAny1Ahead6AndNotBehindOnSafe |
                            static_cast<unsigned>(stays_behind) << kAny1Ahead6Anyway |
                            static_cast<unsigned>(no_further) << kMoveAnyoneDontGoAheadOfAnyone;
    on[static_cast<size_t>(i)] = kRungsOf[static_cast<size_t>(die)][static_cast<size_t>(p)] & theirs;
  }
  const unsigned any = (on[0] | on[1] | on[2] | on[3]) & kAllRungs;
  if (any) {
    const int r = std::countr_zero(any);
    const unsigned pieces = (on[0] >> r & 1u) | (on[1] >> r & 1u) << 1 | (on[2] >> r & 1u) << 2 | (on[3] >> r & 1u) << 3;
    return std::countr_zero(pieces);
  }
  // Move anything anyway: the eligible piece furthest on, the first of equals.
  int best = -1, best_number = -1;
  for (int i = 0; i < kPieces; ++i) {
    const bool better = (on[static_cast<size_t>(i)] >> kEligible & 1u) && number[static_cast<size_t>(i)] > best_number;
    best = better ? i : best;
    best_number = better ? number[static_cast<size_t>(i)] : best_number;
  }
  return best;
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
