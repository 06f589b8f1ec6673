// The game's artwork, drawn by code into RGBA buffers at the exact pixel
// size the front end will show it, so it stays sharp at any resolution and
// the game ships no image files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace art {

// Straight (not premultiplied) alpha, row-major, top row first, bytes R,G,B,A.
struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
};

// Nominal size in arbitrary units; only the ratio w / h matters.
struct Size {
  float w = 1, h = 1;
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

bool has(const std::string& name);
// Unknown names answer 1 x 1.
Size aspect(const std::string& name);
// An unknown name draws a magenta and black checker so the mistake shows.
// Square artwork asked for at another ratio is drawn centred at its own
// ratio; stretchable artwork (panel, button, bg, banner, cards, shadow, glow)
// fills the whole w x h. A side of 0 or below, or above kMaxSide, gives an
// empty image.
inline constexpr int kMaxSide = 8192;
// The steps of an online seat's clock ring: "clock_ring_0" (run out) to "clock_ring_24".
inline constexpr int kClockSteps = 24;
Image draw(const std::string& name, int w, int h);
std::vector<std::string> names();

// Seat colours: "yellow", "green", "red", "blue". Anything else is magenta.
Rgb colour(const std::string& c);

// The board image has a frame on every side; the 15 x 15 cells fill the rest.
inline constexpr float kBoardFrameCells = 0.36f;
// Width of that frame as a fraction of the board image's side.
inline constexpr float kBoardFrame = kBoardFrameCells / (15.0f + 2.0f * kBoardFrameCells);

struct Point {
  float x = 0, y = 0;
};
// Centre of cell (row r, column c), rows top to bottom, in 0..1 of the
// board image (x to the right, y down).
Point board_cell_centre(int r, int c);

}  // namespace art
