// Icons of the main menu's buttons: share, star (rate us), trophy
// (leaderboard), question mark (how to play), pencil (the name), globe
// (online), heart (like us). White glyphs with a soft shadow, on the unit
// square, like the match's icons.
#include <string>
#include <vector>

#include "art/parts.h"

namespace art::detail {

namespace {

// The shadow goes down first so that the white shape composites over it.
void glyph(Canvas& cv, auto&& sd) {
  Box b{0, 0, 1, 1};
  shadow(cv, b, sd, {0.0f, 0.02f}, 0.025f, 0.3f);
  solid(cv, b, sd, kWhite);
}

std::vector<V2> star_points(V2 c, float r_out, float r_in) {
  std::vector<V2> v;
  for (int i = 0; i < 10; ++i) {
    float a = -kPi / 2 + float(i) * kPi / 5;
    float r = i % 2 == 0 ? r_out : r_in;
    v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return v;
}

}  // namespace

// Each branch hands glyph one distance function: std::min joins parts, std::max clips one by
// another, and subtracting a number thickens a line or rounds a polygon. The name must not be
// null; one that matches no branch draws the heart.
void draw_menu_icon(Canvas& cv, const char* which) {
  std::string w = which;
  if (w == "share") {
    V2 a{0.68f, 0.28f}, b{0.32f, 0.5f}, c{0.68f, 0.72f};
    glyph(cv, [=](V2 p) {
      float d = std::min({sd_circle(p, a, 0.1f), sd_circle(p, b, 0.1f), sd_circle(p, c, 0.1f)});
      return std::min(d, std::min(sd_segment(p, a, b), sd_segment(p, b, c)) - 0.035f);
    });
  } else if (w == "star") {
    // Centred below the middle because the top point reaches 0.33 up but the lowest only about
    // 0.27 down, so the points span y from 0.20 to 0.80.
    static const std::vector<V2> s = star_points({0.5f, 0.53f}, 0.33f, 0.14f);
    glyph(cv, [](V2 p) { return sd_polygon(p, s) - 0.025f; });
  } else if (w == "trophy") {
    static const std::vector<V2> cup = {{0.3f, 0.24f}, {0.7f, 0.24f}, {0.64f, 0.46f}, {0.5f, 0.56f}, {0.36f, 0.46f}};
    Stroke handles;
    // With y pointing down, the left arc runs bottom, left, top and the right one top, right,
    // bottom, so both open towards the cup.
    handles.arc({0.3f, 0.34f}, 0.09f, kPi * 0.5f, kPi * 1.5f).arc({0.7f, 0.34f}, 0.09f, -kPi * 0.5f, kPi * 0.5f);
    glyph(cv, [&](V2 p) {
      float d = sd_polygon(p, cup) - 0.03f;
      d = std::min(d, handles.dist(p) - 0.03f);
      d = std::min(d, sd_rbox(p, {0.5f, 0.62f}, {0.045f, 0.08f}, 0.01f));
      return std::min(d, sd_rbox(p, {0.5f, 0.74f}, {0.17f, 0.05f}, 0.025f));
    });
  } else if (w == "help") {
    Stroke hook;
    // The arc ends at (0.5, 0.51), its centre plus the radius, exactly where the line starts.
    hook.arc({0.5f, 0.38f}, 0.13f, -kPi, kPi * 0.5f).line({0.5f, 0.51f}, {0.5f, 0.6f});
    glyph(cv, [&](V2 p) { return std::min(hook.dist(p) - 0.055f, sd_circle(p, {0.5f, 0.75f}, 0.065f)); });
  } else if (w == "edit") {
    V2 a{0.3f, 0.7f}, b{0.68f, 0.32f};
    glyph(cv, [=](V2 p) {
      float d = sd_segment(p, a + V2{0.04f, -0.04f}, b) - 0.07f;
      static const std::vector<V2> tip = {{0.24f, 0.76f}, {0.27f, 0.62f}, {0.38f, 0.73f}};
      return std::min(d, sd_polygon(p, tip) - 0.01f);
    });
  } else if (w == "globe") {
    V2 c{0.5f, 0.5f};
    glyph(cv, [=](V2 p) {
      float ring = std::abs(sd_circle(p, c, 0.3f)) - 0.035f;
      // Meridian as an ellipse, and two parallels.
      V2 q{(p.x - c.x) / 0.45f, p.y - c.y};
      // Dividing x by 0.45 makes the 0.3 circle an ellipse 0.135 in half-width. That stretch
      // overstates sideways distances, which the factor 0.6 partly offsets.
      float mer = std::abs(len(q) - 0.3f) * 0.6f - 0.028f;
      float par = std::min(std::abs(p.y - 0.42f), std::abs(p.y - 0.58f)) - 0.025f;
      // Clips the endless horizontal bars to the disc.
      par = std::max(par, sd_circle(p, c, 0.3f));
      float eq = std::max(std::abs(p.y - c.y) - 0.025f, sd_circle(p, c, 0.3f));
      float vert = std::max(std::abs(p.x - c.x) - 0.025f, sd_circle(p, c, 0.3f));
      return std::min({ring, mer, par, eq, vert});
    });
  } else {  // heart
    // Folding x about 0.5 draws both halves from one lobe, and y is flipped to point up. The
    // polygon reaches x = -0.01, past the fold, so the halves meet without a seam.
    glyph(cv, [](V2 p) {
      V2 q{std::abs(p.x - 0.5f), 0.62f - p.y};
      float d = sd_circle(q, {0.13f, 0.17f}, 0.15f);
      static const std::vector<V2> tip = {{-0.01f, -0.2f}, {0.265f, 0.11f}, {-0.01f, 0.3f}};
      return std::min(d, sd_polygon(q, tip));
    });
  }
}

}  // namespace art::detail
