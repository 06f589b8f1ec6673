// Palette, seat emblems, tokens, dice and the small marks shown on them.
#include "art/parts.h"

namespace art::detail {

// Draws the game pieces and dice by layering signed-distance shapes on a Canvas: soft shadows
// first, then shaded bodies, then gloss and a thin outline. The seat colours and emblems at the
// top feed the token, mark and tray routines, while the pips feed the die. Shapes are written in
// local units around the origin, and an Affine carries them to the canvas. Drawing routines
// replace the canvas transform while they work and put the caller's back before returning, so a
// new early return must restore it too.
Col seat_col(int seat) {
  switch (seat) {
    case kYellow:
      return hex(0xF6C423);
    case kGreen:
      return hex(0x2FA84F);
    case kRed:
      return hex(0xE2403A);
    case kBlue:
      return hex(0x2F7FDB);
    default:
      return hex(0xFF00FF);
  }
}

// Picked by hand to pair with seat_col case by case, so a seat whose main colour changes needs its
// deep shade changed here as well. A seat outside the four gets a loud purple instead of failing.
Col seat_deep(int seat) {
  switch (seat) {
    case kYellow:
      return hex(0xB5770A);
    case kGreen:
      return hex(0x1B6B34);
    case kRed:
      return hex(0x9A2320);
    case kBlue:
      return hex(0x1B4F92);
    default:
      return hex(0x800080);
  }
}

// Returns a signed distance, negative inside the shape. Subtracting a constant from a polygon's
// distance grows it and rounds its corners. The point lists are static, so they are built on the
// first call and reused for later pixels.
float sd_emblem(int seat, V2 p) {
  switch (seat) {
    case kYellow: {
      static const auto pts = star_points({0, 0.05f}, 1.02f, 0.46f, 5, 0);
      return sd_polygon(p, pts) - 0.06f;
    }
    case kGreen: {
      static const auto pts = ngon({0, 0.16f}, 0.98f, 3, 0);
      return sd_polygon(p, pts) - 0.1f;
    }
    case kRed:
      // A band 0.27 to either side of radius 0.68, so the ring runs from 0.41 to 0.95.
      return std::fabs(len(p) - 0.68f) - 0.27f;
    // The diamond is a rounded square seen through a 45 degree turn. It also serves any seat
    // number not handled above.
    default: {
      V2 q = rot(p, kPi / 4);
      return sd_rbox(q, {0, 0}, {0.7f, 0.7f}, 0.14f);
    }
  }
}

namespace {

// Canvas units of the square pieces: [0,1]^2.
Affine centred(const Canvas& cv, float r) {
  // The rightmost step applies first: scale by r, move to the middle of the unit square, then the
  // canvas's current transform. Call it before cv.set replaces that transform.
  return cv.transform() * Affine::translate({0.5f, 0.5f}) * Affine::scale(r, r);
}

// Shared by the body and the selection ring, so that the ring keeps following the body's edge if
// the size changes.
const float kBodyR = 0.42f;

}  // namespace

// The place transform replaces the current one and is not combined with it, so callers multiply
// cv.transform() in themselves. Layers go from the ground up, and later ones cover earlier ones.
void token_art(Canvas& cv, const Affine& place, int seat) {
  Affine keep = cv.transform();
  cv.set(place);
  Col col = seat_col(seat);
  // Bounds the painting. The larger shadow, with offset 0.1 and blur 0.13 around radius 1, comes
  // to 1.23 and so fits.
  Box b = around({0, 0}, 1.25f);
  auto disc = [](V2 p) { return len(p) - 1; };
  shadow(cv, b, disc, {0.03f, 0.1f}, 0.13f, 0.4f);
  shadow(cv, b, disc, {0.01f, 0.04f}, 0.04f, 0.3f);
  // Side of the token: the rim seen below the top face.
  Col deep = seat_deep(seat);
  painted(cv, b, disc, [&](V2 p) { return mix(mix(col, deep, 0.4f), deep, clamp01((p.y + 1) / 2)); });
  // Lifting a smaller top face shows more rim below than above: it spans y from -0.95 to 0.85,
  // leaving 0.05 of the side at the top and 0.15 at the bottom.
  const V2 top{0, -0.05f};
  const float tr = 0.9f;
  auto face = [&](V2 p) { return sd_circle(p, top, tr); };
  painted(cv, b, face, [&](V2 p) { return dome(col, (p - top) * (1 / tr), 0.35f, 0.0f); });
  // A raised cap in the middle, like the head of a pawn seen from above.
  const V2 cap{0, -0.09f};
  const float cr = 0.6f;
  auto capd = [&](V2 p) { return sd_circle(p, cap, cr); };
  shadow(cv, b, capd, {0.0f, 0.06f}, 0.08f, 0.35f, darker(deep, 0.5f));
  painted(cv, b, capd, [&](V2 p) { return dome(lighter(col, 0.06f), (p - cap) * (1 / cr), 0.6f, 0.35f); });
  // Adding 0.015 before the absolute value moves the stroke inward, so it covers distances from
  // -0.03 to 0 and stays within the cap.
  solid(
      cv, b, [&](V2 p) { return std::fabs(capd(p) + 0.015f) - 0.015f; }, with_a(lighter(col, 0.5f), 0.35f));
  // Gloss.
  cv.fill(b, [&](V2 p) {
    V2 q = rot(p - V2{-0.3f, -0.45f}, 0.5f);
    float d = len({q.x / 0.5f, q.y / 0.26f});
    // Multiplying by the face's coverage keeps the tilted highlight ellipse from spilling onto the
    // rim.
    float k = cov(face(p), cv.aa()) * (1 - smooth(0.2f, 1.0f, d));
    return with_a(kWhite, 0.55f * k);
  });
  // Dark hairline so the token reads on any background.
  solid(
      cv, b, [&](V2 p) { return std::fabs(disc(p) + 0.02f) - 0.02f; }, with_a(darker(deep, 0.5f), 0.7f));
  cv.set(keep);
}

void draw_piece_body(Canvas& cv, int seat) { token_art(cv, centred(cv, kBodyR), seat); }

void draw_piece_mark(Canvas& cv, int seat) {
  Affine keep = cv.transform();
  cv.set(centred(cv, 0.2f));
  Box b = around({0, 0}, 1.4f);
  float edge = 0.16f;
  // Shrinks the emblem to 0.84 by dividing the point and multiplying the distance back, so
  // distances stay in local units. The dark plate then grows that shape by 0.16, bringing a radius
  // of 1 back to 1.
  auto sd = [&](V2 p) { return sd_emblem(seat, p * (1 / (1 - edge))) * (1 - edge); };
  shadow(cv, b, sd, {0.02f, 0.1f}, 0.14f, 0.35f);
  solid(
      cv, b, [&](V2 p) { return sd(p) - edge; }, hex(0x1B1F2E, 0.75f));
  painted(cv, b, sd, [&](V2 p) { return mix(kWhite, hex(0xE3E7EF), clamp01((p.y + 1) / 2)); });
  cv.set(keep);
}

void draw_piece_halo(Canvas& cv) {
  Affine keep = cv.transform();
  cv.set(centred(cv, 1.0f));
  Box b = around({0, 0}, 0.5f);
  // Lies outside the body radius of 0.42, so the halo surrounds the piece without covering it.
  const float r = 0.452f;
  auto ring = [&](V2 p) { return len(p) - r; };
  glow(cv, b, ring, 0.05f, 0.75f);
  solid(
      cv, b, [&](V2 p) { return std::fabs(ring(p)) - 0.014f; }, kWhite);
  cv.set(keep);
}

void draw_piece_ring(Canvas& cv) {
  Affine keep = cv.transform();
  cv.set(centred(cv, 1.0f));
  // Half the line's width. The second term thickens the line when cv.aa() is large, so it doesn't
  // fade away at small sizes.
  float w = std::max(0.018f, cv.aa() * 0.9f);
  solid(
      cv, around({0, 0}, 0.5f), [&](V2 p) { return std::fabs(len(p) - (kBodyR + 0.005f)) - w; }, kWhite);
  cv.set(keep);
}

// ---------------------------------------------------------------- dice

namespace {

void pips(Canvas& cv, int face, V2 at) {
  // Index 0 is the centre, 1 and 2 form one diagonal, 3 and 4 the other, and 5 and 6 are the
  // middle of the left and right sides. Faces are built by picking from these.
  static const V2 spots[7] = {{0, 0}, {-1, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, 0}, {1, 0}};
  std::vector<V2> use;
  switch (face) {
    case 1:
      use = {spots[0]};
      break;
    case 2:
      use = {spots[1], spots[2]};
      break;
    case 3:
      use = {spots[1], spots[0], spots[2]};
      break;
    case 4:
      use = {spots[1], spots[2], spots[3], spots[4]};
      break;
    case 5:
      use = {spots[1], spots[2], spots[3], spots[4], spots[0]};
      break;
    // Six, and also any value outside 1 to 5.
    default:
      use = {spots[1], spots[2], spots[3], spots[4], spots[5], spots[6]};
      break;
  }
  const float g = 0.48f, r = face == 1 ? 0.21f : 0.155f;
  for (V2 s : use) {
    V2 c = at + s * g;
    Box b = around(c, r + 0.05f);
    auto pip = [&](V2 p) { return sd_circle(p, c, r); };
    // Pips are drilled in: dark, with the far wall catching light.
    painted(cv, b, pip, [&](V2 p) {
      // Runs diagonally across the pip: 0.5 at its centre, about 0 at the upper left edge and
      // about 1 at the lower right.
      float t = clamp01(((p.x - c.x) + (p.y - c.y)) / (2.8f * r) + 0.5f);
      return mix(hex(0x161925), hex(0x3A4052), t);
    });
    inner_shadow(cv, b, pip, {0.03f, 0.05f}, 0.04f, 0.6f);
    solid(
        cv, b, [&](V2 p) { return std::fabs(pip(p) - 0.012f) - 0.012f; }, hex(0xFFFFFF, 0.5f));
  }
}

}  // namespace

// Builds the die from a grey body and a smaller white face shifted by lean, so the side opposite
// the shift shows more. Like token_art, it takes a complete transform in place.
void die_art(Canvas& cv, const Affine& place, int face, bool with_shadow, V2 lean) {
  Affine keep = cv.transform();
  cv.set(place);
  Box b = around({0, 0}, 1.4f);
  auto body = [](V2 p) { return sd_rbox(p, {0, 0}, {1, 1}, 0.3f); };
  if (with_shadow) {
    shadow(cv, b, body, {0.05f, 0.16f}, 0.2f, 0.35f);
    shadow(cv, b, body, {0.01f, 0.05f}, 0.05f, 0.3f);
  }
  painted(cv, b, body, [](V2 p) { return mix(hex(0xE4E8EF), hex(0xA9B0C0), clamp01((p.y + 1) / 2)); });
  const V2 fc = lean;
  // The face shrinks as it shifts, or a strong lean would push it over the body's edge. With a
  // lean of 0.16 a face of 0.86 would reach 1.02, while the reduced 0.764 reaches 0.924.
  const V2 fh{0.86f - std::fabs(lean.x) * 0.6f, 0.86f - std::fabs(lean.y) * 0.6f};
  auto face_sd = [&](V2 p) { return sd_rbox(p, fc, fh, 0.24f); };
  // Soft-edged top face reads as a rounded bevel into the sides.
  cv.fill(b, [&](V2 p) {
    float k = soft(face_sd(p) + 0.04f, 0.07f);
    Col c = mix(kWhite, hex(0xE9ECF2), clamp01((p.y + 1) / 2));
    return with_a(c, k);
  });
  cv.fill(b, [&](V2 p) {
    V2 q = p - V2{-0.35f, -0.5f};
    float d = len({q.x / 0.7f, q.y / 0.38f});
    return with_a(kWhite, 0.6f * (1 - smooth(0.1f, 1.0f, d)) * cov(face_sd(p), cv.aa()));
  });
  // Centred on the shifted face, so the pips move with the lean.
  pips(cv, face, fc);
  solid(
      cv, b, [&](V2 p) { return std::fabs(body(p) + 0.015f) - 0.015f; }, hex(0x5A6378, 0.55f));
  cv.set(keep);
}

void draw_die(Canvas& cv, int face) { die_art(cv, centred(cv, 0.37f), face); }

// Paints a ground shadow, then a blurred die above it. Frames count from 1 and the poses repeat
// after six, so frame 7 shows the first pose again.
void draw_die_roll(Canvas& cv, int frame) {
  struct Pose {
    int face;
    float angle, tilt_dir, squash, spin;
  };
  // A face, an angle and a tilt per frame, chosen to look random in sequence.
  static const Pose poses[6] = {{3, 0.42f, 0.3f, 0.84f, 0.16f}, {5, 1.15f, 1.4f, 0.78f, 0.2f},
                                {2, 2.05f, 0.7f, 0.88f, 0.17f}, {6, 2.85f, 2.2f, 0.8f, 0.22f},
                                {4, 3.7f, 1.0f, 0.86f, 0.18f},  {1, 4.55f, 2.7f, 0.9f, 0.15f}};
  const Pose& pz = poses[(frame - 1) % 6];
  Affine base = cv.transform();
  // The shadow stays on the ground while the die turns in the air.
  Affine ground = base * Affine::translate({0.5f, 0.56f}) * Affine::scale(0.34f, 0.3f);
  cv.set(ground);
  shadow(
      cv, around({0, 0}, 1.2f), [](V2 p) { return len(p) - 0.95f; }, {0, 0.12f}, 0.35f, 0.32f);
  // Motion blur: average a few poses spread along the spin.
  const int n = 8;
  // Samples are averaged here and not on cv, so the blur doesn't mix with the shadow already
  // painted.
  Canvas acc(cv.width(), cv.height());
  for (int i = 0; i < n; ++i) {
    // Spreads the samples evenly over the spin, centred on the pose's angle: the first pose runs
    // from 0.34 to 0.50 radians.
    float a = pz.angle + pz.spin * (float(i) / float(n - 1) - 0.5f);
    Canvas one(cv.width(), cv.height());
    // Squashing between a turn by tilt_dir and its reverse flattens the die along a slanted axis
    // without turning it. It starts from base, because cv still holds the ground transform.
    Affine place = base * Affine::translate({0.5f, 0.47f}) * Affine::rotate(a) * Affine::rotate(pz.tilt_dir) *
                   Affine::scale(1, pz.squash) * Affine::rotate(-pz.tilt_dir) * Affine::scale(0.34f, 0.34f);
    V2 lean = rot({0, -0.16f}, pz.tilt_dir);
    die_art(one, place, pz.face, false, lean);
    // Eight weights of one eighth add up to 1, so areas covered in all the samples keep full
    // strength and only the moving edges soften.
    acc.add(one, 1.0f / float(n));
  }
  cv.over(acc);
  cv.set(base);
}

void draw_die_holder(Canvas& cv, int seat) {
  Affine keep = cv.transform();
  // Only moves the origin to (0.8, 0.8), so the sizes below are in the canvas's own units, unlike
  // the pieces placed by centred.
  cv.set(keep * Affine::translate({0.8f, 0.8f}));
  Col col = seat_col(seat);
  Box b = around({0, 0}, 0.8f);
  auto tray = [](V2 p) { return sd_rbox(p, {0, 0}, {0.72f, 0.72f}, 0.26f); };
  shadow(cv, b, tray, {0.02f, 0.05f}, 0.06f, 0.4f);
  painted(cv, b, tray, [&](V2 p) {
    return mix(lighter(col, 0.18f), mix(col, seat_deep(seat), 0.45f), clamp01((p.y + 0.72f) / 1.44f));
  });
  // Bevelled rim.
  cv.fill(b, [&](V2 p) {
    float d = tray(p);
    float k = cov(d, cv.aa()) * (1 - smooth(0.0f, 0.07f, -d));
    // Light above the middle and dark below. The strength falls to zero at y = 0, which hides the
    // switch between the two.
    return with_a(p.y < 0 ? kWhite : kBlack, k * 0.3f * std::fabs(p.y) / 0.72f);
  });
  auto recess = [](V2 p) { return sd_rbox(p, {0, 0}, {0.53f, 0.53f}, 0.19f); };
  Col deep = seat_deep(seat);
  painted(cv, b, recess, [&](V2 p) {
    // Darker at the top and lighter at the bottom, the reverse of the tray, which makes the recess
    // look sunken.
    return mix(darker(deep, 0.15f), mix(deep, col, 0.3f), clamp01((p.y + 0.53f) / 1.06f));
  });
  inner_shadow(cv, b, recess, {0.0f, 0.06f}, 0.08f, 0.55f);
  // Light on the lower lip of the recess.
  cv.fill(b, [&](V2 p) {
    float d = recess(p);
    float k = cov(std::fabs(d - 0.012f) - 0.012f, cv.aa());
    return with_a(kWhite, k * 0.5f * clamp01(p.y / 0.53f));
  });
  solid(
      cv, b, [&](V2 p) { return std::fabs(tray(p) + 0.008f) - 0.008f; }, with_a(darker(deep, 0.4f), 0.6f));
  cv.set(keep);
}

void draw_forfeit(Canvas& cv) {
  Affine keep = cv.transform();
  cv.set(centred(cv, 0.4f));
  Col red = seat_col(kRed);
  Box b = around({0, 0}, 1.25f);
  auto disc = [](V2 p) { return len(p) - 1; };
  shadow(cv, b, disc, {0.03f, 0.1f}, 0.14f, 0.4f);
  solid(cv, b, disc, darker(red, 0.35f));
  // Slightly smaller than the dark disc beneath, leaving a 0.07 rim.
  painted(
      cv, b, [](V2 p) { return len(p) - 0.93f; },
      [&](V2 p) { return dome(red, p * (1 / 0.93f), 0.3f, 0.0f); });
  solid(
      cv, b, [](V2 p) { return std::fabs(len(p) - 0.8f) - 0.035f; }, hex(0xFFFFFF, 0.85f));
  auto x = [](V2 p) {
    return std::min(sd_segment(p, {-0.4f, -0.4f}, {0.4f, 0.4f}),
                    sd_segment(p, {0.4f, -0.4f}, {-0.4f, 0.4f})) -
           0.14f;
  };
  shadow(cv, b, x, {0.0f, 0.05f}, 0.06f, 0.35f);
  solid(cv, b, x, kWhite);
  cv.fill(b, [&](V2 p) {
    float d = len({(p.x + 0.3f) / 0.6f, (p.y + 0.5f) / 0.3f});
    return with_a(kWhite, 0.35f * (1 - smooth(0.2f, 1.0f, d)));
  });
  cv.set(keep);
}

void draw_cross(Canvas& cv) {
  Affine keep = cv.transform();
  cv.set(centred(cv, 0.42f));
  Box b = around({0, 0}, 1.2f);
  // Gives the bare distance to the bars' centre lines. Thickness is subtracted at the point of
  // use: 0.22 for the red core, 0.34 with the white outline.
  auto x = [](V2 p) {
    return std::min(sd_segment(p, {-0.72f, -0.72f}, {0.72f, 0.72f}),
                    sd_segment(p, {0.72f, -0.72f}, {-0.72f, 0.72f}));
  };
  const float core = 0.22f, outline = 0.12f;
  Col red = seat_col(kRed);
  shadow(
      cv, b, [&](V2 p) { return x(p) - core - outline; }, {0.02f, 0.08f}, 0.1f, 0.4f);
  solid(
      cv, b, [&](V2 p) { return x(p) - core - outline; }, kWhite);
  painted(
      cv, b, [&](V2 p) { return x(p) - core; },
      [&](V2 p) { return mix(lighter(red, 0.15f), darker(red, 0.25f), clamp01((p.y + 0.9f) / 1.8f)); });
  // A highlight along the upper side of each bar.
  cv.fill(b, [&](V2 p) {
    // Sampling 0.09 lower moves the thin bar up by that much, and the second coverage clips it to
    // the red core.
    float d = x(p + V2{0, 0.09f}) - core * 0.35f;
    return with_a(kWhite, 0.3f * cov(d, cv.aa()) * cov(x(p) - core, cv.aa()));
  });
  cv.set(keep);
}

}  // namespace art::detail
