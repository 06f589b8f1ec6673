// The picture of the rules page: landing on two rival pieces on one square
// sends all three pieces back to their yards.
#include "art/parts.h"

namespace art::detail {

namespace {

void cell(Canvas& cv, V2 c, float h) {
  Box b = around(c, h + 0.1f);
  auto sq = [&](V2 p) { return sd_rbox(p, c, {h, h}, h * 0.12f); };
  shadow(cv, b, sq, {0.0f, 0.03f}, 0.04f, 0.25f);
  painted(cv, b, sq, [&](V2 p) { return mix(kWhite, hex(0xE6E9F0), clamp01((p.y - c.y + h) / (2 * h))); });
  solid(
      cv, b, [&](V2 p) { return std::fabs(sq(p)) - 0.008f; }, hex(0x2A3552, 0.35f));
}

void token_at(Canvas& cv, V2 c, float r, int seat) {
  token_art(cv, cv.transform() * Affine::translate(c) * Affine::scale(r, r), seat);
}

// A curved arrow from a to b, bulging by `bend`.
void arc_arrow(Canvas& cv, V2 a, V2 b, float bend, Col col) {
  V2 m = (a + b) * 0.5f, d = b - a;
  V2 n{-d.y, d.x};
  V2 ctl = m + n * (bend / std::max(len(n), 1e-4f));
  Box box{std::min({a.x, b.x, ctl.x}) - 0.1f, std::min({a.y, b.y, ctl.y}) - 0.1f, std::max({a.x, b.x, ctl.x}) + 0.1f,
          std::max({a.y, b.y, ctl.y}) + 0.1f};
  const int k = 14;
  std::vector<V2> pts;
  for (int i = 0; i <= k; ++i) {
    float t = float(i) / k;
    pts.push_back(a * ((1 - t) * (1 - t)) + ctl * (2 * t * (1 - t)) + b * (t * t));
  }
  solid(
      cv, box,
      [&](V2 p) {
        float dd = 1e9f;
        for (size_t i = 0; i + 1 < pts.size(); ++i) dd = std::min(dd, sd_segment(p, pts[i], pts[i + 1]));
        return dd - 0.022f;
      },
      col);
  V2 dir = pts.back() - pts[pts.size() - 2];
  float ang = std::atan2(dir.y, dir.x);
  std::vector<V2> head = {b + rot({0.09f, 0}, ang), b + rot({-0.06f, -0.07f}, ang), b + rot({-0.06f, 0.07f}, ang)};
  solid(
      cv, around(b, 0.15f), [&](V2 p) { return sd_polygon(p, head) - 0.01f; }, col);
}

}  // namespace

void draw_rule_two_victims(Canvas& cv) {
  const Col ink = hex(0x2A3552);
  // Before: two red pieces share a square; a yellow piece lands on it.
  const V2 c1{0.78f, 0.6f};
  cell(cv, c1, 0.3f);
  token_at(cv, c1 + V2{-0.13f, 0}, 0.12f, kRed);
  token_at(cv, c1 + V2{0.13f, 0}, 0.12f, kRed);
  token_at(cv, {0.2f, 0.28f}, 0.13f, kYellow);
  arc_arrow(cv, {0.33f, 0.22f}, {0.72f, 0.38f}, -0.12f, ink);
  // Then: all three go back, each to its own yard.
  std::vector<V2> chev = {{1.38f, 0.42f}, {1.62f, 0.6f}, {1.38f, 0.78f}};
  solid(
      cv, {1.3f, 0.35f, 1.7f, 0.85f},
      [&](V2 p) {
        return std::min(sd_segment(p, chev[0], chev[1]), sd_segment(p, chev[1], chev[2])) - 0.035f;
      },
      ink);
  const V2 c2{2.25f, 0.68f};
  cell(cv, c2, 0.26f);
  const V2 yards[3] = {{1.95f, 0.14f}, {2.55f, 0.14f}, {2.85f, 0.5f}};
  const int seats[3] = {kRed, kRed, kYellow};
  for (int i = 0; i < 3; ++i) {
    Col col = seat_col(seats[i]);
    Box yb = around(yards[i], 0.13f);
    solid(
        cv, yb, [&](V2 p) { return sd_rbox(p, yards[i], {0.11f, 0.11f}, 0.03f); }, with_a(col, 0.35f));
    token_at(cv, yards[i], 0.09f, seats[i]);
    arc_arrow(cv, c2 + V2{-0.1f + 0.1f * float(i), -0.12f}, yards[i] + V2{0, 0.12f}, i == 2 ? 0.12f : 0.06f,
              with_a(seat_col(seats[i]), 0.9f));
  }
}

}  // namespace art::detail
