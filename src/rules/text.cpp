/*
 * Writes a match state as one line of text, reads such a line back, and judges whether a state is
 * consistent. Reading goes once from left to right through a cursor and fills the state field by
 * field. The finished flags are then derived from the order, `state_fault` checks the whole, and
 * the state is written out again and compared with the input. Writer and reader must therefore
 * change together, down to each space and word.
 */
#include "rules/text.h"

#include <charconv>

#include "rules/moves.h"

namespace rules {

namespace {

const char* mode_name(Mode m) { return m == Mode::Computer ? "computer" : "local"; }
const char* phase_name(Phase p) {
  switch (p) {
    case Phase::AwaitingRoll: return "roll";
    case Phase::AwaitingMove: return "move";
    case Phase::Over: return "over";
  }
  return "?";
}

// Must agree with `piece_home` in moves.cpp. A local match of four is over at three finished
// seats, as 3 + 1 >= 4.
bool match_over(const MatchState& s) {
  return s.mode == Mode::Computer ? s.finished_count >= 1 : s.finished_count + 1 >= s.seat_count;
}

// The cursor moves only on a match, so after a refused word or number `at()` still points to where
// it should have begun.
class Reader {
 public:
  explicit Reader(std::string_view t) : t_(t) {}
  size_t at() const { return i_; }
  bool done() const { return i_ == t_.size(); }
  bool lit(std::string_view w) {
    // `i_` never passes the end, so `substr` cannot throw; near the end it gives a shorter view,
    // which fails the comparison.
    if (t_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  // A decimal number of at most three digits.
  bool num(int& out) {
    size_t j = i_;
    while (j < t_.size() && j - i_ < 4 && t_[j] >= '0' && t_[j] <= '9') ++j;
    // The scan takes up to four digits so that "1234" is refused here instead of being read as 123
    // with a 4 left over. "007" passes as 7 and is refused only by the final comparison in
    // `from_text`.
    if (j == i_ || j - i_ > 3) return false;
    auto r = std::from_chars(t_.data() + i_, t_.data() + j, out);
    if (r.ec != std::errc()) return false;
    i_ = j;
    return true;
  }
  // The index of the word becomes the enum value: "computer" is entry 1, Mode::Computer. The first
  // word that fits wins, so no word may be the beginning of a later one.
  template <class T, size_t N>
  bool one_of(const std::array<std::string_view, N>& words, T& out) {
    for (size_t k = 0; k < N; ++k)
      if (lit(words[k])) {
        out = static_cast<T>(k);
        return true;
      }
    return false;
  }

 private:
  std::string_view t_;
  size_t i_ = 0;
};

// These tables follow the order of their enums and must spell the words as `to_text` does, or the
// final comparison would refuse them.
constexpr std::array<std::string_view, 4> kColourWords = {"yellow", "green", "red", "blue"};
constexpr std::array<std::string_view, 2> kModeWords = {"local", "computer"};
constexpr std::array<std::string_view, 3> kPhaseWords = {"roll", "move", "over"};

// Keeps the pointer, not a copy, so `why` has to outlive the result; string literals do.
FromText fail(const char* why, size_t at) {
  FromText f;
  f.error = why;
  f.offset = at;
  return f;
}

}  // namespace

// Expects a state that `state_fault` accepts, since the counts index the arrays unchecked. The
// finished flags are not written, as the order implies them.
std::string to_text(const MatchState& s) {
  std::string t = "ludo-match " + std::to_string(kTextVersion) + " mode=" + mode_name(s.mode) + " seats=";
  for (int i = 0; i < s.seat_count; ++i) {
    if (i) t += ',';
    t += colour_name(s.colour(i));
    if (s.seats[static_cast<size_t>(i)].computer) t += '*';
  }
  t += " turn=" + std::to_string(s.turn) + " die=" + std::to_string(s.die) + " sixes=" + std::to_string(s.sixes);
  t += std::string(" phase=") + phase_name(s.phase) + " steps=";
  for (int i = 0; i < s.seat_count; ++i) {
    if (i) t += '/';
    for (int p = 0; p < kPieces; ++p) {
      if (p) t += '.';
      t += std::to_string(s.step(i, p));
    }
  }
  t += " order=";
  if (s.finished_count == 0) t += '-';
  for (int i = 0; i < s.finished_count; ++i) {
    if (i) t += ',';
    t += std::to_string(s.order[static_cast<size_t>(i)]);
  }
  return t;
}

// The order of the checks matters: the seat count, steps, turn and die are bounded before
// `legal_moves` and the seat lookup at the end use them.
const char* state_fault(const MatchState& s) {
  if (s.seat_count < 2 || s.seat_count > kMaxSeats) return "two to four seats";
  unsigned colours = 0;
  for (int i = 0; i < kMaxSeats; ++i) {
    const Seat& seat = s.seats[static_cast<size_t>(i)];
    if (i >= s.seat_count) {
      // The text does not carry these seats, but comparing two states does include them, so they
      // must hold the defaults.
      if (seat != Seat{} || s.steps[static_cast<size_t>(i)] != std::array<uint8_t, kPieces>{})
        return "a seat past the last one holds something";
      continue;
    }
    if (static_cast<int>(seat.colour) >= kColours) return "no such colour";
    if (colours >> static_cast<int>(seat.colour) & 1u) return "a colour in two seats";
    colours |= 1u << static_cast<int>(seat.colour);
    for (int p = 0; p < kPieces; ++p)
      if (s.step(i, p) > kFinish) return "a step past the finish";
  }
  if (s.finished_count > s.seat_count) return "more finished seats than seats";
  unsigned finished = 0;
  for (int i = 0; i < kMaxSeats; ++i) {
    const int o = s.order[static_cast<size_t>(i)];
    if (i >= s.finished_count) {
      // 0 is also a real seat number, so only `finished_count` tells a place that is taken from an
      // empty one.
      if (o != 0) return "a place past the finished seats holds a seat";
      continue;
    }
    // The range test comes first and keeps the shift small. With order 2,2 the first entry sets
    // bit 2 and the second finds it set.
    if (o >= s.seat_count || (finished >> o & 1u)) return "the finishing order names a seat twice or none";
    finished |= 1u << o;
  }
  // The flag, the order and the steps each tell whether a seat has finished; all three must agree.
  for (int i = 0; i < s.seat_count; ++i) {
    bool all_home = true;
    for (int p = 0; p < kPieces; ++p) all_home = all_home && s.step(i, p) == kFinish;
    const bool f = (finished >> i & 1u) != 0;
    if (s.seats[static_cast<size_t>(i)].finished != f) return "a finished flag disagrees with the order";
    if (f != all_home) return "a seat is finished exactly when all its pieces are home";
  }
  if (s.turn >= s.seat_count) return "the turn names no seat";
  if (s.die > 6) return "a die beyond 6";
  // A third six passes the turn within `roll`, which resets the count, so 2 is the highest value
  // between actions.
  if (s.sixes > 2) return "more than two sixes pending";
  if (s.sixes > 0 && s.die == 0) return "sixes without a roll";
  // Comes before `match_over`, which would treat an unknown mode as local.
  if (static_cast<int>(s.mode) > 1) return "no such mode";
  const bool over = match_over(s);
  switch (s.phase) {
    case Phase::Over:
      if (!over) return "over before the end";
      break;
    case Phase::AwaitingMove:
      if (over) return "a move after the end";
      // A die of 0 has no legal moves either, so this also refuses a move before the first roll.
      if (legal_moves(s) == 0) return "awaiting a move that no piece can make";
      [[fallthrough]];
    case Phase::AwaitingRoll:
      if (over) return "a roll after the end";
      if (s.seats[s.turn].finished) return "the turn is with a finished seat";
      break;
    default: return "no such phase";
  }
  return nullptr;
}

FromText from_text(std::string_view text) {
  Reader r(text);
  MatchState s;
  int v = 0;
  if (!r.lit("ludo-match ") || !r.num(v)) return fail("not a match state", r.at());
  // Checked before any field, so a text with another layout is reported by its version and not as
  // a misplaced word.
  if (v != kTextVersion) return fail("unknown version", r.at());
  if (!r.lit(" mode=") || !r.one_of(kModeWords, s.mode)) return fail("expected mode=local|computer", r.at());
  if (!r.lit(" seats=")) return fail("expected seats=", r.at());
  // The count grows with each colour read, and a comma demands another; the limit is tested before
  // the seat is indexed.
  for (int i = 0;; ++i) {
    if (i >= kMaxSeats) return fail("more than four seats", r.at());
    Seat& seat = s.seats[static_cast<size_t>(i)];
    if (!r.one_of(kColourWords, seat.colour)) return fail("expected a colour", r.at());
    seat.computer = r.lit("*");
    s.seat_count = static_cast<uint8_t>(i + 1);
    if (!r.lit(",")) break;
  }
  int turn = 0, die = 0, sixes = 0;
  // The bound keeps 256 from becoming 0 in the cast below. Such a number has already been read, so
  // the offset then lies behind it.
  if (!r.lit(" turn=") || !r.num(turn) || turn > 255) return fail("expected turn=N", r.at());
  if (!r.lit(" die=") || !r.num(die) || die > 255) return fail("expected die=N", r.at());
  if (!r.lit(" sixes=") || !r.num(sixes) || sixes > 255) return fail("expected sixes=N", r.at());
  s.turn = static_cast<uint8_t>(turn);
  s.die = static_cast<uint8_t>(die);
  s.sixes = static_cast<uint8_t>(sixes);
  if (!r.lit(" phase=") || !r.one_of(kPhaseWords, s.phase)) return fail("expected phase=roll|move|over", r.at());
  if (!r.lit(" steps=")) return fail("expected steps=", r.at());
  for (int i = 0; i < s.seat_count; ++i) {
    if (i && !r.lit("/")) return fail("expected / between seats", r.at());
    for (int p = 0; p < kPieces; ++p) {
      int step = 0;
      if (p && !r.lit(".")) return fail("expected . between pieces", r.at());
      if (!r.num(step) || step > kFinish) return fail("expected a step 0..57", r.at());
      s.steps[static_cast<size_t>(i)][static_cast<size_t>(p)] = static_cast<uint8_t>(step);
    }
  }
  if (!r.lit(" order=")) return fail("expected order=", r.at());
  if (!r.lit("-")) {
    for (int i = 0;; ++i) {
      int seat = 0;
      // Bounds the index into `order`: with two seats, "0,1,2" is refused at the third entry.
      if (i >= s.seat_count) return fail("more finished seats than seats", r.at());
      if (!r.num(seat) || seat >= s.seat_count) return fail("expected a seat number", r.at());
      s.order[static_cast<size_t>(i)] = static_cast<uint8_t>(seat);
      s.finished_count = static_cast<uint8_t>(i + 1);
      if (!r.lit(",")) break;
    }
  }
  if (!r.done()) return fail("unexpected text after the state", r.at());
  // Must precede `state_fault`, which compares these flags with the order. A seat named twice is
  // caught there.
  for (int i = 0; i < s.finished_count; ++i) s.seats[s.order[static_cast<size_t>(i)]].finished = true;
  // A fault concerns the state as a whole, so the offset is simply the end of the text.
  if (const char* why = state_fault(s)) return fail(why, text.size());
  // One spelling for one state: leading zeros and the like are refused.
  if (to_text(s) != text) return fail("not in the canonical form", 0);
  FromText ok;
  ok.ok = true;
  ok.state = s;
  return ok;
}

}  // namespace rules
