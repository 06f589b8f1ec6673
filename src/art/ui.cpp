// Interface art: panels, buttons, icons, badges and small effects. White
// artwork is meant to be tinted by the caller.
#include "art/parts.h"

namespace art::detail {
namespace {

// Scales by r first, then moves the origin to the middle of the unit square, all on top of the
// transform already in force. With r = 0.43 a unit circle therefore spans 0.07 to 0.93 of the
// square. Callers keep the old transform and set it back when done, or later drawing would be
// displaced.
Affine centred(const Canvas& cv, float r) {
  return cv.transform() * Affine::translate({0.5f, 0.5f}) * Affine::scale(r, r);
}

// Digits as centre lines in a box of [-0.5,0.5] x [-0.7,0.7].
Stroke digit(int n) {
  Stroke s;
  switch (n) {
    case 1:
      s.line({0.06f, -0.62f}, {0.06f, 0.62f}).line({0.06f, -0.62f}, {-0.26f, -0.36f});
      s.line({-0.26f, 0.62f}, {0.38f, 0.62f});
      break;
    case 2: {
      V2 c{0, -0.27f};
      float r = 0.34f, a1 = 2 * kPi + 0.5f;
      // The point where the arc stops, about (0.30, -0.11), so that the diagonal starts exactly
      // there and leaves no gap.
      V2 e = c + V2{r * std::cos(a1), r * std::sin(a1)};
      s.arc(c, r, kPi * 1.08f, a1).line(e, {-0.38f, 0.62f}).line({-0.38f, 0.62f}, {0.4f, 0.62f});
      break;
    }
    default:
      // The upper arc ends at the bottom of its circle, -0.33 + 0.29 = -0.04, and the lower one
      // starts at the top of its own, 0.29 - 0.33 = -0.04. Both meet the short middle bar at that
      // height.
      s.arc({0, -0.33f}, 0.29f, kPi * 1.12f, 2.5f * kPi);
      s.arc({0, 0.29f}, 0.33f, 1.5f * kPi, 2 * kPi + kPi * 0.88f);
      s.line({-0.1f, -0.04f}, {0.0f, -0.04f});
      break;
  }
  return s;
}

// `sd` is a signed distance in the unit square, negative inside. The shadow goes down first so
// that the white shape covers its middle.
void white_glyph(Canvas& cv, auto&& sd) {
  Box b{0, 0, 1, 1};
  shadow(cv, b, sd, {0.0f, 0.02f}, 0.025f, 0.3f);
  solid(cv, b, sd, kWhite);
}

}  // namespace

void draw_border(Canvas& cv) {
  Affine keep = cv.transform();
  cv.set(centred(cv, 1.0f));
  Box b = around({0, 0}, 0.5f);
  auto frame = [](V2 p) { return sd_rbox(p, {0, 0}, {0.43f, 0.43f}, 0.08f); };
  glow(cv, b, frame, 0.055f, 0.7f);
  // The absolute distance turns the filled frame into a line centred on its outline, 0.024 wide.
  // The frame stops at 0.43, which leaves 0.07 on each side for the glow.
  solid(
      cv, b, [&](V2 p) { return std::fabs(frame(p)) - 0.012f; }, kWhite);
  cv.set(keep);
}

void draw_badge(Canvas& cv, int place) {
  struct Metal {
    uint32_t light, base, dark;
  };
  static const Metal metals[3] = {
      {0xFFE98A, 0xF2B822, 0xAE7008}, {0xF6F8FB, 0xC3CBD6, 0x77829A}, {0xF6C79A, 0xD28A4C, 0x87491F}};
  // The clamp keeps the index within the three metals, and place 1 maps to index 0.
  const Metal& m = metals[std::clamp(place, 1, 3) - 1];
  Col light = hex(m.light), base = hex(m.base), dark = hex(m.dark);
  Box b{0, 0, 1, 1};
  // Ribbon tails behind the medal.
  Col rib = place == 1 ? hex(0xD83A4A) : (place == 2 ? hex(0x3B6FD8) : hex(0x2F9A58));
  // One pass per tail, mirrored about x = 0.5 by the sign. The tails run down to y = 0.5, well
  // below the medal's top at 0.27, so the disc painted later hides their ends.
  for (int side = -1; side <= 1; side += 2) {
    float sx = float(side);
    std::vector<V2> pts = {{0.5f + sx * 0.05f, 0.5f},
                           {0.5f + sx * 0.2f, 0.04f},
                           {0.5f + sx * 0.36f, 0.04f},
                           {0.5f + sx * 0.24f, 0.5f}};
    auto sd = [&](V2 p) { return sd_polygon(p, pts); };
    painted(cv, b, sd, [&](V2 p) { return mix(lighter(rib, 0.1f), darker(rib, 0.35f), p.y * 1.6f); });
    std::vector<V2> stripe = {{0.5f + sx * 0.125f, 0.5f},
                              {0.5f + sx * 0.27f, 0.04f},
                              {0.5f + sx * 0.3f, 0.04f},
                              {0.5f + sx * 0.155f, 0.5f}};
    solid(
        cv, b, [&](V2 p) { return sd_polygon(p, stripe); }, hex(0xFFFFFF, 0.7f));
  }
  const V2 c{0.5f, 0.6f};
  const float r = 0.33f;
  auto disc = [&](V2 p) { return sd_circle(p, c, r); };
  shadow(cv, b, disc, {0.01f, 0.03f}, 0.035f, 0.4f);
  // The ratio runs from 0 at the disc's top (y = 0.27) to 1 at its bottom (0.93). This rim goes
  // from light to dark and the next circle from dark to base, which makes the ring between them
  // look sunken.
  painted(cv, b, disc, [&](V2 p) { return mix(light, dark, clamp01((p.y - c.y + r) / (2 * r))); });
  auto inner = [&](V2 p) { return sd_circle(p, c, r * 0.8f); };
  painted(cv, b, inner, [&](V2 p) { return mix(dark, base, clamp01((p.y - c.y + r) / (2 * r) * 1.2f)); });
  // The face sits 0.006 lower than the groove around it, so a little more of the dark groove shows
  // along the top.
  painted(
      cv, b,
      [&](V2 p) {
        return sd_circle(p, c + V2{0, 0.006f}, r * 0.74f);
      },
      [&](V2 p) { return dome(base, (p - c) * (1 / (r * 0.74f)), 0.25f, 0.5f); });
  // Embossed number: a dark cut below, a light face above.
  Stroke s = digit(place);
  // Scales the digit's half height of 0.7 to 0.62 of the medal's radius, about 0.205. `hw` is in
  // digit units and comes to about 0.038 here.
  const float ds = r * 0.62f / 0.7f, hw = 0.13f;
  // The point is divided by `ds` to enter digit units and the distance multiplied back, so edges
  // stay as sharp as those of the other shapes.
  auto num = [&](V2 p) { return s.dist((p - c) * (1 / ds)) * ds - hw * ds; };
  solid(
      cv, b,
      [&](V2 p) {
        return num(p - V2{0, 0.012f});
      },
      with_a(darker(dark, 0.3f), 0.85f));
  painted(cv, b, num,
          [&](V2 p) { return mix(lighter(light, 0.5f), light, clamp01((p.y - c.y + r) / (2 * r))); });
  // Sparkle.
  cv.fill(b, [&](V2 p) {
    // `d` is measured in radii of a flat ellipse up and left of the centre; the highlight has
    // faded out where it reaches 1.
    float d = len({(p.x - (c.x - 0.13f)) / 0.12f, (p.y - (c.y - 0.17f)) / 0.06f});
    return with_a(kWhite, 0.45f * (1 - smooth(0.1f, 1.0f, d)) * cov(disc(p), cv.aa()));
  });
  // Adding 0.004 before taking the absolute value puts the whole 0.008 line inside the edge, so
  // the medal does not grow.
  solid(
      cv, b, [&](V2 p) { return std::fabs(disc(p) + 0.004f) - 0.004f; }, with_a(darker(dark, 0.3f), 0.6f));
}

// Works in canvas width and height instead of the unit square, so corners keep their shape on
// panels that are not square. The margin and radius follow the shorter side: 200 gives 7 and 14,
// while a side below about 57 gets the minimum margin of 2.
void draw_panel(Canvas& cv) {
  float w = float(cv.width()), h = float(cv.height()), s = std::min(w, h);
  float m = std::max(2.0f, 0.035f * s), rad = std::max(2.0f, 0.07f * s);
  // Raised by a quarter margin, leaving 0.75 m above the card and 1.25 m below it, where the
  // shadow falls.
  V2 c{w / 2, h / 2 - m * 0.25f};
  V2 half{w / 2 - m, h / 2 - m};
  auto card = [&](V2 p) { return sd_rbox(p, c, half, rad); };
  Box b{0, 0, w, h};
  shadow(cv, b, card, {0, m * 0.35f}, m * 0.7f, 0.35f);
  painted(cv, b, card,
          [&](V2 p) { return mix(kWhite, hex(0xF1F3F8), clamp01((p.y - c.y + half.y) / (2 * half.y))); });
  // Inner hairline bevel.
  solid(
      cv, b, [&](V2 p) { return std::fabs(card(p) + 1.5f) - 0.6f; }, hex(0xFFFFFF, 0.9f));
  solid(
      cv, b, [&](V2 p) { return std::fabs(card(p) + 0.5f) - 0.5f; }, hex(0x9AA3B5, 0.35f));
}

void draw_button(Canvas& cv) {
  float w = float(cv.width()), h = float(cv.height());
  // For a height of 100 the face runs from 4 to 84 and the lip below it to 91, which leaves 9 for
  // the shadow.
  float hh = h * 0.4f, lip = h * 0.07f;
  V2 c{w / 2, h * 0.44f};
  V2 half{std::max(1.0f, w / 2 - h * 0.06f), hh};
  // Normally the half height, giving fully round ends; on a very narrow canvas the half width
  // limits it, so the radius never exceeds either half side.
  float rad = std::min(hh, half.x);
  auto pill = [&](V2 p) { return sd_rbox(p, c, half, rad); };
  Box b{0, 0, w, h};
  shadow(cv, b, pill, {0, lip + h * 0.03f}, h * 0.06f, 0.35f);
  solid(
      cv, b,
      [&](V2 p) {
        return pill(p - V2{0, lip});
      },
      hex(0xA9A9A9));
  painted(cv, b, pill,
          [&](V2 p) { return mix(kWhite, hex(0xDCDCDC), clamp01((p.y - c.y + hh) / (2 * hh))); });
  // Gloss on the upper half.
  V2 gc{c.x, c.y - hh * 0.45f};
  // The gloss spans 0.87 to 0.03 of the half height above the centre, so it ends just short of the
  // middle, where its fade also reaches zero.
  V2 gh{std::max(1.0f, half.x - hh * 0.35f), hh * 0.42f};
  cv.fill(b, [&](V2 p) {
    float d = sd_rbox(p, gc, gh, std::min(gh.y, gh.x));
    float t = clamp01((p.y - (gc.y - gh.y)) / (2 * gh.y));
    return with_a(kWhite, 0.5f * (1 - t) * cov(d, 1.0f));
  });
  solid(
      cv, b, [&](V2 p) { return std::fabs(pill(p) + 0.5f) - 0.5f; }, hex(0x808080, 0.35f));
}

void draw_button_round(Canvas& cv) {
  Affine keep = cv.transform();
  // From here one unit is the button's radius. The lip's bottom lands at 0.5 + 0.43 * 1.1 = 0.973,
  // still on the canvas.
  cv.set(centred(cv, 0.43f));
  Box b = around({0, 0}, 1.2f);
  auto disc = [](V2 p) { return len(p) - 1; };
  const V2 lip{0, 0.1f};
  shadow(cv, b, disc, {0, 0.16f}, 0.12f, 0.35f);
  solid(
      cv, b, [&](V2 p) { return disc(p - lip); }, hex(0xA9A9A9));
  painted(cv, b, disc, [](V2 p) { return mix(kWhite, hex(0xDCDCDC), clamp01((p.y + 1) / 2)); });
  cv.fill(b, [&](V2 p) {
    float d = len({p.x / 0.72f, (p.y + 0.42f) / 0.46f});
    // The last factor is full down to y = -0.4 and zero from y = 0.1, so the gloss thins out
    // towards the middle.
    return with_a(kWhite, 0.55f * (1 - smooth(0.3f, 1.0f, d)) * clamp01(-p.y * 2 + 0.2f));
  });
  solid(
      cv, b, [&](V2 p) { return std::fabs(disc(p) + 0.01f) - 0.01f; }, hex(0x808080, 0.35f));
  cv.set(keep);
}

// `which` must not be null. A name that matches no branch ends in the speaker, and there anything
// but "sound_on" gets the cross.
void draw_icon(Canvas& cv, const char* which) {
  std::string w = which;
  if (w == "play") {
    static const std::vector<V2> tri = {{0.37f, 0.27f}, {0.37f, 0.73f}, {0.74f, 0.5f}};
    // Subtracting a constant from a distance grows the shape by that much and rounds its corners.
    white_glyph(cv, [](V2 p) { return sd_polygon(p, tri) - 0.04f; });
  } else if (w == "pause") {
    white_glyph(cv, [](V2 p) {
      return std::min(sd_rbox(p, {0.38f, 0.5f}, {0.075f, 0.24f}, 0.04f),
                      sd_rbox(p, {0.62f, 0.5f}, {0.075f, 0.24f}, 0.04f));
    });
  } else if (w == "home") {
    static const std::vector<V2> roof = {{0.5f, 0.21f}, {0.82f, 0.5f}, {0.18f, 0.5f}};
    white_glyph(cv, [](V2 p) {
      float d = sd_polygon(p, roof) - 0.03f;
      d = std::min(d, sd_rbox(p, {0.5f, 0.6f}, {0.23f, 0.19f}, 0.03f));
      d = std::min(d, sd_rbox(p, {0.69f, 0.3f}, {0.04f, 0.09f}, 0.01f));
      // `min` joins shapes and `max` with a negated distance cuts one out. The door reaches y =
      // 0.81, past the wall's bottom at 0.79, so it is open below.
      return std::max(d, -sd_rbox(p, {0.5f, 0.7f}, {0.065f, 0.11f}, 0.03f));
    });
  } else if (w == "close") {
    white_glyph(cv, [](V2 p) {
      return std::min(sd_segment(p, {0.3f, 0.3f}, {0.7f, 0.7f}), sd_segment(p, {0.7f, 0.3f}, {0.3f, 0.7f})) -
             0.065f;
    });
  } else {
    static const std::vector<V2> spk = {{0.17f, 0.41f}, {0.29f, 0.41f}, {0.46f, 0.25f},
                                        {0.46f, 0.75f}, {0.29f, 0.59f}, {0.17f, 0.59f}};
    bool on = w == "sound_on";
    Stroke waves;
    // Angles are in radians about the rightward direction, so both waves open away from the
    // speaker.
    waves.arc({0.45f, 0.5f}, 0.15f, -0.85f, 0.85f).arc({0.45f, 0.5f}, 0.27f, -0.85f, 0.85f);
    white_glyph(cv, [&](V2 p) {
      float d = sd_polygon(p, spk) - 0.025f;
      if (on) return std::min(d, waves.dist(p) - 0.04f);
      float x =
          std::min(sd_segment(p, {0.6f, 0.4f}, {0.8f, 0.6f}), sd_segment(p, {0.8f, 0.4f}, {0.6f, 0.6f}));
      return std::min(d, x - 0.045f);
    });
  }
}

void draw_arrow(Canvas& cv) {
  static const std::vector<V2> head = {{0.17f, 0.5f}, {0.83f, 0.5f}, {0.5f, 0.86f}};
  auto sd = [](V2 p) {
    float d = sd_polygon(p, head) - 0.03f;
    return std::min(d, sd_rbox(p, {0.5f, 0.32f}, {0.14f, 0.2f}, 0.04f));
  };
  Box b{0, 0, 1, 1};
  // Shadow and dark layer use the shape grown by this much; the pale arrow painted over them
  // leaves it visible as an outline.
  const float edge = 0.035f;
  shadow(
      cv, b, [&](V2 p) { return sd(p) - edge; }, {0.0f, 0.03f}, 0.04f, 0.35f);
  solid(
      cv, b, [&](V2 p) { return sd(p) - edge; }, hex(0x222B42));
  painted(cv, b, sd, [](V2 p) { return mix(kWhite, hex(0xDCE1EA), clamp01((p.y - 0.1f) / 0.8f)); });
  cv.fill(b, [&](V2 p) {
    // Multiplying the two coverages keeps only their overlap, so the highlight cannot spill over
    // the outline.
    float k = cov(sd(p), cv.aa()) * cov(sd_rbox(p, {0.45f, 0.3f}, {0.04f, 0.15f}, 0.04f), cv.aa());
    return with_a(kWhite, k * 0.9f);
  });
}

void draw_ring(Canvas& cv) {
  Affine keep = cv.transform();
  cv.set(centred(cv, 1.0f));
  Box b = around({0, 0}, 0.5f);
  const float r = 0.4f, gap = 0.4f;
  Stroke arcs;
  for (int i = 0; i < 3; ++i) {
    // Angle -pi/2 is the top. Each arc covers a third of the circle less 0.4 radians, and the
    // gaps, about 0.16 long at this radius, are centred where `ornaments` puts its squares from
    // the same angles.
    float a = -kPi / 2 + float(i) * 2 * kPi / 3;
    arcs.arc({0, 0}, r, a + gap / 2, a + 2 * kPi / 3 - gap / 2);
  }
  auto ornaments = [&](V2 p) {
    float d = 1e9f;
    for (int i = 0; i < 3; ++i) {
      float a = -kPi / 2 + float(i) * 2 * kPi / 3;
      V2 c{r * std::cos(a), r * std::sin(a)};
      // Turns each square so that a corner points outward along the radius, making it a diamond;
      // the first, at the top, is larger.
      V2 q = rot(p - c, -a + kPi / 4);
      float s = i == 0 ? 0.05f : 0.032f;
      d = std::min(d, sd_rbox(q, {0, 0}, {s, s}, 0.008f));
    }
    return d;
  };
  glow(
      cv, b, [&](V2 p) { return std::min(arcs.dist(p) - 0.02f, ornaments(p)); }, 0.04f, 0.45f);
  solid(
      cv, b, [&](V2 p) { return std::min(arcs.dist(p) - 0.022f, ornaments(p)); }, kWhite);
  cv.set(keep);
}

void draw_loading(Canvas& cv) {
  Affine keep = cv.transform();
  cv.set(centred(cv, 1.0f));
  Box b = around({0, 0}, 0.5f);
  const float r = 0.36f, hw = 0.055f, head = -kPi / 2, span = 1.7f * kPi;
  V2 hp{r * std::cos(head), r * std::sin(head)};
  cv.fill(b, [&](V2 p) {
    // How far the point lies behind the head, wrapped into one turn. A point at the far left is a
    // quarter turn behind, giving an alpha of (1 - 0.5 / 1.7)^1.4, about 0.61.
    float back = head - std::atan2(p.y, p.x);
    while (back < 0) back += 2 * kPi;
    while (back >= 2 * kPi) back -= 2 * kPi;
    float a = 0;
    // The test against `span` also keeps the base of `pow` from going negative, which would give
    // NaN.
    if (back <= span) a = std::pow(1 - back / span, 1.4f) * cov(std::fabs(len(p) - r) - hw, cv.aa());
    // A full dot rounds off the head, where the tail would otherwise be cut straight. Taking the
    // larger value avoids adding the two where they overlap.
    a = std::max(a, cov(len(p - hp) - hw, cv.aa()));
    return with_a(kWhite, a);
  });
  cv.set(keep);
}

void draw_shadow(Canvas& cv) {
  float w = float(cv.width()), h = float(cv.height());
  cv.fill({0, 0, w, h}, [&](V2 p) {
    // `d` is 1 on the ellipse that touches the canvas edges. The exponential alone would still
    // leave about 0.03 alpha there, so the last factor brings it to zero and no edge shows.
    float d = len({(p.x - w / 2) / (w / 2), (p.y - h / 2) / (h / 2)});
    return with_a(kBlack, 0.55f * std::exp(-d * d * 3.0f) * (1 - smooth(0.75f, 1.0f, d)));
  });
}

void draw_glow(Canvas& cv) {
  float w = float(cv.width()), h = float(cv.height());
  cv.fill({0, 0, w, h}, [&](V2 p) {
    float d = len({(p.x - w / 2) / (w / 2), (p.y - h / 2) / (h / 2)});
    // The same falloff as in `draw_shadow`, but it starts fading out at 0.7.
    return with_a(kWhite, std::exp(-d * d * 3.5f) * (1 - smooth(0.7f, 1.0f, d)));
  });
}

}  // namespace art::detail
