#include "match/board_check.h"

#include <algorithm>
#include <array>
#include <span>

#include "match/board_controller.h"
#include "pieces/records.h"

namespace match {

namespace {
std::string where(size_t seat, size_t piece) {
  return "seat " + std::to_string(seat) + " piece " + std::to_string(piece);
}

// What one record must hold on its own: in range, is_won only on the
// finish, eligible only in turn, the numbers of its square and the rules'
// step (a piece still moving or walking home is held only to its range).
// Inlined: it runs for every piece after every event.
[[gnu::always_inline]] inline std::string record_fault(const BoardController& bc, size_t s, size_t i, const token* t, bool lags) {
  auto who = [s, i] { return where(s, i); };
  const rules::MatchState& st = bc.state();
  const int pos = t->position;
  if (pos < 0 || pos > rules::kFinish) return who() + " at position " + std::to_string(pos);
  if (t->is_won != (pos == rules::kFinish))
    return t->is_won ? who() + " is_won at position " + std::to_string(pos) : who() + " on the finish without is_won";
  if (t->is_eligible && (static_cast<int>(s) != bc.turn || t->is_won))
    return who() + (t->is_won ? " is eligible though finished" : " is eligible out of turn");
  if (lags) return {};
  if (t->is_dead) {
    if (pos != 0) return who() + " in its yard at position " + std::to_string(pos);
  } else {
    if (pos == 0) return who() + " is out of its yard at position 0";
    if (t->his_home) return who() + " is on the board and still holds a yard spot";
    // The squares carry the rules' numbers (the board's own test holds
    // them to it), so these are read from the rules' tables.
    const rules::Colour colour = st.colour(static_cast<int>(s));
    if (t->global_pos != rules::loop_square(colour, pos) || t->adjust_no != rules::square_id(colour, pos) ||
        t->token_ai_pos != rules::computer_number(rules::Colour::Red, colour, pos))
      return who() + " at position " + std::to_string(pos) + " carries another square's numbers";
  }
  const int step = st.step(static_cast<int>(s), static_cast<int>(i));
  if (pos != step) return who() + " at position " + std::to_string(pos) + " where the rules have step " + std::to_string(step);
  return {};
}
}  // namespace

std::string piece_fault(const BoardController& bc, int seat, int piece) {
  const std::span<token* const> recs = bc.records(seat);
  if (piece < 0 || static_cast<size_t>(piece) >= recs.size() || seat >= bc.state().seat_count) return {};
  return record_fault(bc, static_cast<size_t>(seat), static_cast<size_t>(piece), recs[static_cast<size_t>(piece)],
                      bc.lagging(seat, piece));
}

std::string board_fault(const BoardController& bc) {
  const size_t seats = bc.token_Master_List.size();
  if (seats > rules::kMaxSeats) return "more than four seats";
  if (bc.box_Master_List.size() != seats || bc.home_Master_List.size() != seats || bc.master_is_won.size() != seats)
    return "the per-seat lists differ in length";
  const rules::MatchState& st = bc.state();
  if (seats && seats != st.seat_count) return "the board has " + std::to_string(seats) + " seats, the rules " + std::to_string(st.seat_count);
  // Checked after every event: the texts are made only for a fault. The
  // lists as kept when the match started hold each piece once; others are
  // searched for a piece listed twice.
  std::array<const eng::Object*, rules::kMaxSeats * rules::kPieces> seen;
  size_t seen_count = 0;
  auto first_sight = [&](const eng::Object* p) {
    for (size_t k = 0; k < seen_count; ++k)
      if (seen[k] == p) return false;
    seen[seen_count++] = p;
    return true;
  };
  bool as_kept = true;
  for (size_t s = 0; s < seats && as_kept; ++s) {
    const std::span<eng::Object* const> kept = bc.kept_pieces(static_cast<int>(s));
    const auto& pieces = bc.token_Master_List[s];
    as_kept = kept.size() == pieces.size() && bc.records(static_cast<int>(s)).size() == pieces.size() &&
              std::equal(pieces.begin(), pieces.end(), kept.begin());
  }
  for (size_t s = 0; s < seats; ++s) {
    const auto& pieces = bc.token_Master_List[s];
    const auto& homes = bc.home_Master_List[s];
    const auto& path = bc.box_Master_List[s];
    auto seat_text = [s] { return "seat " + std::to_string(s); };
    if (pieces.size() != rules::kPieces || homes.size() != rules::kPieces || path.size() != rules::kFinish)
      return seat_text() + " lacks pieces, spots or squares";
    const std::span<token* const> kept = bc.records(static_cast<int>(s));
    int in_yard = 0;
    bool all_won = true;
    unsigned spots = 0;  // yard spots held, by place in homes
    for (size_t i = 0; i < rules::kPieces; ++i) {
      auto who = [s, i] { return where(s, i); };
      const eng::Object* p = pieces[i];
      if (!as_kept && !first_sight(p)) return who() + " is listed twice";
      const token* t = as_kept ? kept[i] : p->get<token>();
      if (!t) return who() + " has no record";
      if (std::string f = record_fault(bc, s, i, t, bc.lagging(static_cast<int>(s), static_cast<int>(i))); !f.empty())
        return f;
      all_won = all_won && t->is_won;
      if (t->is_dead) {
        ++in_yard;
        unsigned spot = 0;
        while (spot < rules::kPieces && homes[spot] != t->his_home) ++spot;
        if (spot == rules::kPieces) return who() + " is in its yard without a spot of its own";
        if (t->his_home->home_pos != 1) return who() + " stands on a yard spot marked free";
        if (spots >> spot & 1u) return who() + " shares its yard spot";
        spots |= 1u << spot;
      }
    }
    int taken = 0;
    for (const box_script* h : homes) {
      if (h->home_pos != 0 && h->home_pos != 1) return seat_text() + " has a yard spot with home_pos " + std::to_string(h->home_pos);
      taken += h->home_pos;
    }
    if (taken != in_yard)
      return seat_text() + " has " + std::to_string(taken) + " yard spots taken for " + std::to_string(in_yard) + " pieces in its yard";
    // The last piece home is is_won a moment before its seat counts as finished.
    if (bc.master_is_won[s] && !all_won) return seat_text() + " finished with a piece still out";
    if (bc.master_is_won[s] && !st.seats[s].finished) return seat_text() + " finished on the board, not in the rules";
  }
  return {};
}

}  // namespace match
