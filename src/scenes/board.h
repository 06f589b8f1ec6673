// The board as scene data: the classic 15 x 15 grid, each colour's 57-square
// path, the shared 52-square loop with its numbers, the physical-square ids
// for stacking, the computer's numbering (for the computer playing red), and
// the yard spots. One builder serves both match scenes.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/engine.h"

class BoardController;
class box_script;

namespace board {

enum Colour { Yellow = 0, Green = 1, Red = 2, Blue = 3 };
inline constexpr std::array<const char*, 4> kColourName = {"yellow", "green", "red", "blue"};

inline constexpr float kCell = 0.5f;       // world units per grid cell
inline constexpr float kBoardSize = 7.5f;  // 15 cells
inline constexpr float kSpotOffset = 0.6f;  // yard spots from the yard centre
// The board picture adds a frame of 0.36 cells on each side of the grid.
inline constexpr float kBoardSpriteSize = kCell * (15 + 2 * 0.36f);

struct Cell {
  int r, c;  // row from the top, column from the left
  bool operator==(const Cell&) const = default;
};

eng::Vec3 cell_position(Cell cell);
// The shared loop in the direction of travel; entry i has box_pos i + 1.
const std::vector<Cell>& loop_cells();
// A colour's start square number on the loop: 1, 14, 27, 40.
int start_number(Colour c);
// A colour's home run cells, outside in.
std::array<Cell, 5> home_run(Colour c);
eng::Vec3 finish_position(Colour c);
eng::Vec3 yard_centre(Colour c);
eng::Vec3 yard_spot(Colour c, int i);

// The numbers a square carries.
struct SquareData {
  eng::Vec3 pos;
  int box_pos;
  int box_ai_pos;
  int adjust_no;
};
// Path index 0 (start square) to 56 (finish) of a colour.
SquareData path_square(Colour c, int index);

// Builds the squares and yard spots and fills the controller's paths and yards.
void build_squares(eng::Engine& e, BoardController& bc);

}  // namespace board
