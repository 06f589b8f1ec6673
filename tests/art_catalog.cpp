/*
 * Draws pictures by name through art::draw and judges them by their raw RGBA bytes, with no
 * reference images. The small helpers pick out a pixel, measure how much of an image is covered,
 * and compare colours within a tolerance. The list of names drives the general checks, so a new
 * picture is drawn at both test sizes without further work, but it must also be added to the
 * expected names. The board checks go from a grid cell through art::board_cell_centre to a pixel,
 * and from there to the palette.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "art/art.h"

namespace {

// Channels are ints so that failure messages print them as numbers; a uint8_t would be streamed as
// a character.
struct Px {
  int r, g, b, a;
};

// Pixels lie row after row, four bytes each, with no padding: in an image 64 wide, (2, 1) starts
// at byte (64 + 2) * 4 = 264. Nothing is checked here, so x and y must lie inside the image.
Px at(const art::Image& im, int x, int y) {
  const uint8_t* p = &im.rgba[(size_t(y) * size_t(im.w) + size_t(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Pixel under a point given in 0..1 of the image.
Px at_frac(const art::Image& im, float fx, float fy) {
  // A fraction of exactly 1 would give the column or row just past the end, so it is held to the
  // last one.
  return at(im, std::min(im.w - 1, int(fx * float(im.w))), std::min(im.h - 1, int(fy * float(im.h))));
}

// The mean alpha as 0..1, so half-clear pixels count by half. The image must not be empty, or this
// divides by zero.
double coverage(const art::Image& im) {
  double sum = 0;
  for (size_t i = 3; i < im.rgba.size(); i += 4) sum += im.rgba[i];
  return sum / 255.0 / double(size_t(im.w) * size_t(im.h));
}

// Alpha is not compared; callers that care about it check it themselves.
bool near(Px p, art::Rgb c, int tol) {
  return std::abs(p.r - c.r) <= tol && std::abs(p.g - c.g) <= tol && std::abs(p.b - c.b) <= tol;
}

TEST(ArtCatalog, HoldsEveryNameTheGameUses) {
  std::vector<std::string> want = {
      "board",         "board_2",        "board_3",  "piece_halo",     "piece_ring", "forfeit",   "cross",     "border",
      "badge_1",       "badge_2",        "badge_3",    "panel",     "button",    "button_round",
      "icon_sound_on", "icon_sound_off", "icon_pause", "icon_home", "icon_play", "icon_close",
      "arrow",         "ring",           "loading",    "logo",      "bg",        "banner_house",
      "inter_house",   "shadow",         "glow",       "icon_share", "icon_star", "icon_trophy",
      "icon_help",     "icon_edit",      "icon_globe", "icon_heart", "seat_card",  "seat_glow",  "pip_off",
      "burst",         "pill",           "confetti",   "rule_two_victims"};
  for (const char* c : {"yellow", "green", "red", "blue"})
    for (const char* p : {"piece_body_", "piece_mark_", "die_holder_", "avatar_"}) want.push_back(std::string(p) + c);
  for (int f = 1; f <= 6; ++f) {
    want.push_back("die_" + std::to_string(f));
    want.push_back("die_roll_" + std::to_string(f));
  }
  // Step 0 has a picture too, so there are kClockSteps + 1 of them.
  for (int k = 0; k <= art::kClockSteps; ++k) want.push_back("clock_ring_" + std::to_string(k));
  auto all = art::names();
  std::set<std::string> listed(all.begin(), all.end());
  for (const auto& n : want) {
    EXPECT_TRUE(art::has(n)) << n;
    EXPECT_TRUE(listed.count(n)) << n;
  }
  // With every wanted name found above, equal sizes mean that nothing else is listed. This holds
  // only while want has no duplicates.
  EXPECT_EQ(listed.size(), want.size());
}

TEST(ArtCatalog, EveryEntryDrawsAtSmallAndLargeSizes) {
  for (const auto& n : art::names()) {
    art::Size a = art::aspect(n);
    ASSERT_GT(a.w, 0) << n;
    ASSERT_GT(a.h, 0) << n;
    for (int side : {20, 300}) {
      // The height follows the picture's own proportions. The lower bound of 1 keeps a very wide
      // picture from rounding down to no rows.
      int w = side, h = std::max(1, int(float(side) * a.h / a.w));
      art::Image im = art::draw(n, w, h);
      ASSERT_EQ(im.w, w) << n;
      ASSERT_EQ(im.h, h) << n;
      ASSERT_EQ(im.rgba.size(), size_t(w) * size_t(h) * 4) << n;
      // At 20x20 this asks for more than 8 opaque pixels' worth of paint.
      EXPECT_GT(coverage(im), 0.02) << n << " at " << w << "x" << h;
    }
  }
}

TEST(ArtCatalog, UnknownNameDrawsTheChecker) {
  EXPECT_FALSE(art::has("no_such_art"));
  art::Image im = art::draw("no_such_art", 64, 64);
  ASSERT_EQ(im.w, 64);
  Px a = at(im, 0, 0), b = at(im, 63, 0);
  EXPECT_TRUE(a.r == 255 && a.g == 0 && a.b == 255 && a.a == 255);
  EXPECT_TRUE(b.r == 0 && b.g == 0 && b.b == 0 && b.a == 255);
  // A known name with a zero side gives no pixels, not the checker.
  EXPECT_TRUE(art::draw("board", 0, 10).rgba.empty());
}

TEST(ArtCatalog, SquareArtAtAnotherRatioStaysCentred) {
  art::Image im = art::draw("die_1", 200, 100);
  ASSERT_EQ(im.w, 200);
  double side = 0;
  // The die's square is 100 wide and centred, so it spans columns 50 to 149. Columns 0 to 39 and
  // 160 to 199 are summed, which leaves 10 columns to spare on each side.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 40; ++x) side += at(im, x, y).a + at(im, 199 - x, y).a;
  EXPECT_EQ(side, 0);
  EXPECT_GT(at(im, 100, 50).a, 250);  // the die's face
}

// The game tints these, so any colour in them would show through the tint.
TEST(ArtCatalog, TintedOverlaysArePureWhite) {
  for (const char* n : {"piece_ring", "piece_halo", "border", "glow", "loading"}) {
    art::Image im = art::draw(n, 96, 96);
    int off = 0;
    // Wholly clear pixels are passed over, whatever colour they hold.
    for (size_t i = 0; i < im.rgba.size(); i += 4)
      if (im.rgba[i + 3] > 0 && (im.rgba[i] < 250 || im.rgba[i + 1] < 250 || im.rgba[i + 2] < 250)) ++off;
    EXPECT_EQ(off, 0) << n;
  }
}

TEST(ArtPalette, SeatColoursAndUnknown) {
  art::Rgb y = art::colour("yellow"), g = art::colour("green"), r = art::colour("red"),
           b = art::colour("blue");
  EXPECT_GT(y.r, 200);
  EXPECT_GT(y.g, 150);
  EXPECT_GT(g.g, g.r);
  EXPECT_GT(r.r, 200);
  EXPECT_GT(b.b, b.r);
  // An unknown colour gives the same magenta as the checker.
  art::Rgb m = art::colour("purple");
  EXPECT_TRUE(m.r == 255 && m.g == 0 && m.b == 255);
}

// The board's cells must sit where the game places squares, at any size.
TEST(ArtBoard, CellsMatchTheGeometry) {
  struct Case {
    int r, c;
    const char* colour;  // nullptr: white track
  };
  // Rows and columns count from 0 to 14 on the 15 x 15 grid, with (7, 7) in the middle.
  const Case coloured[] = {
      {11, 7, "yellow"}, {7, 3, "green"},  {3, 7, "red"},    {7, 11, "blue"},    // home runs
      {0, 0, "green"},   {0, 14, "red"},   {14, 14, "blue"}, {14, 0, "yellow"},  // yard margins
      {8, 7, "yellow"},  {7, 6, "green"},  {6, 7, "red"},    {7, 8, "blue"},     // centre triangles
      {6, 3, nullptr},  {8, 10, nullptr}, {1, 6, nullptr},  {13, 8, nullptr},   // plain track
  };
  for (int size : {240, 900}) {
    art::Image im = art::draw("board", size, size);
    for (const auto& k : coloured) {
      art::Point p = art::board_cell_centre(k.r, k.c);
      Px px = at_frac(im, p.x, p.y);
      EXPECT_EQ(px.a, 255);
      art::Rgb want = k.colour ? art::colour(k.colour) : art::Rgb{245, 246, 250};
      EXPECT_TRUE(near(px, want, 45))
          << "cell " << k.r << "," << k.c << " at " << size << ": " << px.r << "," << px.g << "," << px.b;
    }
    // Start squares are coloured around their arrow.
    const Case starts[] = {{13, 6, "yellow"}, {6, 1, "green"}, {1, 8, "red"}, {8, 13, "blue"}};
    // The frame takes its share from both sides, and 15 cells divide what is left.
    float cell = (1 - 2 * art::kBoardFrame) / 15;
    for (const auto& k : starts) {
      art::Point p = art::board_cell_centre(k.r, k.c);
      // 0.38 of a cell towards the corner is still 0.12 inside the cell's edge, but well away from
      // the arrow in its middle.
      Px px = at_frac(im, p.x - cell * 0.38f, p.y - cell * 0.38f);
      EXPECT_TRUE(near(px, art::colour(k.colour), 45)) << "start " << k.r << "," << k.c;
    }
    // Star squares carry a marker; the centre is not plain white.
    for (auto [r, c] : {std::pair{2, 6}, {6, 12}, {12, 8}, {8, 2}}) {
      art::Point p = art::board_cell_centre(r, c);
      Px px = at_frac(im, p.x, p.y);
      // An average channel below 225. The plain track colour adds up to 741, far above this limit
      // of 675.
      EXPECT_LT(px.r + px.g + px.b, 3 * 225) << "star " << r << "," << c;
    }
  }
}

}  // namespace
