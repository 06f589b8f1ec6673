// The leaderboard scene, driven as a player would: it opens on the
// multiplayer tab, shows at most ten ranked rows and the player's own row,
// and a tab tap rewrites the same cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online/leaderboard.h"
#include "online/online_board.h"
#include "engine/engine.h"
#include "scenes/scenes.h"
#include "shell/game_manager.h"

namespace {

using V = std::vector<std::string>;

// The text of one tab's cells, copied out. The defaulted comparison lets a whole tab be checked
// against an earlier copy in one expectation.
struct Rows {
  V ranks, names, scores;
  bool operator==(const Rows&) const = default;
};

class Board : public ::testing::Test {
 protected:
  void SetUp() override { scenes::register_all(); }

  // Fill the score lists before calling this: the tests expect the multiplayer rows to be in place
  // as soon as it returns.
  void open() {
    e.load_scene_now("leaderboard");
    e.step(1.0 / 60);
    lb = e.find("leaderboard")->get<leaderboard>();
    ASSERT_NE(lb, nullptr);
  }
  Rows rows() const {
    Rows r;
    // The bound is inclusive because index kRows holds the player's own row, below the ranked
    // ones. With ten ranked rows each vector gets eleven entries, the last being the player's.
    for (int i = 0; i <= leaderboard::kRows; ++i) {
      r.ranks.push_back(lb->ranks[size_t(i)]->ui->text);
      r.names.push_back(lb->names[size_t(i)]->ui->text);
      r.scores.push_back(lb->scores[size_t(i)]->ui->text);
    }
    return r;
  }
  // Taps the middle of the object through the real input path. The rectangle is in canvas units,
  // so the point is converted to screen units first; x 100 with width 40 gives 120. Two frames
  // then run, so callers can read the cells straight away.
  void tap(eng::Object* o) {
    eng::Rect r = e.ui_rect(o);
    e.tap_at(e.canvas_to_screen({r.x + r.w / 2, r.y + r.h / 2}));
    e.run_frames(2);
  }
  // Entry 0 of a tab's looks is the selected one; colour and image must both match it.
  bool selected(eng::Object* tab, const std::vector<leaderboard::Look>& looks) const {
    return tab->ui->color == looks[0].color && tab->ui->image == looks[0].image;
  }
  // The lists are static and outlive each test's engine, so old entries are cleared first. Scores
  // fall by one per row: n = 12 ends with the prefix plus 12 and a score of 89.
  static void fill(V& names, V& scores, int n, const std::string& prefix) {
    names.clear();
    scores.clear();
    for (int i = 0; i < n; ++i) {
      names.push_back(prefix + std::to_string(i + 1));
      scores.push_back(std::to_string(100 - i));
    }
  }

  eng::Engine e{5};
  leaderboard* lb = nullptr;
};

TEST_F(Board, OpensOnMultiplayerWithTenRowsAtMost) {
  fill(Game_Manager::list_multi_name, Game_Manager::list_multi_score, 12, "m");
  fill(Game_Manager::list_comp_name, Game_Manager::list_comp_score, 3, "c");
  // Twelfth of twelve, with 100 - 11 = 89: outside the ten ranked rows, so this score can only
  // appear in the player's own row.
  Game_Manager::my_rank_vsmulti = "12";
  Game_Manager::my_score_vsmulti = "89";
  Game_Manager::my_rank_vscomputer = "3";
  Game_Manager::my_score_vscomputer = "98";
  open();
  EXPECT_TRUE(selected(lb->vs_multi, lb->vs_multi_sprites));
  EXPECT_FALSE(selected(lb->vs_comp, lb->vs_comp_sprites));
  Rows multi = rows();
  EXPECT_EQ(multi.ranks, (V{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "12"}));
  EXPECT_EQ(multi.names, (V{"m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10", "You"}));
  EXPECT_EQ(multi.scores, (V{"100", "99", "98", "97", "96", "95", "94", "93", "92", "91", "89"}));
  for (eng::Object* medal : lb->row_marks) EXPECT_TRUE(medal->active_self());

  // Three rows show three and seven empty ones, nothing left from the other tab.
  tap(lb->vs_comp);
  EXPECT_TRUE(selected(lb->vs_comp, lb->vs_comp_sprites));
  EXPECT_FALSE(selected(lb->vs_multi, lb->vs_multi_sprites));
  Rows comp = rows();
  EXPECT_EQ(comp.ranks, (V{"1", "2", "3", "", "", "", "", "", "", "", "3"}));
  EXPECT_EQ(comp.names, (V{"c1", "c2", "c3", "", "", "", "", "", "", "", "You"}));
  EXPECT_EQ(comp.scores, (V{"100", "99", "98", "", "", "", "", "", "", "", "98"}));

  tap(lb->vs_multi);
  // Compared with the copy taken before the switch, so a cell left over from the shorter list
  // would show.
  EXPECT_EQ(rows(), multi);
  EXPECT_TRUE(selected(lb->vs_multi, lb->vs_multi_sprites));
}

TEST_F(Board, EmptyListsShowEmptyRowsWithoutMedals) {
  fill(Game_Manager::list_multi_name, Game_Manager::list_multi_score, 1, "solo");
  Game_Manager::list_comp_name.clear();
  Game_Manager::list_comp_score.clear();
  Game_Manager::my_rank_vsmulti = Game_Manager::my_score_vsmulti = "";
  Game_Manager::my_rank_vscomputer = Game_Manager::my_score_vscomputer = "";
  open();
  ASSERT_EQ(lb->row_marks.size(), 3u);
  EXPECT_TRUE(lb->row_marks[0]->active_self());
  EXPECT_FALSE(lb->row_marks[1]->active_self());
  EXPECT_FALSE(lb->empty_note->active_self());
  tap(lb->vs_comp);
  EXPECT_TRUE(lb->empty_note->active_self());
  Rows comp = rows();
  EXPECT_EQ(comp.names, (V{"", "", "", "", "", "", "", "", "", "", "You"}));
  // Parentheses choose the count constructor: eleven equal strings, ten ranked rows plus the
  // player's own.
  EXPECT_EQ(comp.ranks, V(11, ""));
  EXPECT_FALSE(lb->row_marks[0]->active_self());
}

TEST_F(Board, TheOnlineTabShowsRatingsWithWinsAndMatchesAndTheOthersDoNot) {
  // The board is reached by reference and outlives this test's engine, so it is cleared both
  // before use and at the end.
  online::OnlineBoard& b = online::online_board();
  b.clear();
  b.top = {{"Ann", "1232", "3", "4", ""}, {"Bo", "1190", "1", "5", ""}};
  b.mine = online::BoardRow{"Bo", "1190", "1", "5", "2"};
  fill(Game_Manager::list_multi_name, Game_Manager::list_multi_score, 2, "m");
  open();
  // Measured while the multiplayer tab is open, because the online tab narrows the names; the same
  // width must return exactly after switching back.
  const float name_w = lb->names[0]->ui->size.x;
  tap(lb->online);
  EXPECT_TRUE(selected(lb->online, lb->online_sprites));
  EXPECT_FALSE(selected(lb->vs_multi, lb->vs_multi_sprites));
  Rows r = rows();
  EXPECT_EQ(r.names, (V{"Ann", "Bo", "", "", "", "", "", "", "", "", "You"}));
  EXPECT_EQ(r.scores, (V{"1232", "1190", "", "", "", "", "", "", "", "", "1190"}));
  EXPECT_EQ(r.ranks.back(), "2");
  EXPECT_EQ(lb->details[0]->ui->text, "3 / 4");
  // Index kRows is the player's own row, fed from the board's separate entry for the player, not
  // from its top list.
  EXPECT_EQ(lb->details[leaderboard::kRows]->ui->text, "1 / 5");
  EXPECT_TRUE(lb->details[0]->active_self());
  EXPECT_EQ(lb->score_head->ui->text, "Rating");
  // The names make room for the record, keeping their left edge.
  EXPECT_LT(lb->names[0]->ui->size.x, name_w);

  tap(lb->vs_multi);
  EXPECT_FALSE(lb->details[0]->active_self());
  EXPECT_EQ(lb->score_head->ui->text, "Score");
  EXPECT_EQ(lb->names[0]->ui->size.x, name_w);
  EXPECT_EQ(rows().names[0], "m1");
  b.clear();
}

TEST_F(Board, HomeLeadsBackToTheMenu) {
  open();
  tap(e.find("home_btn"));
  e.step(1.0 / 60);
  EXPECT_EQ(e.scene_name(), "Main_menu");
}

}  // namespace
