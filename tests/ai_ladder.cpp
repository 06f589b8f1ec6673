// The computer's choice of piece, on positions written into a real
// "computer" scene the way the match leaves them, entered through the
// match's own check_valid_token; and the ladder's queries on the rules'
// view of the board.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ai/computer_ai.h"
#include "match_fixture.h"
#include "rules/computer.h"
#include "rules/computer_view.h"

namespace {

constexpr int Y = 0;  // in the yard

// The yellow position that stands on the computer's number n (1..52): yellow
// starts on loop box 1, the computer (red) on loop box 27.
constexpr int on(int n) { return (n + 25) % 52 + 1; }
static_assert(on(1) == 27 && on(3) == 29 && on(51) == 25 && on(52) == 26);

using Four = std::array<int, 4>;

struct Board : MatchDriver {
  Board() : MatchDriver(0) {}

  // Writes a piece's record as the match leaves it after its moves. A
  // negative yellow position -n means: captured on the computer's number n
  // and back in its yard (the match keeps token_ai_pos until it leaves again).
  void place(int seat, int i, int pos) {
    if (pos < 0) {
      place(seat, i, on(-pos));
      send_home(seat, i);
      return;
    }
    if (pos == 0) return;
    place_on_path(seat, i, pos);
  }

  void send_home(int seat, int i) { bc->place(seat, i, 0); }

  void set(const Four& red, const Four& yellow) {
    for (int i = 0; i < 4; ++i) place(1, i, red[size_t(i)]);
    for (int i = 0; i < 4; ++i) place(0, i, yellow[size_t(i)]);
  }

  // The computer has rolled d; returns the index of the piece that moved.
  int choose(int d) {
    bc->set_turn(1);
    bc->token_to_move = nullptr;
    bc->show_roll(d);
    if (!bc->token_to_move) return -1;
    auto [seat, i] = bc->seat_of(bc->token_to_move);
    EXPECT_EQ(seat, 1);
    return i;
  }

  // Pieces with a running tween: the one move_token started, and no other.
  int moving() {
    int n = 0;
    for (auto& seat : bc->token_Master_List)
      for (eng::Object* p : seat) n += e.tween_count(p) > 0;
    return n;
  }

  // The board as the computer sees it after rolling d.
  rules::ComputerView view(int d) {
    bc->set_turn(1);
    return rules::ComputerView(bc->state(), d);
  }
  // The computer's number of a piece.
  int number(int seat, int i) { return piece(seat, i)->token_ai_pos; }
};

struct Case {
  const char* name;
  int die;
  Four red;     // red path positions: 1..51 are the computer's numbers, 52.. its home column
  Four yellow;  // yellow path positions (on(n) for the computer's number n)
  int moves;
};

const Case kLadder[] = {
    {"higher_step_beats_lower_index", 3, {7, 19, Y, Y}, {on(3), on(15), Y, Y}, 1},
    {"no_capture_on_safe_square_then_safe_destination", 4, {10, 30, Y, Y}, {on(14), Y, Y, Y}, 0},
    {"destination_26_is_safe", 3, {20, 23, Y, Y}, {Y, Y, Y, Y}, 1},
    {"standing_on_26_is_safe", 1, {26, 30, Y, Y}, {Y, Y, Y, Y}, 1},
    {"chaser_behind_across_the_wrap", 2, {10, 3, Y, Y}, {on(51), Y, Y, Y}, 1},
    {"yard_piece_waits_for_six", 5, {Y, 20, 30, Y}, {Y, Y, Y, Y}, 2},
    {"six_leaves_the_yard_before_finish_or_capture", 6, {51, 10, Y, Y}, {on(16), Y, Y, Y}, 2},
    {"exact_finish_before_capture", 3, {10, 54, Y, Y}, {on(13), Y, Y, Y}, 1},
    {"two_captures_lower_computer_index", 3, {10, 20, Y, Y}, {on(23), on(13), Y, Y}, 0},
    {"captured_opponent_in_yard_is_no_target", 3, {10, 20, Y, Y}, {-13, Y, Y, Y}, 1},
    {"captured_opponent_in_yard_is_no_chaser", 2, {20, 10, Y, Y}, {-8, Y, Y, Y}, 0},
    {"home_run_and_finished_opponents_unseen", 1, {30, 12, Y, Y}, {55, 57, Y, Y}, 0},
    {"safe_piece_steps_up_to_opponent_ahead", 2, {30, 9, Y, Y}, {on(13), Y, Y, Y}, 1},
    {"safe_piece_does_not_jump_past_opponent", 4, {30, 9, Y, Y}, {on(12), Y, Y, Y}, 0},
    {"safe_piece_stays_with_chaser_7_behind", 2, {30, 9, Y, Y}, {on(13), on(2), on(33), Y}, 0},
    {"safe_piece_sees_6_ahead", 2, {30, 9, Y, Y}, {on(15), on(33), Y, Y}, 1},
    {"steps_onto_opponent_on_safe_square", 1, {10, 26, Y, Y}, {on(27), on(20), Y, Y}, 1},
    {"chased_piece_into_home_column", 4, {11, 49, Y, Y}, {on(7), on(45), Y, Y}, 1},
    {"chased_piece_with_opponent_in_reach_stays", 3, {10, 30, Y, Y}, {on(7), on(12), on(25), Y}, 1},
    {"entering_home_column_counts_as_safe", 4, {52, 49, Y, Y}, {Y, Y, Y, Y}, 1},
    {"never_past_nearest_opponent", 3, {10, 30, Y, Y}, {on(32), Y, Y, Y}, 0},
    // Steps 9 and 10 both apply: walking up to a far opponent comes first.
    {"far_opponent_ahead_before_home_column", 1, {20, 53, Y, Y}, {on(40), Y, Y, Y}, 0},
    {"home_column_before_highest_number", 1, {53, 54, 20, Y}, {Y, Y, Y, Y}, 0},
    {"home_column_piece_that_cannot_move_is_skipped", 3, {55, 30, 53, Y}, {Y, Y, Y, Y}, 2},
    {"highest_number_last", 1, {5, 33, 18, Y}, {Y, Y, Y, Y}, 1},
    {"equal_numbers_keep_index_order", 1, {12, 30, 30, Y}, {Y, Y, Y, Y}, 1},
    {"single_movable_piece_moves_without_ladder", 2, {Y, Y, 55, Y}, {on(20), Y, Y, Y}, 2},
    {"all_in_yard_six", 6, {Y, Y, Y, Y}, {Y, Y, Y, Y}, 0},
};

TEST(Ladder, PicksThePieceOfTheFirstStrategyThatApplies) {
  for (const Case& c : kLadder) {
    SCOPED_TRACE(c.name);
    Board b;
    b.set(c.red, c.yellow);
    EXPECT_EQ(b.choose(c.die), c.moves);
    // One move started: one piece runs a tween, and no piece may still be tapped.
    EXPECT_EQ(b.moving(), 1);
    EXPECT_GT(b.e.tween_count(b.bc->token_to_move), 0);
    EXPECT_FALSE(b.any_eligible(1));
  }
}

TEST(Ladder, Number26CanBeCaptured) {
  // Yellow never stands on the computer's 26 (the square behind yellow's
  // start), so green does, in a match of three with the ladder on red: 26
  // is safe for the computer's own pieces only, not as a target.
  rules::MatchState s = rules::local_match(3);
  s.turn = 2;
  s.steps[2] = {19, 23, 0, 0};
  s.steps[0][0] = static_cast<uint8_t>(on(15));
  s.steps[1][0] = static_cast<uint8_t>(rules::step_on(rules::Colour::Green, 52));
  ASSERT_EQ(rules::computer_number(rules::Colour::Red, rules::Colour::Green, s.step(1, 0)), 26);
  // Step 4 would move piece 0 to the safe 22 away from its chaser on 15.
  EXPECT_EQ(rules::choose(s, 3), 1);
}

TEST(Ladder, NothingCarriesOverBetweenCalls) {
  Board b;
  b.set({12, 30, Y, Y}, {Y, Y, Y, Y});
  ASSERT_EQ(b.choose(1), 1);
  for (auto& seat : b.bc->token_Master_List)
    for (eng::Object* p : seat) b.e.cancel_tweens(p);
  b.set({40, 30, Y, Y}, {Y, Y, Y, Y});
  EXPECT_EQ(b.choose(1), 0);
}

TEST(Queries, OpponentBehindCountsAcrossTheWrapButNotOnItsOwnSquare) {
  struct Row {
    int p, box;
    int opponent;  // the computer's number
    bool behind;
  };
  const Row rows[] = {
      {3, 6, 51, true}, {3, 6, 49, true}, {3, 6, 48, false}, {3, 6, 52, true}, {3, 6, 2, true},
      {3, 6, 3, false}, {3, 6, 4, false}, {6, 6, 52, true},  {6, 6, 51, false}, {7, 6, 1, true},
      {10, 6, 4, true}, {10, 6, 3, false}, {10, 7, 3, true}, {10, 6, 10, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.p << " box " << r.box << " opponent " << r.opponent);
    Board b;
    b.set({r.p, Y, Y, Y}, {on(r.opponent), Y, Y, Y});
    ASSERT_EQ(b.piece(0, 0)->token_ai_pos, r.opponent);
    EXPECT_EQ(b.view(1).behind(b.number(1, 0), r.box), r.behind);
  }
}

TEST(Queries, OpponentAheadLooksOnlyUpToTheDieWithoutWrap) {
  struct Row {
    int p, d, opponent;
    bool ahead;
  };
  const Row rows[] = {
      {50, 5, 1, false}, {50, 5, 2, false}, {50, 5, 51, true}, {50, 5, 52, true},
      {10, 3, 13, true}, {10, 3, 14, false}, {10, 3, 10, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.p << " d " << r.d << " opponent " << r.opponent);
    Board b;
    b.set({r.p, Y, Y, Y}, {on(r.opponent), Y, Y, Y});
    EXPECT_EQ(b.view(r.d).ahead(b.number(1, 0)), r.ahead);
  }
}

TEST(Queries, NearestOpponentAheadFirstByDistanceThenByIndex) {
  struct Row {
    int red;  // red path position of the piece asked about
    Four yellow;
    int found;  // yellow index, -1 for none
  };
  const Row rows[] = {
      {10, {Y, on(15), on(15), Y}, 1},
      {10, {on(20), on(15), on(15), on(12)}, 3},
      {10, {on(12), on(10), Y, Y}, 1},  // its own square first, at distance 0
      {10, {on(5), Y, Y, Y}, -1},
      {51, {on(52), Y, Y, Y}, -1},  // 52 is never scanned
      {51, {on(51), Y, Y, Y}, 0},
      {52, {on(51), Y, Y, Y}, -1},  // in the home column (53)
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "red " << r.red);
    Board b;
    b.set({r.red, Y, Y, Y}, r.yellow);
    EXPECT_EQ(b.view(1).nearest_ahead(b.number(1, 0)), r.found < 0 ? -1 : b.number(0, r.found));
  }
}

TEST(Queries, BubbleSortKeepsEligiblePiecesHighestFirstAndStable) {
  struct Row {
    int die;
    Four red;
    std::vector<int> order;
  };
  const Row rows[] = {
      {1, {12, 30, 30, 53}, {3, 1, 2, 0}},
      {2, {Y, 56, 20, 57}, {2}},
      {6, {Y, 10, Y, 40}, {3, 1, 0, 2}},  // yard pieces carry 0
      {3, {Y, 55, 56, 57}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "die " << r.die);
    Board b;
    b.set(r.red, {Y, Y, Y, Y});
    std::array<int, 4> got{};
    const int n = b.view(r.die).by_number(got);
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + n), r.order);
  }
}

}  // namespace
