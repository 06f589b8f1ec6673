// The match's frame and cues: seat cards and avatars, the pieces-home pips,
// the capture burst, the cue pill and the winner's confetti. White
// artwork is meant to be tinted by the caller.
#include "art/parts.h"

namespace art::detail {

namespace {
Affine centred(const Canvas& cv, float r) {
  return cv.transform() * Affine::translate({0.5f, 0.5f}) * Affine::scale(r, r);
}
}  // namespace

void draw_seat_card(Canvas& cv) {
  float w = float(cv.width()), h = float(cv.height());
  float m = std::max(1.5f, h * 0.06f), rad = (h - 2 * m) * 0.3f;
  V2 c{w / 2, h / 2};
  V2 half{w / 2 - m, h / 2 - m};
  auto card = [&](V2 p) { return sd_rbox(p, c, half, rad); };
  Box b{0, 0, w, h};
  shadow(cv, b, card, {0, m * 0.4f}, m * 0.8f, 0.35f);
  // Dark glass, a little lighter at the top.
  painted(cv, b, card, [&](V2 p) {
    float t = clamp01((p.y - c.y + half.y) / (2 * half.y));
    return with_a(mix(hex(0x34406A), hex(0x1A2140), t), 0.88f);
  });
  cv.fill(b, [&](V2 p) {
    float d = card(p);
    float k = cov(d, cv.aa()) * (1 - smooth(0.0f, h * 0.35f, p.y - (c.y - half.y)));
    return with_a(kWhite, 0.1f * k);
  });
  solid(
      cv, b, [&](V2 p) { return std::fabs(card(p) + 0.75f) - 0.75f; }, hex(0xFFFFFF, 0.22f));
}

void draw_seat_glow(Canvas& cv) {
  float w = float(cv.width()), h = float(cv.height());
  float m = h * 0.16f, rad = (h - 2 * m) * 0.3f;
  V2 c{w / 2, h / 2};
  V2 half{w / 2 - m, h / 2 - m};
  auto card = [&](V2 p) { return sd_rbox(p, c, half, rad); };
  Box b{0, 0, w, h};
  glow(cv, b, card, m * 0.75f, 0.9f);
  solid(
      cv, b, [&](V2 p) { return std::fabs(card(p)) - std::max(1.0f, h * 0.012f); }, kWhite);
}

void draw_avatar(Canvas& cv, int seat) {
  Affine keep = cv.transform();
  cv.set(centred(cv, 0.46f));
  Col col = seat_col(seat), deep = seat_deep(seat);
  Box b = around({0, 0}, 1.1f);
  auto disc = [](V2 p) { return len(p) - 1; };
  shadow(cv, b, disc, {0.0f, 0.06f}, 0.08f, 0.4f);
  solid(cv, b, disc, kWhite);
  auto face = [](V2 p) { return len(p) - 0.86f; };
  painted(cv, b, face, [&](V2 p) { return dome(col, p * (1 / 0.86f), 0.5f, 0.2f); });
  // The seat's shape, large and faint, behind the initial the game writes on top.
  painted(
      cv, b, [&](V2 p) { return std::max(sd_emblem(seat, p * (1 / 0.7f)) * 0.7f, face(p)); },
      [&](V2 p) { return with_a(mix(lighter(col, 0.35f), col, clamp01((p.y + 0.7f) / 1.4f)), 0.55f); });
  inner_shadow(cv, b, face, {0.0f, 0.05f}, 0.06f, 0.35f, darker(deep, 0.4f));
  // A small badge with the shape, for those who tell shapes apart better.
  const V2 bc{0.68f, 0.68f};
  auto badge = [&](V2 p) { return sd_circle(p, bc, 0.3f); };
  shadow(cv, b, badge, {0.0f, 0.03f}, 0.04f, 0.35f);
  solid(cv, b, badge, kWhite);
  solid(
      cv, b, [&](V2 p) { return sd_emblem(seat, (p - bc) * (1 / 0.19f)) * 0.19f; }, col);
  cv.set(keep);
}

void draw_pip_off(Canvas& cv) {
  Affine keep = cv.transform();
  cv.set(centred(cv, 0.4f));
  Box b = around({0, 0}, 1.2f);
  painted(
      cv, b, [](V2 p) { return len(p) - 1; }, [](V2) { return hex(0x0B1020, 0.45f); });
  solid(
      cv, b, [](V2 p) { return std::fabs(len(p) - 0.9f) - 0.1f; }, hex(0xFFFFFF, 0.75f));
  cv.set(keep);
}

void draw_clock_ring(Canvas& cv, int left, int steps) {
  Affine keep = cv.transform();
  cv.set(centred(cv, 0.5f));
  Box b = around({0, 0}, 1.0f);
  const float r = 0.86f, w = 0.075f;
  // The track the time runs down along, dark so the bright part reads on any card.
  solid(
      cv, b, [&](V2 p) { return std::fabs(len(p) - r) - w; }, hex(0x0B1020, 0.55f));
  if (left > 0) {
    // Clockwise from the top; what is left shrinks back towards the top.
    const float a0 = -kPi / 2, a1 = a0 + 2 * kPi * float(left) / float(std::max(1, steps));
    Stroke arc;
    arc.arc({0, 0}, r, a0, a1);
    auto band = [&](V2 p) { return arc.dist(p) - w * 0.8f; };
    glow(cv, b, band, 0.08f, 0.55f);
    solid(cv, b, band, kWhite);
    // A bead where the time is running out from.
    const V2 end{r * std::cos(a1), r * std::sin(a1)};
    solid(
        cv, b, [&](V2 p) { return sd_circle(p, end, w * 1.35f); }, kWhite);
  }
  cv.set(keep);
}

void draw_burst(Canvas& cv) {
  Affine keep = cv.transform();
  cv.set(centred(cv, 0.5f));
  Box b = around({0, 0}, 1.0f);
  // Eight rays and a ring: the capture's flash.
  auto rays = [](V2 p) {
    float a = std::atan2(p.y, p.x), r = len(p);
    float k = std::fabs(std::fmod(a + 4 * kPi + kPi / 8, kPi / 4) - kPi / 8);  // angle from the nearest ray
    float width = 0.16f * (1 - r);
    return std::max(k * r - width, std::max(r - 0.98f, 0.25f - r));
  };
  glow(cv, b, rays, 0.06f, 0.6f);
  solid(cv, b, rays, kWhite);
  solid(
      cv, b, [](V2 p) { return std::fabs(len(p) - 0.42f) - 0.05f; }, kWhite);
  cv.set(keep);
}

void draw_pill(Canvas& cv) {
  float w = float(cv.width()), h = float(cv.height());
  float m = h * 0.12f;
  V2 c{w / 2, h / 2 - m * 0.2f};
  V2 half{w / 2 - m, h / 2 - m};
  float rad = std::min(half.x, half.y);
  auto pill = [&](V2 p) { return sd_rbox(p, c, half, rad); };
  Box b{0, 0, w, h};
  shadow(cv, b, pill, {0, m * 0.35f}, m * 0.7f, 0.4f);
  painted(cv, b, pill, [&](V2 p) { return mix(kWhite, hex(0xE2E6EE), clamp01((p.y - c.y + half.y) / (2 * half.y))); });
  solid(
      cv, b, [&](V2 p) { return std::fabs(pill(p) + 1.0f) - 1.0f; }, hex(0xFFFFFF, 0.8f));
}

void draw_confetti(Canvas& cv) {
  float w = float(cv.width()), h = float(cv.height());
  auto bit = [&](V2 p) { return sd_rbox(p, {w / 2, h / 2}, {w / 2 - 0.5f, h / 2 - 0.5f}, std::min(w, h) * 0.25f); };
  Box b{0, 0, w, h};
  painted(cv, b, bit, [&](V2 p) { return mix(kWhite, hex(0xD8DCE4), clamp01(p.y / h)); });
}

}  // namespace art::detail
