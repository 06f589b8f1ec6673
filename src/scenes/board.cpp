/*
 * Works out where the squares and yard spots lie in world units and creates the scene objects for
 * them. `path_square` joins the shared loop, a colour's home run and its finish into one path,
 * taking the numbers from the rules. `build_squares` walks that path for each colour and reuses an
 * object wherever two paths meet. The order of `loop_cells` must match the rules' loop numbering,
 * or pieces would be drawn on the wrong squares.
 */
#include "scenes/board.h"

#include <array>

#include "match/board_controller.h"
#include "pieces/records.h"
#include "rules/board.h"

namespace board {

// The middle cell {7, 7} is the origin. Rows count downwards while y grows upwards, hence 7 - r:
// {13, 6} gives (-0.5, -3).
eng::Vec3 cell_position(Cell cell) {
  return {static_cast<float>(cell.c - 7) * kCell, static_cast<float>(7 - cell.r) * kCell, 0};
}

const std::vector<Cell>& loop_cells() {
  static const std::vector<Cell> cells = [] {
    std::vector<Cell> v;
    // Clockwise on screen from yellow's start square, beside yellow's yard at
    // the bottom left: up the bottom arm, round the left arm, and so on. Each
    // arm's outer end leads into the home column of the yard on its right.
    for (int r = 13; r >= 9; --r) v.push_back({r, 6});
    for (int c = 5; c >= 0; --c) v.push_back({8, c});
    v.push_back({7, 0});
    for (int c = 0; c <= 5; ++c) v.push_back({6, c});
    for (int r = 5; r >= 0; --r) v.push_back({r, 6});
    v.push_back({0, 7});
    for (int r = 0; r <= 5; ++r) v.push_back({r, 8});
    for (int c = 9; c <= 14; ++c) v.push_back({6, c});
    v.push_back({7, 14});
    for (int c = 14; c >= 9; --c) v.push_back({8, c});
    for (int r = 9; r <= 14; ++r) v.push_back({r, 8});
    v.push_back({14, 7});
    // The walk began at row 13, so this corner cell comes last, as number 52, just before yellow's
    // start square.
    v.push_back({14, 6});
    return v;
  }();
  return cells;
}

// The cast needs both Colour enums to number the colours alike.
int start_number(Colour c) { return rules::start_square(static_cast<rules::Colour>(c)); }

std::array<Cell, 5> home_run(Colour c) {
  std::array<Cell, 5> h{};
  for (int i = 0; i < 5; ++i) {
    switch (c) {
      case Yellow: h[static_cast<size_t>(i)] = {13 - i, 7}; break;
      case Green: h[static_cast<size_t>(i)] = {7, 1 + i}; break;
      case Red: h[static_cast<size_t>(i)] = {1 + i, 7}; break;
      case Blue: h[static_cast<size_t>(i)] = {7, 13 - i}; break;
    }
  }
  return h;
}

eng::Vec3 finish_position(Colour c) {
  // The centroid of the colour's triangle in the centre.
  switch (c) {
    // The triangle runs from the origin to a side 1.5 cells (0.75) away, so its centroid lies at
    // two thirds of that, 0.5.
    case Yellow: return {0, -0.5f, 0};
    case Green: return {-0.5f, 0, 0};
    case Red: return {0, 0.5f, 0};
    case Blue: return {0.5f, 0, 0};
  }
  return {};
}

eng::Vec3 yard_centre(Colour c) {
  // A yard is six cells wide in a corner of the grid, so its centre is 7.5 - 3 = 4.5 cells out.
  const float d = 4.5f * kCell;
  switch (c) {
    case Yellow: return {-d, -d, 0};
    case Green: return {-d, d, 0};
    case Red: return {d, d, 0};
    case Blue: return {d, -d, 0};
  }
  return {};
}

eng::Vec3 yard_spot(Colour c, int i) {
  eng::Vec3 y = yard_centre(c);
  // Spots 0 and 1 are the upper pair, 2 and 3 the lower, even ones on the left.
  float dx = (i % 2 == 0) ? -kSpotOffset : kSpotOffset;
  float dy = (i < 2) ? kSpotOffset : -kSpotOffset;
  return {y.x + dx, y.y + dy, 0};
}

SquareData path_square(Colour c, int index) {
  const auto rc = static_cast<rules::Colour>(c);
  // Step 0 is the yard, so path index 0 is step 1.
  const int step = index + 1;
  const int box_pos = rules::loop_square(rc, step);
  // The computer plays red: every square carries red's numbering.
  const int ai = rules::computer_number(rules::Colour::Red, rc, step);
  const int adjust = rules::square_id(rc, step);
  if (step <= rules::kLastLoopStep) return {cell_position(loop_cells()[static_cast<size_t>(box_pos - 1)]), box_pos, ai, adjust};
  if (step < rules::kFinish) return {cell_position(home_run(c)[static_cast<size_t>(step - rules::kLastLoopStep - 1)]), box_pos, ai, adjust};
  return {finish_position(c), box_pos, ai, adjust};
}

void build_squares(eng::Engine& e, BoardController& bc) {
  eng::Object* root = e.create("squares");
  // One object per physical square, by adjust_no: 1 to 52 on the loop, 101
  // to 406 off it.
  std::array<box_script*, 407> by_adjust{};
  auto square = [&](const SquareData& d) {
    box_script*& slot = by_adjust.at(static_cast<size_t>(d.adjust_no));
    // A square already made for an earlier colour is returned as it is, so crossing paths share
    // one object.
    if (slot) return slot;
    eng::Object* o = e.create("box_" + std::to_string(d.adjust_no), root);
    o->local_position = d.pos;
    auto* b = o->add<box_script>();
    b->box_pos = d.box_pos;
    b->box_ai_pos = d.box_ai_pos;
    b->adjust_no = d.adjust_no;
    slot = b;
    return b;
  };
  // Both tables are indexed by colour and must follow the enum's order.
  BoardController::Squares* paths[4] = {&bc.yellow_box, &bc.green_box, &bc.red_box, &bc.blue_box};
  BoardController::Squares* homes[4] = {&bc.yellow_home, &bc.green_home, &bc.red_home, &bc.blue_home};
  for (int c = 0; c < 4; ++c) {
    auto col = static_cast<Colour>(c);
    paths[c]->clear();
    for (int i = 0; i < rules::kFinish; ++i) paths[c]->push_back(square(path_square(col, i)));
    homes[c]->clear();
    for (int i = 0; i < rules::kPieces; ++i) {
      eng::Object* o = e.create(std::string(kColourName[static_cast<size_t>(c)]) + "_home_" + std::to_string(i), root);
      o->local_position = yard_spot(col, i);
      // Yard spots bypass `square` and keep the default numbers of `box_script`.
      homes[c]->push_back(o->add<box_script>());
    }
  }
}

}  // namespace board
