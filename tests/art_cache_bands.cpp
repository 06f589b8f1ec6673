// Large pictures are drawn in bands of rows side by side; the picture must
// be the very one drawn on a single canvas, edge colours included.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "art/art.h"
#include "art/parts.h"

namespace {

using art::detail::Canvas;

TEST(ArtBands, ABandedPictureIsTheWholeCanvasPictureByteForByte) {
  struct Case {
    const char* name;
    int w, h;
    bool square;  // drawn on [0,1]^2 fitted into the image
    std::function<void(Canvas&)> paint;
  };
  const Case cases[] = {
      {"bg", 612, 1088, false, art::detail::draw_bg},
      {"board_3", 534, 534, true, art::detail::draw_board_3},
      {"panel", 420, 560, false, art::detail::draw_panel},
      {"die_roll_3", 257, 257, true, [](Canvas& cv) { art::detail::draw_die_roll(cv, 3); }},  // blends frames
      {"piece_halo", 300, 301, true, art::detail::draw_piece_halo},  // mostly clear: edge colours
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas cv(c.w, c.h);
    if (c.square) cv.set(cv.fit(1, 1));
    c.paint(cv);
    const art::Image whole = cv.image(), banded = art::draw(c.name, c.w, c.h);
    ASSERT_EQ(banded.w, c.w);
    ASSERT_EQ(banded.h, c.h);
    EXPECT_TRUE(whole.rgba == banded.rgba);
  }
}

}  // namespace
