// The rules that decide games, played through taps and frames.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <set>
#include <vector>

#include "match_fixture.h"
#include "pieces/effects.h"

namespace {

bool near(float a, float b, float eps = 1e-3f) { return std::fabs(a - b) < eps; }

TEST(MatchSetup, SeatsColoursAndNamesByPlayerCount) {
  struct Row {
    int players;
    std::vector<std::string> colours;
    std::vector<std::string> names;
    std::string red_label;
    bool green_holder, blue_holder;
  };
  const Row rows[] = {
      {2, {"yellow", "red"}, {"Ann", "Ben"}, "Ben", false, false},
      {3, {"yellow", "green", "red"}, {"Ann", "Ben", "Cy"}, "Cy", true, false},
      {4, {"yellow", "green", "red", "blue"}, {"Ann", "Ben", "Cy", "Dee"}, "Cy", true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.players);
    MatchDriver m(r.players);
    BoardController* bc = m.bc;
    ASSERT_EQ(bc->token_Master_List.size(), r.colours.size());
    EXPECT_EQ(bc->master_turn_string, r.names);
    EXPECT_EQ(bc->master_dice.size(), r.colours.size());
    for (size_t s = 0; s < r.colours.size(); ++s) {
      EXPECT_EQ(bc->turn_int[s], int(s));
      EXPECT_EQ(bc->token_Master_List[s][0]->name, r.colours[s] + "_token");
      for (int i = 0; i < 4; ++i) {
        token* t = m.piece(int(s), i);
        EXPECT_TRUE(t->is_dead);
        EXPECT_EQ(t->position, 0);
        EXPECT_EQ(t->token_id, i + 1);
        ASSERT_NE(t->his_home, nullptr);
        EXPECT_EQ(t->his_home, bc->home_Master_List[s][size_t(i)]);
        EXPECT_EQ(t->his_home->home_pos, 1);
      }
    }
    EXPECT_EQ(bc->red_mesh->label->text, r.red_label);
    EXPECT_EQ(bc->green_dice->parent()->active_self(), r.green_holder);
    EXPECT_EQ(bc->blue_dice->parent()->active_self(), r.blue_holder);
    EXPECT_EQ(bc->green_mesh->active_self(), r.green_holder);
    EXPECT_EQ(bc->blue_mesh->active_self(), r.blue_holder);
    // Only seat 0's die shows, and only its borders are drawn.
    EXPECT_TRUE(bc->yellowe_dice->active_self());
    EXPECT_FALSE(bc->red_dice->active_self());
    EXPECT_TRUE(bc->master_border_shine[0][0]->sprite->visible);
    EXPECT_FALSE(bc->master_border_shine[1][0]->sprite->visible);
    EXPECT_TRUE(bc->is_invoking("inter_ads"));
  }
}

TEST(MatchSetup, ComputerMatchPersonIsYellowAndMovesFirst) {
  MatchDriver m(0);
  BoardController* bc = m.bc;
  EXPECT_EQ(bc->mode, 2);
  EXPECT_EQ(bc->master_turn_string, (std::vector<std::string>{"yellow", "red"}));
  EXPECT_EQ(bc->token_Master_List[0][0]->name, "yellow_token");
  EXPECT_EQ(bc->token_Master_List[1][0]->name, "red_token");
  EXPECT_EQ(bc->turn, 0);
  EXPECT_TRUE(bc->master_dice.empty());
  EXPECT_TRUE(bc->arrow->active_self());
  EXPECT_FALSE(bc->is_invoking("inter_ads"));
  // No "sound" stored: the match starts muted with the off button shown.
  EXPECT_FALSE(bc->sound_on_btn->active_self());
  EXPECT_TRUE(bc->sound_off_btn->active_self());
  // The computer's die button does nothing during the computer's turn.
  bc->turn = 1;
  bc->on_dice_click();
  EXPECT_FALSE(bc->is_dieRolled);
}

TEST(TurnCycle, ThirdSixForfeitsAndTurnPassesAfterDelay) {
  MatchDriver m(2);
  BoardController* bc = m.bc;
  m.rolls[0] = {6, 6};
  m.picks[0] = {1};  // second six: bring out piece 1 rather than move piece 0
  ASSERT_TRUE(m.play_rolls());
  EXPECT_EQ(bc->turn, 0);
  EXPECT_EQ(bc->sixth_die_count, 2);
  EXPECT_EQ(m.piece(0, 0)->position, 1);
  EXPECT_EQ(m.piece(0, 1)->position, 1);

  // Third six: face 6, forfeit mark and cross; nothing moves.
  m.e.random().queue({6});
  m.tap(bc->master_dice[0]);
  m.e.run_for(0.6);
  EXPECT_EQ(bc->sixth_die_count, 3);
  EXPECT_EQ(bc->master_dice[0]->sprite->image, "die_6");
  EXPECT_TRUE(bc->master_dice[0]->child(0)->active_self());
  EXPECT_TRUE(bc->cross->active_self());
  EXPECT_FALSE(m.any_eligible(0));
  int before_pass = 0;
  while (bc->turn == 0 && before_pass < 200) {
    m.e.step(1.0 / 60);
    ++before_pass;
  }
  // The roll animation ends 0.5 s after the tap; the pass comes 1.35 s later.
  EXPECT_NEAR((before_pass + 36) / 60.0, 0.5 + 1.35, 0.05);
  EXPECT_EQ(bc->turn, 1);
  EXPECT_FALSE(bc->cross->active_self());
  EXPECT_FALSE(bc->master_dice[0]->child(0)->active_self());
  EXPECT_EQ(bc->sixth_die_count, 0);
  EXPECT_EQ(m.piece(0, 0)->position, 1);
}

// Red walks one piece to its position 30 (yellow's square 4) while yellow,
// all in the yard, passes with fours.
void red_to_box4(MatchDriver& m) {
  m.rolls[0] = {4, 4, 4, 4, 4, 4};
  m.rolls[1] = {6, 5, 5, 5, 5, 5, 4};
  ASSERT_TRUE(m.play_until([&] { return m.rolls[1].empty() && m.bc->turn == 0 && !m.bc->is_dieRolled; }));
  ASSERT_EQ(m.piece(1, 0)->position, 30);
  ASSERT_EQ(m.piece(1, 0)->global_pos, 4);
}

TEST(Capture, SixSixCaptureThenSixForfeitsWithTheWalkBackTimed) {
  MatchDriver m(2);
  BoardController* bc = m.bc;
  red_to_box4(m);
  double captured_at = -1, home_at = -1;
  bc->observer.capture = [&](int, const std::vector<std::pair<int, int>>&) { captured_at = m.e.time(); };
  // Yellow: six (out), six (second piece out), three with piece 0 onto red.
  m.rolls[0] = {6, 6, 3};
  m.picks[0] = {1, 0};
  ASSERT_TRUE(m.play_until([&] {
    if (captured_at >= 0 && home_at < 0 && m.piece(1, 0)->is_dead) home_at = m.e.time();
    return m.rolls[0].empty() && !bc->is_dieRolled;
  }));
  EXPECT_EQ(bc->turn, 0);  // the capture grants another roll
  EXPECT_EQ(bc->sixth_die_count, 2);
  EXPECT_EQ(m.piece(0, 0)->position, 4);
  token* red = m.piece(1, 0);
  EXPECT_TRUE(red->is_dead);
  EXPECT_EQ(red->position, 0);
  EXPECT_EQ(red->global_pos, 0);
  EXPECT_EQ(red->adjust_no, 0);
  EXPECT_EQ(red->token_ai_pos, 30);  // the square it was taken on, in the computer's numbers
  EXPECT_EQ(red->his_home, bc->home_Master_List[1][0]);
  EXPECT_EQ(red->his_home->home_pos, 1);
  // Captured at 30: 29 squares at 0.05 s, then 0.1 s on the start square.
  EXPECT_NEAR(home_at - captured_at, 29 * 0.05 + 0.1, 2.5 / 60);
  // The mover stays at the square's centre at full size.
  EXPECT_TRUE(near(bc->token_Master_List[0][0]->position().x, bc->yellow_box[3]->object()->position().x));
  EXPECT_TRUE(near(bc->token_Master_List[0][0]->scale.x, 0.165f));

  // The next six is the third since the turn last passed.
  m.e.random().queue({6});
  m.tap(bc->master_dice[0]);
  m.e.run_for(0.6);
  EXPECT_TRUE(bc->cross->active_self());
  EXPECT_FALSE(m.any_eligible(0));
  m.e.run_for(1.4);
  EXPECT_EQ(bc->turn, 1);
}

TEST(Capture, TwoVictimsSendTheMoverHomeTooAndItStillRollsAgain) {
  MatchDriver m(2);
  BoardController* bc = m.bc;
  // Red to its 26 (box 52) while yellow passes.
  m.rolls[0] = {4, 4, 4, 4, 4};
  m.rolls[1] = {6, 5, 5, 5, 5, 5};
  ASSERT_TRUE(m.play_until([&] { return m.rolls[1].empty() && bc->turn == 0 && !bc->is_dieRolled; }));
  ASSERT_EQ(m.piece(1, 0)->position, 26);
  // Yellow puts two pieces on its square 3; red waits by forfeiting on three sixes.
  m.rolls[0] = {6, 6, 2, 2};
  m.picks[0] = {1, 0, 1};
  m.rolls[1] = {6, 6, 6};
  m.picks[1] = {1, 2};
  ASSERT_TRUE(m.play_until([&] { return m.rolls[0].empty() && bc->turn == 1 && !bc->is_dieRolled; }));
  ASSERT_EQ(m.piece(0, 0)->position, 3);
  ASSERT_EQ(m.piece(0, 1)->position, 3);
  // The two yellow pieces share the square side by side.
  EXPECT_TRUE(near(bc->token_Master_List[0][0]->scale.x, 0.15f));
  float sx = bc->yellow_box[2]->object()->position().x;
  EXPECT_TRUE(near(bc->token_Master_List[0][0]->position().x, sx - 0.11f));
  EXPECT_TRUE(near(bc->token_Master_List[0][1]->position().x, sx + 0.11f));

  std::vector<std::pair<int, int>> victims;
  bc->observer.capture = [&](int, const std::vector<std::pair<int, int>>& v) { victims = v; };
  m.rolls[1] = {3};
  m.picks[1] = {0};
  ASSERT_TRUE(m.play_until([&] { return m.rolls[1].empty() && !bc->is_dieRolled; }));
  EXPECT_EQ(victims, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}}));
  EXPECT_TRUE(m.piece(0, 0)->is_dead);
  EXPECT_TRUE(m.piece(0, 1)->is_dead);
  EXPECT_TRUE(m.piece(1, 0)->is_dead);
  EXPECT_EQ(bc->turn, 1);  // red rolls again
  // Each went to the first free spot of its yard.
  EXPECT_EQ(m.piece(0, 0)->his_home, bc->home_Master_List[0][0]);
  EXPECT_EQ(m.piece(0, 1)->his_home, bc->home_Master_List[0][1]);
  EXPECT_EQ(m.piece(1, 0)->his_home, bc->home_Master_List[1][0]);
}

TEST(Capture, SafeSquareSpreadsInsteadOfCapturing) {
  MatchDriver m(2);
  BoardController* bc = m.bc;
  // Red to its 26 while yellow passes.
  m.rolls[0] = {4, 4, 4, 4, 4};
  m.rolls[1] = {6, 5, 5, 5, 5, 5};
  ASSERT_TRUE(m.play_until([&] { return m.rolls[1].empty() && bc->turn == 0 && !bc->is_dieRolled; }));
  // Yellow leaves piece 1 on its start square (box 1); red lands there with a one.
  m.rolls[0] = {6, 6, 3};
  m.picks[0] = {1, 0};
  m.rolls[1] = {1};
  ASSERT_TRUE(m.play_until([&] { return m.rolls[1].empty() && !bc->is_dieRolled && bc->turn == 0; }));
  ASSERT_EQ(m.piece(1, 0)->global_pos, 1);
  ASSERT_EQ(m.piece(0, 1)->global_pos, 1);
  EXPECT_FALSE(m.piece(0, 1)->is_dead);
  // Spread: yellow first (seat order), then red.
  float sx = bc->yellow_box[0]->object()->position().x;
  EXPECT_TRUE(near(bc->token_Master_List[0][1]->position().x, sx - 0.11f));
  EXPECT_TRUE(near(bc->token_Master_List[1][0]->position().x, sx + 0.11f));
  EXPECT_TRUE(near(bc->token_Master_List[1][0]->scale.y, 0.165f / 1.05f));

  // When yellow's piece leaves, red's returns to the centre at full size.
  m.rolls[0] = {2};
  m.picks[0] = {1};
  m.e.random().queue({2});
  m.tap(bc->master_dice[0]);
  m.e.run_for(1.2);
  m.tap(bc->token_Master_List[0][1]);
  m.e.step(1.0 / 60);
  EXPECT_TRUE(near(bc->token_Master_List[1][0]->position().x, sx));
  EXPECT_TRUE(near(bc->token_Master_List[1][0]->scale.x, 0.165f));
}

// Every square of the loop, one landing each: a piece that lands on an
// opponent captures it exactly when the square is not a safe one.
TEST(Capture, ExactlyOffTheSafeSquaresAllRoundTheLoop) {
  const std::set<int> safe{1, 9, 14, 22, 27, 35, 40, 48};
  for (int q = 1; q <= 52; ++q) {
    SCOPED_TRACE("square " + std::to_string(q));
    MatchDriver m(4);
    auto pos_of = [&](int seat) {
      for (int k = 1; k <= 51; ++k)
        if (m.bc->box_Master_List[size_t(seat)][size_t(k - 1)]->box_pos == q) return k;
      return 0;
    };
    int mover = -1, victim = -1;
    for (int a = 0; a < 4 && mover < 0; ++a)
      for (int b = 0; b < 4 && mover < 0; ++b)
        if (a != b && pos_of(a) >= 3 && pos_of(b) >= 1) mover = a, victim = b;
    ASSERT_GE(mover, 0);
    m.place_on_path(victim, 0, pos_of(victim));
    m.place_on_path(mover, 0, pos_of(mover) - 2);
    m.bc->set_turn(mover);
    ASSERT_EQ(m.bc->turn, mover);
    m.rolls[mover] = {2};
    ASSERT_TRUE(m.play_until([&] { return m.rolls[mover].empty() && !m.bc->is_dieRolled; }));

    bool captured = !safe.count(q);
    EXPECT_EQ(m.piece(mover, 0)->position, pos_of(mover));
    EXPECT_EQ(m.piece(victim, 0)->is_dead, captured);
    EXPECT_EQ(m.piece(victim, 0)->position, captured ? 0 : pos_of(victim));
    // A capture earns another roll; otherwise a two passes the turn.
    EXPECT_EQ(m.bc->turn, captured ? mover : (mover + 1) % 4);
  }
}

TEST(Moves, APieceTheRulesRefuseStaysWhereItIs) {
  MatchDriver m(2);
  BoardController* bc = m.bc;
  m.place_on_path(0, 0, 10);
  m.place_on_path(0, 1, 20);
  m.e.random().queue({3});
  m.tap(bc->master_dice[0]);
  for (int f = 0; f < 120 && !m.any_eligible(0); ++f) m.e.step(1.0 / 60);
  ASSERT_EQ(m.eligible(0), 3u);
  const rules::MatchState before = bc->state();
  // Another seat's piece, and a piece in the yard on a three.
  for (auto [seat, i] : {std::pair{1, 0}, std::pair{0, 2}}) {
    SCOPED_TRACE(testing::Message() << "seat " << seat << " piece " << i);
    bc->move_token(m.piece_obj(seat, i));
    EXPECT_EQ(bc->state(), before);
    EXPECT_EQ(m.e.tween_count(m.piece_obj(seat, i)), 0);
    EXPECT_TRUE(m.piece(seat, i)->is_dead);
  }
  EXPECT_EQ(m.e.log_count("move refused: not this seat's turn"), 1);
  EXPECT_EQ(m.e.log_count("move refused: illegal piece"), 1);
  EXPECT_EQ(m.eligible(0), 3u);  // the choice still waits
  m.tap(m.piece_obj(0, 1));
  m.e.run_for(2);
  EXPECT_EQ(m.piece(0, 1)->position, 23);
  EXPECT_EQ(bc->state().step(0, 1), 23);
  EXPECT_EQ(m.piece(0, 0)->position, 10);
  EXPECT_EQ(bc->turn, 1);
}

TEST(Moves, StepsHopAndRecordsAreUpdatedAtTheStartOfEachStep) {
  MatchDriver m(2);
  BoardController* bc = m.bc;
  m.rolls[0] = {6};
  ASSERT_TRUE(m.play_rolls());
  eng::Object* p = bc->token_Master_List[0][0];
  EXPECT_TRUE(p->child(2)->active_self());
  m.e.random().queue({3});
  m.tap(bc->master_dice[0]);
  int frames = 0;
  while (m.piece(0, 0)->position == 1 && frames < 200) {
    m.e.step(1.0 / 60);
    ++frames;
  }
  // The roll animation (0.5 s), then 0.5 s to check_valid_token, then the first step.
  EXPECT_NEAR(frames / 60.0, 1.0, 3 / 60.0);
  // The record already names the next square before the piece gets there.
  EXPECT_EQ(m.piece(0, 0)->position, 2);
  EXPECT_EQ(m.piece(0, 0)->global_pos, 2);
  EXPECT_FALSE(p->child(2)->active_self());
  EXPECT_EQ(m.e.log_count("Enter Jump Sound"), 1);
  m.e.run_for(9 / 60.0);
  EXPECT_GT(p->scale.x, 0.19f);  // top of the hop
  // Each step takes 0.35 s (21 frames).
  m.e.run_for(11 / 60.0);
  EXPECT_EQ(m.piece(0, 0)->position, 2);
  m.e.run_for(1 / 60.0);
  EXPECT_EQ(m.piece(0, 0)->position, 3);
  m.e.run_for(0.7);
  EXPECT_EQ(m.piece(0, 0)->position, 4);
  EXPECT_TRUE(p->child(2)->active_self());
  EXPECT_EQ(m.e.log_count("Enter Jump Sound"), 3);
  EXPECT_EQ(bc->turn, 1);
}

// Plays one roll of seat 0 with its pieces placed on path positions (0: in
// the yard) and returns once the roll is spent and a roll is awaited again.
struct RollOutcome {
  std::vector<int> positions;
  int turn;
};
RollOutcome roll_from(MatchDriver& m, const std::vector<int>& at, int roll, std::deque<int> picks = {}) {
  for (int i = 0; i < 4; ++i)
    if (at[size_t(i)] > 0) m.place_on_path(0, i, at[size_t(i)]);
  m.rolls[0] = {roll};
  m.picks[0] = std::move(picks);
  EXPECT_TRUE(m.play_until([&] { return m.rolls[0].empty() && !m.bc->is_dieRolled; }));
  RollOutcome out{{}, m.bc->turn};
  for (int i = 0; i < 4; ++i) out.positions.push_back(m.piece(0, i)->position);
  return out;
}

// Piece 0 near the finish; two pieces home and one on 56 keep the seat in
// play, so a finish grants another roll rather than ending the seat.
TEST(Moves, ExactFinishAndTheSeatRollsAgain) {
  struct Case {
    int from, roll;
    int to;          // piece 0 after the roll
    int turn_after;  // 0: the seat rolls again
  } cases[] = {
      {51, 6, 57, 0},  // a six that finishes
      {50, 6, 56, 0},  // a six that does not finish still rolls again
      {52, 6, 52, 0},  // a six that no longer fits: nothing moves, roll again
      {54, 6, 54, 0},
      {53, 4, 57, 0},
      {53, 5, 53, 1},  // past 57: not movable, the turn passes
      {55, 1, 56, 1},  // two movable (the piece on 56 too): piece 0 is chosen
      {55, 2, 57, 0},
      {55, 3, 55, 1},
      {56, 1, 57, 0},
      {56, 2, 56, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " + " + std::to_string(c.roll));
    MatchDriver m(2);
    m.direct = true;  // two pieces on 56 share a square: choose by piece, not by place
    RollOutcome r = roll_from(m, {c.from, 57, 57, 56}, c.roll, {0});
    EXPECT_EQ(r.positions, (std::vector<int>{c.to, 57, 57, 56}));
    EXPECT_EQ(m.piece(0, 0)->is_won, c.to == 57);
    EXPECT_EQ(r.turn, c.turn_after);
    EXPECT_FALSE(m.bc->master_is_won[0]);
  }
}

TEST(Finishing, TwoPlayersFirstHomeOpensThePanel) {
  MatchDriver m(2);
  BoardController* bc = m.bc;
  m.default_roll = 4;
  for (int k = 0; k < 4; ++k)
    for (int v : MatchDriver::finish_piece()) m.rolls[0].push_back(v);
  ASSERT_TRUE(m.play_until([&] { return bc->is_gameover_open; }));
  EXPECT_TRUE(bc->master_is_won[0]);
  EXPECT_EQ(bc->win_list, (std::vector<std::string>{"Ann"}));
  EXPECT_EQ(bc->_4_gameover_text1->ui->text, "Position 1 : Ann");
  EXPECT_EQ(bc->_4_gameover_text2->ui->text, "Position 2 : Ben");
  EXPECT_FALSE(bc->_4_gameover_text3->active_self());
  EXPECT_FALSE(bc->_4_gameover_text4->active_self());
  EXPECT_TRUE(bc->yellow_win_object->active_self());
  EXPECT_EQ(bc->yellow_win_object->sprite->image, "badge_1");
  // The finished seat's borders stay drawn, black at half alpha, and the turn passed.
  m.e.run_for(0.3);
  for (auto* b : bc->master_border_shine[0]) {
    EXPECT_TRUE(b->sprite->visible);
    EXPECT_EQ(b->sprite->tint, (eng::Color{0, 0, 0, 0.5f}));
  }
  EXPECT_NEAR(bc->game_over_panel_4->scale.x, 1.0f, 1e-4);
  EXPECT_EQ(bc->turn, 1);
  // The four finished pieces share the finish square, spread as a group.
  EXPECT_TRUE(near(bc->token_Master_List[0][0]->scale.x, 0.075f));
}

TEST(Finishing, FourPlayersRankAllFourWhenTheThirdFinishes) {
  MatchDriver m(4);
  BoardController* bc = m.bc;
  m.default_roll = 4;
  // Seats finish one after another; each waits with fours meanwhile (44 turns per finisher).
  for (int s = 0; s < 3; ++s) {
    for (int w = 0; w < 44 * s; ++w) m.rolls[s].push_back(4);
    for (int k = 0; k < 4; ++k)
      for (int v : MatchDriver::finish_piece()) m.rolls[s].push_back(v);
  }
  ASSERT_TRUE(m.play_until([&] { return bc->master_is_won[1]; }));
  EXPECT_FALSE(bc->is_gameover_open);
  EXPECT_EQ(bc->green_win_object->sprite->image, "badge_2");
  ASSERT_TRUE(m.play_until([&] { return bc->is_gameover_open; }));
  EXPECT_EQ(bc->win_list, (std::vector<std::string>{"Ann", "Ben", "Cy"}));
  EXPECT_EQ(bc->_4_gameover_text1->ui->text, "Position 1 : Ann");
  EXPECT_EQ(bc->_4_gameover_text2->ui->text, "Position 2 : Ben");
  EXPECT_EQ(bc->_4_gameover_text3->ui->text, "Position 3 : Cy");
  EXPECT_EQ(bc->_4_gameover_text4->ui->text, "Position 4 : Dee");
  EXPECT_EQ(bc->red_win_object->sprite->image, "badge_3");
  EXPECT_EQ(bc->turn, 3);  // the last seat plays on behind the panel

  // If it finishes too, the turn search finds nobody and stops.
  for (int k = 0; k < 4; ++k)
    for (int v : MatchDriver::finish_piece()) m.rolls[3].push_back(v);
  m.stop_at_panel = false;
  m.direct = true;
  ASSERT_TRUE(m.play_until([&] { return bc->master_is_won[3]; }));
  m.e.run_for(2);
  EXPECT_EQ(bc->turn, 3);
  EXPECT_EQ(bc->_4_gameover_text4->ui->text, "Position 4 : Dee");
}

TEST(Finishing, ComputerMatchWinCountsOnceLossStoresNothing) {
  {
    MatchDriver m(0);
    m.rolls[1] = {};
    m.default_roll = 4;  // the computer, all in its yard, passes
    for (int k = 0; k < 4; ++k)
      for (int v : MatchDriver::finish_piece()) m.rolls[0].push_back(v);
    m.e.store().set_int("comp_score", 5);
    ASSERT_TRUE(m.play_until([&] { return m.bc->is_gameover_open; }));
    EXPECT_EQ(m.bc->computer_gameover_text1->ui->text, "You won the game");
    EXPECT_EQ(m.bc->computer_gameover_text2->ui->text, "Points win : 1");
    EXPECT_EQ(m.e.store().get_int("comp_score"), 6);
    m.e.run_for(5);
    EXPECT_EQ(m.e.store().get_int("comp_score"), 6);
  }
  {
    MatchDriver m(0);
    m.default_roll = 4;
    for (int k = 0; k < 4; ++k)
      for (int v : MatchDriver::finish_piece()) m.rolls[1].push_back(v);
    ASSERT_TRUE(m.play_until([&] { return m.bc->is_gameover_open; }));
    EXPECT_EQ(m.bc->computer_gameover_text1->ui->text, "You lost the game");
    EXPECT_EQ(m.bc->computer_gameover_text2->ui->text, "Points Win : 0");
    EXPECT_FALSE(m.e.store().has_key("comp_score"));
  }
}

TEST(TurnCycle, NoMovablePieceOnSixRollsAgainOtherwisePasses) {
  struct Case {
    const char* what;
    std::vector<int> at;
    int roll;
    int turn_after;
  } cases[] = {
      {"all in the yard, a four", {0, 0, 0, 0}, 4, 1},
      {"all in the yard, a five", {0, 0, 0, 0}, 5, 1},
      // Three home, the last too close to the finish for a six.
      {"a six that fits nowhere", {57, 57, 57, 53}, 6, 0},
      {"a six with every piece past 51", {52, 57, 54, 56}, 6, 0},
      {"a five that fits nowhere", {57, 57, 57, 53}, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MatchDriver m(2);
    RollOutcome r = roll_from(m, c.at, c.roll);
    EXPECT_EQ(r.positions, c.at);  // nothing moved
    EXPECT_EQ(r.turn, c.turn_after);
    EXPECT_FALSE(m.any_eligible(0));
  }
}

}  // namespace
