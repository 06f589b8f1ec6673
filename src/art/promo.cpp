// Logo, background and house-ad art, built from side-view pawns, dice and
// the board's four-triangle centre.
#include "art/parts.h"

namespace art::detail {
namespace {

// Composes promotional pictures from a side-view pawn, the shared die and a four-colour diamond.
// The pawn is a distance shape joined from a head, flared body, collar and base, and the same
// measurements later guide its shading. The logo works in a unit square, while the background and
// the two house ads take their layout from the canvas size in pixels. Scenes are painted back to
// front, so the order of calls decides what overlaps what.
float pawn_half_width(float y) {
  float t = clamp01((y + 0.1f) / 0.48f);
  return 0.085f + 0.175f * t * t;
}

// Traces the left edge downwards and the right edge back up, 13 points a side, so the outline
// never crosses itself. It is built on first use and then shared.
const std::vector<V2>& pawn_body() {
  static const std::vector<V2> pts = [] {
    std::vector<V2> v;
    const int n = 12;
    for (int i = 0; i <= n; ++i) {
      float y = -0.1f + 0.48f * float(i) / float(n);
      v.push_back({-pawn_half_width(y), y});
    }
    for (int i = n; i >= 0; --i) {
      float y = -0.1f + 0.48f * float(i) / float(n);
      v.push_back({pawn_half_width(y), y});
    }
    return v;
  }();
  return pts;
}

const V2 kHead{0, -0.3f};
const float kHeadR = 0.19f;

float sd_pawn_rest(V2 p) {
  float d = sd_polygon(p, pawn_body());
  // smin melts the collar and base into the body, so no hard crease shows where they join.
  d = smin(d, sd_rbox(p, {0, -0.1f}, {0.15f, 0.035f}, 0.035f), 0.03f);
  return smin(d, sd_rbox(p, {0, 0.42f}, {0.3f, 0.075f}, 0.06f), 0.04f);
}
// A plain min keeps the head a separate ball with a sharp neck line, matching pawn_art, which
// shades the head and the rest differently.
float sd_pawn(V2 p) { return std::min(sd_circle(p, kHead, kHeadR), sd_pawn_rest(p)); }

// The four-triangle centre of the board inside a shape, split at c.
template <class D>
void quarters(Canvas& cv, Box b, D&& sd, V2 c, float ang) {
  // Colours by direction from c: the larger coordinate decides between left or right and up or
  // down. An offset of (0.2, -0.1) is mostly rightward and gives red.
  painted(cv, b, sd, [&](V2 p) {
    V2 q = rot(p - c, -ang);
    int seat = std::fabs(q.x) > std::fabs(q.y) ? (q.x < 0 ? kYellow : kRed) : (q.y < 0 ? kGreen : kBlue);
    float r = std::max(std::fabs(q.x), std::fabs(q.y));
    Col col = seat_col(seat);
    // Brightens outwards, scaled by the box's width, so the box passed in affects the look as well
    // as the bounds. For a box 1 wide, full brightness comes at about 0.42.
    Col base = mix(darker(col, 0.18f), lighter(col, 0.08f), clamp01(r / (b.x1 - b.x0) * 2.4f));
    // Thin white seams on the diagonals.
    float seam = std::fabs(std::fabs(q.x) - std::fabs(q.y)) * 0.7071f;
    return mix(base, kWhite, 0.6f * cov(seam - 0.004f * (b.x1 - b.x0), cv.aa()));
  });
}

}  // namespace

// Expects a complete transform in place, as token_art does, and restores the canvas's own at the
// end.
void pawn_art(Canvas& cv, const Affine& place, int seat) {
  Affine keep = cv.transform();
  cv.set(place);
  Col col = seat_col(seat);
  Box b{-0.45f, -0.55f, 0.45f, 0.6f};
  // Contact shadow on the ground.
  cv.fill(b, [&](V2 p) {
    float d = len({p.x / 0.42f, (p.y - 0.5f) / 0.07f});
    return with_a(kBlack, 0.4f * (1 - smooth(0.4f, 1.0f, d)));
  });
  painted(cv, b, sd_pawn, [&](V2 p) {
    float dh = sd_circle(p, kHead, kHeadR), dr = sd_pawn_rest(p);
    // Whichever part is nearer owns the pixel, so the head gets a ball's shading and the rest a
    // turned column's.
    if (dh < dr) return dome(col, (p - kHead) * (1 / kHeadR), 1.0f, 0.7f);
    // Half the pawn's width at this height: base, collar or flared body. These limits repeat the
    // sizes in sd_pawn_rest and must change with them.
    float hw = p.y > 0.34f ? 0.3f : (std::fabs(p.y + 0.1f) < 0.04f ? 0.15f : pawn_half_width(p.y));
    // Position across the pawn as a fraction of its width, so the shading wraps around. In the
    // base, x = 0.155 gives 0.155 / 0.31 = 0.5.
    float u = std::clamp(p.x / (hw + 0.01f), -0.98f, 0.98f);
    return dome(col, {u, -0.25f}, 1.0f, 0.5f);
  });
  solid(
      cv, b, [](V2 p) { return std::fabs(sd_pawn(p) + 0.008f) - 0.008f; }, with_a(darker(col, 0.6f), 0.7f));
  cv.set(keep);
}

void draw_logo(Canvas& cv) {
  Box b{0, 0, 1, 1};
  const V2 c{0.5f, 0.5f};
  auto tile = [&](V2 p) { return sd_rbox(rot(p - c, kPi / 4), {0, 0}, {0.31f, 0.31f}, 0.07f); };
  shadow(cv, b, tile, {0.0f, 0.025f}, 0.035f, 0.4f);
  solid(cv, b, tile, kWhite);
  // Adding 0.022 shrinks the tile by that much, leaving a white border of the layer beneath.
  quarters(
      cv, b, [&](V2 p) { return tile(p) + 0.022f; }, c, 0);
  inner_shadow(
      cv, b, [&](V2 p) { return tile(p) + 0.022f; }, {0, 0.01f}, 0.015f, 0.3f);
  // Pawns on the four corners of the diamond, the die on top.
  struct P {
    int seat;
    V2 at;
  };
  // Also the drawing order: the pawn at the back comes first and the lowest one last, so nearer
  // pawns overlap farther ones.
  const P ps[4] = {
      {kGreen, {0.5f, 0.2f}}, {kYellow, {0.2f, 0.52f}}, {kRed, {0.8f, 0.52f}}, {kBlue, {0.5f, 0.82f}}};
  for (const auto& p : ps)
    pawn_art(cv, cv.transform() * Affine::translate(p.at) * Affine::scale(0.25f, 0.25f), p.seat);
  die_art(
      cv,
      cv.transform() * Affine::translate({0.5f, 0.5f}) * Affine::rotate(-0.22f) * Affine::scale(0.12f, 0.12f),
      5);
}

void draw_bg(Canvas& cv) {
  float w = float(cv.width()), h = float(cv.height()), s = std::min(w, h);
  Col top = hex(0x2F5FA8), bottom = hex(0x1B2655);
  // Based on the shorter side, so the emblems keep their proportions in portrait and landscape.
  const float tile = s / 6.5f;
  cv.fill({0, 0, w, h}, [&](V2 p) {
    Col c = mix(top, bottom, clamp01(p.y / h));
    // Light from above the middle.
    float d = len({(p.x - w / 2) / w, (p.y - h * 0.3f) / h}) * 1.8f;
    c = mix(c, lighter(c, 0.25f), 0.5f * std::exp(-d * d * 3));
    // Faint pattern of the four emblems on a staggered grid.
    float gy = p.y / tile;
    int row = int(std::floor(gy));
    // Odd rows shift by half a tile, which staggers the grid.
    float gx = p.x / tile + (row % 2 ? 0.5f : 0.0f);
    int col = int(std::floor(gx));
    // Makes a tile 6 local units wide, so an emblem of radius 1 takes up about a third of it.
    V2 q{(gx - float(col) - 0.5f) * 6.0f, (gy - float(row) - 0.5f) * 6.0f};
    // Moves the sequence along by row: row 0 starts at seat 0 and row 1 at seat 3, so column 2 of
    // row 1 gives (2 + 4 + 3) % 4 = 1, green.
    int seat = ((col % 4) + 4 + row * 3) % 4;
    // Scales the distance back to pixels, to match the edge width of 1 used for its coverage
    // below.
    float e = sd_emblem(seat, q) * tile / 6.0f;
    c = mix(c, kWhite, 0.055f * cov(e, 1.0f));
    c.a = 1;
    return c;
  });
  // Vignette.
  cv.fill({0, 0, w, h}, [&](V2 p) {
    float d = len({(p.x - w / 2) / (w / 2), (p.y - h / 2) / (h / 2)});
    return with_a(kBlack, 0.3f * smooth(0.6f, 1.5f, d));
  });
}

void draw_banner_house(Canvas& cv) {
  float w = float(cv.width()), h = float(cv.height());
  cv.fill({0, 0, w, h}, [&](V2 p) {
    Col c = mix(hex(0x6A40D4), hex(0x2F7FDB), clamp01(p.x / w));
    c = mix(c, darker(c, 0.25f), clamp01(p.y / h));
    // Diagonal light stripes.
    float t = (p.x + p.y * 0.8f) / (h * 1.6f);
    float stripe = 0.5f + 0.5f * std::sin(t * 2 * kPi);
    // The narrow threshold turns the smooth sine wave into distinct bands with slightly soft
    // edges.
    c = mix(c, kWhite, 0.05f * smooth(0.6f, 0.7f, stripe));
    c.a = 1;
    return c;
  });
  // A light strip along the top, 4 percent of the height but at least one pixel, so it survives on
  // low banners.
  solid(
      cv, {0, 0, w, h}, [&](V2 p) { return p.y - std::max(1.0f, h * 0.04f); }, hex(0xFFFFFF, 0.35f));
  solid(
      cv, {0, 0, w, h}, [&](V2 p) { return (h - std::max(1.0f, h * 0.04f)) - p.y; }, hex(0x000000, 0.25f));
  Affine px = cv.transform();
  // Glow behind the pawns, then the pawns and a die.
  float u = h;
  cv.fill({0, 0, u * 2.6f, h}, [&](V2 p) {
    float d = len({(p.x - u * 1.15f) / (u * 1.2f), (p.y - h * 0.55f) / (u * 0.7f)});
    return with_a(kWhite, 0.3f * std::exp(-d * d * 3));
  });
  const int seats[3] = {kGreen, kRed, kYellow};
  // The yellow pawn is larger and drawn last, in front of the other two. The vertical offset used
  // with these scales puts the feet near one line, about 0.91 of the height.
  const float xs[3] = {0.62f, 1.62f, 1.12f}, sc[3] = {0.68f, 0.68f, 0.82f};
  for (int i = 0; i < 3; ++i)
    pawn_art(cv,
             px * Affine::translate({u * xs[i], h * (0.95f - sc[i] * 0.55f)}) *
                 Affine::scale(u * sc[i], u * sc[i]),
             seats[i]);
  die_art(cv,
          px * Affine::translate({w - u * 0.75f, h * 0.48f}) * Affine::rotate(0.3f) *
              Affine::scale(u * 0.27f, u * 0.27f),
          6);
  // The second die needs room beside the pawns: a banner 100 high gets it only when wider than
  // 450.
  if (w > u * 4.5f)
    die_art(cv,
            px * Affine::translate({w - u * 1.45f, h * 0.56f}) * Affine::rotate(-0.25f) *
                Affine::scale(u * 0.2f, u * 0.2f),
            3);
}

void draw_inter_house(Canvas& cv) {
  // Sizes follow the widest 9:16 column that fits, so a 1920 by 1080 canvas uses 607.5 and the art
  // doesn't outgrow a landscape screen.
  float w = float(cv.width()), h = float(cv.height()), s = std::min(w, h * 9 / 16);
  const V2 burst{w / 2, h * 0.33f};
  cv.fill({0, 0, w, h}, [&](V2 p) {
    Col c = mix(hex(0x5642D0), hex(0x1C2766), clamp01(p.y / h));
    V2 q = p - burst;
    float a = std::atan2(q.y, q.x);
    // Fourteen rays. The count must stay whole, or a seam would show where atan2 jumps from pi to
    // -pi.
    float ray = 0.5f + 0.5f * std::cos(a * 14);
    float fade = std::exp(-len(q) / (s * 0.9f));
    c = mix(c, kWhite, 0.08f * smooth(0.45f, 0.55f, ray) * fade);
    float g = len(q) / (s * 0.55f);
    c = mix(c, lighter(c, 0.35f), 0.6f * std::exp(-g * g * 2));
    c.a = 1;
    return c;
  });
  Affine px = cv.transform();
  // Board centre as a big diamond.
  float dr = s * 0.3f;
  auto diamond = [&](V2 p) { return sd_rbox(rot(p - burst, kPi / 4), {0, 0}, {dr, dr}, dr * 0.2f); };
  Box db = around(burst, dr * 1.6f);
  shadow(cv, db, diamond, {0, s * 0.02f}, s * 0.04f, 0.4f);
  solid(cv, db, diamond, kWhite);
  quarters(
      cv, db, [&](V2 p) { return diamond(p) + s * 0.018f; }, burst, 0);
  // A row of pawns in front, dice tumbling above.
  const int seats[4] = {kYellow, kGreen, kRed, kBlue};
  for (int i = 0; i < 4; ++i) {
    float x = w / 2 + (float(i) - 1.5f) * s * 0.2f;
    // The middle pawns are a tenth larger. Raising them by 0.012 of s below cancels their extra
    // half height, so the four stand on one line.
    float big = (i == 1 || i == 2) ? 1.1f : 1.0f;
    pawn_art(cv,
             px * Affine::translate({x, burst.y + dr * 1.05f - (big - 1) * s * 0.12f}) *
                 Affine::scale(s * 0.24f * big, s * 0.24f * big),
             seats[i]);
  }
  die_art(cv,
          px * Affine::translate({burst.x - s * 0.3f, burst.y - dr * 0.95f}) * Affine::rotate(-0.35f) *
              Affine::scale(s * 0.08f, s * 0.08f),
          6);
  die_art(cv,
          px * Affine::translate({burst.x + s * 0.31f, burst.y - dr * 0.75f}) * Affine::rotate(0.4f) *
              Affine::scale(s * 0.065f, s * 0.065f),
          4);
  // Soft panel for the caller's texts in the lower part.
  V2 pc{w / 2, h * 0.8f};
  V2 ph{w * 0.42f, h * 0.13f};
  auto panel = [&](V2 p) { return sd_rbox(p, pc, ph, s * 0.05f); };
  Box pb = around(pc, ph.x + s * 0.05f, ph.y + s * 0.05f);
  solid(cv, pb, panel, hex(0x0B1030, 0.28f));
  solid(
      cv, pb, [&](V2 p) { return std::fabs(panel(p)) - 0.75f; }, hex(0xFFFFFF, 0.18f));
}

}  // namespace art::detail
