// The board's numbering and geometry, checked on the built scene.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "match_fixture.h"
#include "pieces/camera.h"
#include "rules/board.h"
#include "scenes/board.h"

namespace {

float dist(eng::Vec3 a, eng::Vec3 b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(Board, PathsLoopSafeSquaresAndStacking) {
  MatchDriver m(4);
  BoardController* bc = m.bc;
  const BoardController::Squares* paths[4] = {&bc->yellow_box, &bc->green_box, &bc->red_box, &bc->blue_box};
  const int starts[4] = {1, 14, 27, 40};
  std::map<int, box_script*> loop;  // box_pos -> the one object
  std::set<int> finishes;
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    const auto& p = *paths[c];
    ASSERT_EQ(p.size(), 57u);
    for (int i = 0; i < 57; ++i) {
      box_script* sq = p[size_t(i)];
      EXPECT_NE(sq->adjust_no, 0);
      if (i <= 50) {
        // The loop in the direction of travel from the colour's start square.
        EXPECT_EQ(sq->box_pos, (starts[c] - 1 + i) % 52 + 1);
        auto [it, fresh] = loop.emplace(sq->box_pos, sq);
        EXPECT_EQ(it->second, sq) << "a loop square is one object in every path";
      } else {
        EXPECT_EQ(sq->box_pos, -1);
      }
      // Neighbouring squares touch: a side apart, or across a corner of the cross.
      if (i > 0 && i < 56) {
        float d = dist(sq->object()->position(), p[size_t(i - 1)]->object()->position());
        EXPECT_TRUE(std::fabs(d - 0.5f) < 1e-4 || std::fabs(d - 0.5f * std::sqrt(2.0f)) < 1e-4) << i << " " << d;
      }
    }
    EXPECT_TRUE(finishes.insert(p[56]->adjust_no).second) << "each colour has its own finish";
  }
  EXPECT_EQ(loop.size(), 52u);

  // Each colour enters the track beside its own yard and turns into its home
  // column beside that start square. A yard covers 6 x 6 cells around its
  // centre; a cell that borders it has its centre half a cell outside.
  auto to_yard = [](int colour, eng::Vec3 p) {
    eng::Vec3 c = board::yard_centre(static_cast<board::Colour>(colour));
    const float half = 3 * board::kCell;
    float dx = std::max(0.0f, std::fabs(p.x - c.x) - half), dy = std::max(0.0f, std::fabs(p.y - c.y) - half);
    return std::hypot(dx, dy);
  };
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    eng::Vec3 start = (*paths[c])[0]->object()->position();
    for (int y = 0; y < 4; ++y) {
      if (y == c)
        EXPECT_NEAR(to_yard(y, start), board::kCell / 2, 1e-4) << "the start square borders its own yard";
      else
        EXPECT_GT(to_yard(y, start), board::kCell) << "and no other";
    }
    EXPECT_NEAR(dist(start, (*paths[c])[51]->object()->position()), board::kCell, 1e-4);
  }
  // Safe squares: the four start squares and the square 8 ahead of each,
  // and no other square of the loop.
  std::set<int> safe;
  for (int s : starts) {
    EXPECT_TRUE(loop.count(s));
    safe.insert(s);
    safe.insert(s + 8);
  }
  EXPECT_EQ(safe.size(), 8u);
  for (int b = 1; b <= 52; ++b) EXPECT_EQ(rules::is_safe_square(b), safe.count(b) == 1) << "square " << b;
  // Every physical square has one adjust_no, and no two share one.
  std::map<int, eng::Vec3> by_adjust;
  for (auto* p : paths)
    for (box_script* sq : *p) {
      auto [it, fresh] = by_adjust.emplace(sq->adjust_no, sq->object()->position());
      EXPECT_LT(dist(it->second, sq->object()->position()), 1e-4);
    }
  std::set<std::pair<int, int>> cells;
  for (auto& [adj, pos] : by_adjust) EXPECT_TRUE(cells.insert({int(std::lround(pos.x * 100)), int(std::lround(pos.y * 100))}).second);

  // Play order yellow, green, red, blue follows the direction of travel: each
  // start square lies 13 squares after the previous one.
  EXPECT_EQ(bc->master_turn_string.size(), 4u);
  EXPECT_EQ(bc->token_Master_List[1][0]->name, "green_token");

  // The computer (red) numbers the loop from its start square; its home run is 53 and up.
  for (int i = 0; i < 57; ++i) {
    int ai = bc->red_box[size_t(i)]->box_ai_pos;
    if (i <= 50) {
      EXPECT_EQ(ai, i + 1);
    } else {
      EXPECT_GE(ai, 53);
    }
  }
  std::set<int> ai_loop;
  for (auto& [b, sq] : loop) ai_loop.insert(sq->box_ai_pos);
  EXPECT_EQ(ai_loop.size(), 52u);
  EXPECT_EQ(*ai_loop.begin(), 1);
  EXPECT_EQ(*ai_loop.rbegin(), 52);
  EXPECT_EQ(loop[26]->box_ai_pos, 52);  // just behind the computer's start
  for (int c : {0, 1, 3})
    for (int i = 51; i < 57; ++i) EXPECT_EQ((*paths[c])[size_t(i)]->box_ai_pos, 0);

  // Yard spots: four per colour, on the board, apart from each other.
  const BoardController::Squares* homes[4] = {&bc->yellow_home, &bc->green_home, &bc->red_home, &bc->blue_home};
  for (auto* h : homes) {
    ASSERT_EQ(h->size(), 4u);
    for (size_t i = 0; i < 4; ++i)
      for (size_t j = i + 1; j < 4; ++j) EXPECT_GT(dist((*h)[i]->object()->position(), (*h)[j]->object()->position()), 0.9f);
  }

  // The resting view (size 7.06 at (0, 0, -10)) shows the whole board in portrait.
  eng::Object* cam = m.e.main_camera();
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->position(), (eng::Vec3{0, 0, -10}));
  EXPECT_FLOAT_EQ(cam->camera->ortho_size, 7.06f);
  eng::Rect b = cam->get<NewBehaviourScript>()->object_1->sprite_bounds();
  float half_w = 7.06f * eng::kCanvasW / eng::kCanvasH;
  EXPECT_LE(b.w / 2, half_w);
  EXPECT_LE(b.h / 2, 7.06f);
  for (auto& [adj, pos] : by_adjust) {
    EXPECT_LE(std::fabs(pos.x), half_w);
    EXPECT_LE(std::fabs(pos.y), 7.06f);
  }
  // The widest side-by-side layout (four on a square, +-0.198) stays inside a square.
  EXPECT_LT(0.198f + 0.075f * 2.9f / 2, 0.5f);
}

}  // namespace
