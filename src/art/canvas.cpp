/*
 * Converts a float canvas to 8-bit straight-alpha pixels and holds the larger geometry and shading
 * helpers used while drawing. The point builders supply outlines for sd_polygon, and the distances
 * from it and Stroke::dist can be widened by subtracting a radius before they become coverage.
 * Conversion only reads the canvas, so it comes after the drawing.
 */
#include "art/canvas.h"

namespace art::detail {

Image Canvas::image() const {
  Image im;
  im.w = w_;
  im.h = h_;
  im.rgba.assign(size_t(w_) * size_t(h_) * 4, 0);
  image_rows(&im, 0, h_);
  return im;
}

void Canvas::image_rows(Image* out, int y0, int y1) const {
  auto to8 = [](float v) { return uint8_t(clamp01(v) * 255.0f + 0.5f); };
  // A pixel as the picture holds it: straight alpha, nothing where it is
  // all but clear.
  auto drawn = [&](size_t i, uint8_t* d) {
    const float* s = &px_[i * 4];
    float a = s[3];
    // The cut-off matches to8: an alpha just above 0.5 / 255 rounds to 1, so a pixel that passes
    // never stores alpha 0, and the divisions below never see zero.
    if (!(a > 0.5f / 255.0f)) return false;
    d[0] = to8(s[0] / a), d[1] = to8(s[1] / a), d[2] = to8(s[2] / a), d[3] = to8(a);
    return true;
  };
  for (int y = std::max(0, y0); y < std::min(h_, y1); ++y)
    for (int x = 0; x < w_; ++x) {
      const size_t i = size_t(y) * size_t(w_) + size_t(x);
      uint8_t* d = &out->rgba[i * 4];
      if (drawn(i, d)) continue;
      d[0] = d[1] = d[2] = d[3] = 0;
      // Transparent pixels next to drawn ones take their colour, so a
      // filtered texture does not bleed black into the edges.
      int sum[3] = {0, 0, 0}, n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= w_ || yy >= h_) continue;
          uint8_t q[4];
          // Neighbours come from the float canvas, not from out, so filled-in colours cannot
          // spread and row order does not matter.
          if (!drawn(size_t(yy) * size_t(w_) + size_t(xx), q)) continue;
          for (int c = 0; c < 3; ++c) sum[c] += q[c];
          ++n;
        }
      if (n == 0) continue;
      for (int c = 0; c < 3; ++c) d[c] = uint8_t(sum[c] / n);
    }
}

// Needs at least one point, as v[0] seeds the distance. Distances stay squared until the final
// root.
float sd_polygon(V2 p, const std::vector<V2>& v) {
  size_t n = v.size();
  float d = dot(p - v[0], p - v[0]);
  float s = 1;
  for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
    V2 e = v[j] - v[i], w = p - v[i];
    V2 b = w - e * clamp01(dot(w, e) / dot(e, e));
    d = std::min(d, dot(b, b));
    bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
    // Each edge crossing p's row on one side of p flips the sign; an odd count means inside, for
    // either winding.
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
  }
  return s * std::sqrt(d);
}

std::vector<V2> star_points(V2 c, float r_out, float r_in, int n, float rot) {
  std::vector<V2> v;
  for (int i = 0; i < 2 * n; ++i) {
    float a = rot - kPi / 2 + float(i) * kPi / float(n);
    float r = (i % 2 == 0) ? r_out : r_in;
    v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return v;
}

std::vector<V2> ngon(V2 c, float r, int n, float rot) {
  std::vector<V2> v;
  for (int i = 0; i < n; ++i) {
    float a = rot - kPi / 2 + float(i) * 2 * kPi / float(n);
    v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return v;
}

Stroke& Stroke::line(V2 a, V2 b) {
  segs_.push_back({false, a, b, {}, 0, 0, 0});
  return *this;
}

Stroke& Stroke::arc(V2 c, float r, float a0, float a1) {
  V2 a{c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
  V2 b{c.x + r * std::cos(a1), c.y + r * std::sin(a1)};
  segs_.push_back({true, a, b, c, r, a0, a1});
  return *this;
}

float Stroke::dist(V2 p) const {
  float d = 1e9f;
  for (const auto& s : segs_) {
    if (!s.arc) {
      d = std::min(d, sd_segment(p, s.a, s.b));
      continue;
    }
    V2 q = p - s.c;
    // Brings the angle into the turn starting at a0: for an arc from kPi / 2 to 3 kPi / 2, -3 kPi
    // / 4 becomes 5 kPi / 4 and lies within the sweep. Past a1 the nearer end point counts, giving
    // round caps.
    float t = std::atan2(q.y, q.x);
    while (t < s.a0) t += 2 * kPi;
    while (t > s.a0 + 2 * kPi) t -= 2 * kPi;
    if (t <= s.a1)
      d = std::min(d, std::fabs(len(q) - s.r));
    else
      d = std::min({d, len(p - s.a), len(p - s.b)});
  }
  return d;
}

Col dome(Col base, V2 q, float height, float gloss) {
  // Capped so that s stays above zero at the rim and beyond.
  float rr = std::min(dot(q, q), 0.999f);
  float s = std::sqrt(1 - rr);
  float nx = height * q.x / s, ny = height * q.y / s, nz = 1;
  float nl = std::sqrt(nx * nx + ny * ny + nz * nz);
  nx /= nl, ny /= nl, nz /= nl;
  // Light from the top left, in front.
  const float lx = -0.45f, ly = -0.6f, lz = 0.66f;
  // Dividing by lz gives 1 where the surface faces the viewer, so base is unchanged there; slopes
  // turned away drop to 0.45 of it.
  float diff = std::max(0.0f, nx * lx + ny * ly + nz * lz) / lz;
  float hx = lx, hy = ly, hz = lz + 1;
  float hl = std::sqrt(hx * hx + hy * hy + hz * hz);
  float shine = std::pow(std::max(0.0f, (nx * hx + ny * hy + nz * hz) / hl), 40.0f) * gloss;
  Col c = scaled(base, 0.45f + 0.55f * diff);
  return mix(c, Col{1, 1, 1, base.a}, clamp01(shine));
}

}  // namespace art::detail
