// Internal raster core: a float canvas with premultiplied alpha, an affine
// map from drawing units to pixels, signed-distance shapes and coverage
// helpers. Every shape is drawn by evaluating its distance per pixel, so
// edges are anti-aliased at any scale.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "art/art.h"

namespace art::detail {

inline constexpr float kPi = 3.14159265358979f;

struct V2 {
  float x = 0, y = 0;
};
inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
inline float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
inline float len(V2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline V2 rot(V2 p, float ang) {
  float c = std::cos(ang), s = std::sin(ang);
  return {c * p.x - s * p.y, s * p.x + c * p.y};
}

inline float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline float smooth(float e0, float e1, float x) {
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
inline float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Straight-alpha colour, channels 0..1.
struct Col {
  float r = 0, g = 0, b = 0, a = 0;
};
inline Col hex(uint32_t rgb, float a = 1) {
  return {float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f, float(rgb & 255) / 255.0f, a};
}
inline Col mix(Col a, Col b, float t) {
  return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t), lerp(a.a, b.a, t)};
}
inline Col with_a(Col c, float a) { return {c.r, c.g, c.b, c.a * a}; }
inline Col lighter(Col c, float t) { return {lerp(c.r, 1, t), lerp(c.g, 1, t), lerp(c.b, 1, t), c.a}; }
inline Col darker(Col c, float t) { return {c.r * (1 - t), c.g * (1 - t), c.b * (1 - t), c.a}; }
inline Col scaled(Col c, float k) { return {clamp01(c.r * k), clamp01(c.g * k), clamp01(c.b * k), c.a}; }
inline const Col kWhite{1, 1, 1, 1};
inline const Col kBlack{0, 0, 0, 1};
inline const Col kNone{0, 0, 0, 0};

// x' = a x + b y + c, y' = d x + e y + f
struct Affine {
  float a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
  V2 apply(V2 p) const { return {a * p.x + b * p.y + c, d * p.x + e * p.y + f}; }
  Affine operator*(const Affine& o) const {  // this after o
    return {a * o.a + b * o.d, a * o.b + b * o.e, a * o.c + b * o.f + c,
            d * o.a + e * o.d, d * o.b + e * o.e, d * o.c + e * o.f + f};
  }
  Affine inverse() const {
    float det = a * e - b * d;
    float ia = e / det, ib = -b / det, id = -d / det, ie = a / det;
    return {ia, ib, -(ia * c + ib * f), id, ie, -(id * c + ie * f)};
  }
  static Affine translate(V2 t) { return {1, 0, t.x, 0, 1, t.y}; }
  static Affine scale(float sx, float sy) { return {sx, 0, 0, 0, sy, 0}; }
  static Affine rotate(float ang) {
    float cs = std::cos(ang), sn = std::sin(ang);
    return {cs, -sn, 0, sn, cs, 0};
  }
  // Rotation and scale about a point.
  static Affine around(V2 p, float ang, float sx = 1, float sy = 1) {
    return translate(p) * rotate(ang) * scale(sx, sy) * translate({-p.x, -p.y});
  }
};

struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
inline Box around(V2 c, float rx, float ry) { return {c.x - rx, c.y - ry, c.x + rx, c.y + ry}; }
inline Box around(V2 c, float r) { return around(c, r, r); }

// Anti-aliased coverage of a signed distance d (negative inside); aa is one
// pixel in drawing units.
inline float cov(float d, float aa) { return clamp01(0.5f - d / aa); }
// Soft coverage: fades across [-r, r] around the edge (shadows, glows).
inline float soft(float d, float r) { return 1 - smooth(-r, r, d); }

class Canvas {
 public:
  // Only rows [band_y0, band_y1) are drawn (all when band_y1 < 0), so bands
  // of one picture can be drawn side by side, each on its own canvas. Every
  // pixel is worked out from its own position alone, so a band's pixels are
  // the same as the whole picture's.
  Canvas(int w, int h, int band_y0 = 0, int band_y1 = -1)
      : w_(w), h_(h), by0_(std::clamp(band_y0, 0, h)), by1_(band_y1 < 0 ? h : std::clamp(band_y1, by0_, h)),
        // Zeroed by the system page by page as they are first touched: a
        // band never pays for the rows it does not draw.
        px_(static_cast<float*>(std::calloc(size_t(w) * size_t(h) * 4, sizeof(float)))) {
    if (!px_) throw std::bad_alloc();
  }
  int width() const { return w_; }
  int height() const { return h_; }

  // Sets the map from drawing units to pixels.
  void set(const Affine& units_to_px) {
    fwd_ = units_to_px;
    inv_ = fwd_.inverse();
    float det = std::fabs(fwd_.a * fwd_.e - fwd_.b * fwd_.d);
    upp_ = det > 0 ? 1.0f / std::sqrt(det) : 1.0f;
  }
  // Maps [0,uw] x [0,uh] into the image, centred, ratio kept.
  Affine fit(float uw, float uh) const {
    float s = std::min(float(w_) / uw, float(h_) / uh);
    return Affine::translate({(float(w_) - uw * s) / 2, (float(h_) - uh * s) / 2}) * Affine::scale(s, s);
  }
  const Affine& transform() const { return fwd_; }
  // One pixel in drawing units.
  float aa() const { return upp_; }

  struct PxRect {
    int x0, y0, x1, y1;
  };
  // Pixels touched by a box in units, one pixel of slack, clipped.
  PxRect px_rect(Box b, bool inward = false) const {
    V2 c[4] = {fwd_.apply({b.x0, b.y0}), fwd_.apply({b.x1, b.y0}), fwd_.apply({b.x0, b.y1}),
               fwd_.apply({b.x1, b.y1})};
    float mnx = c[0].x, mxx = c[0].x, mny = c[0].y, mxy = c[0].y;
    for (auto& q : c) {
      mnx = std::min(mnx, q.x), mxx = std::max(mxx, q.x);
      mny = std::min(mny, q.y), mxy = std::max(mxy, q.y);
    }
    if (inward)
      return {std::max(0, int(std::ceil(mnx)) + 1), std::max(0, int(std::ceil(mny)) + 1),
              std::min(w_, int(std::floor(mxx)) - 1), std::min(h_, int(std::floor(mxy)) - 1)};
    return {std::max(0, int(std::floor(mnx)) - 1), std::max(0, int(std::floor(mny)) - 1),
            std::min(w_, int(std::ceil(mxx)) + 1), std::min(h_, int(std::ceil(mxy)) + 1)};
  }

  // Calls f(p) with the centre of every pixel of r, in units, and
  // composites the straight-alpha colour it returns over the canvas.
  template <class F>
  void fill_rect(PxRect r, F&& f) {
    r.y0 = std::max(r.y0, by0_);
    r.y1 = std::min(r.y1, by1_);
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
    V2 step{inv_.a, inv_.d};
    for (int y = r.y0; y < r.y1; ++y) {
      V2 p = inv_.apply({float(r.x0) + 0.5f, float(y) + 0.5f});
      float* o = &px_[(size_t(y) * size_t(w_) + size_t(r.x0)) * 4];
      for (int x = r.x0; x < r.x1; ++x, p = p + step, o += 4) {
        Col s = f(p);
        if (!(s.a > 0.0f)) continue;
        float a = std::min(s.a, 1.0f), k = 1 - a;
        o[0] = s.r * a + o[0] * k;
        o[1] = s.g * a + o[1] * k;
        o[2] = s.b * a + o[2] * k;
        o[3] = a + o[3] * k;
      }
    }
  }
  template <class F>
  void fill(Box b, F&& f) {
    fill_rect(px_rect(b), f);
  }
  // Only the pixels of outer that are not wholly inside inner: for frames
  // and edge effects on large images.
  template <class F>
  void fill_band(Box outer, Box inner, F&& f) {
    PxRect o = px_rect(outer), i = px_rect(inner, true);
    i = {std::max(i.x0, o.x0), std::max(i.y0, o.y0), std::min(i.x1, o.x1), std::min(i.y1, o.y1)};
    if (i.x0 >= i.x1 || i.y0 >= i.y1) return fill_rect(o, f);
    fill_rect({o.x0, o.y0, o.x1, i.y0}, f);
    fill_rect({o.x0, i.y1, o.x1, o.y1}, f);
    fill_rect({o.x0, i.y0, i.x0, i.y1}, f);
    fill_rect({i.x1, i.y0, o.x1, i.y1}, f);
  }
  // Composites another canvas of the same size over this one.
  void over(const Canvas& top, float opacity = 1) {
    for (size_t i = band_begin(), e = band_end(); i < e; i += 4) {
      float a = top.px_[i + 3] * opacity;
      if (a <= 0) continue;
      float k = 1 - a;
      for (int j = 0; j < 3; ++j) px_[i + j] = top.px_[i + j] * opacity + px_[i + j] * k;
      px_[i + 3] = a + px_[i + 3] * k;
    }
  }
  // Adds k times another canvas (for averaging frames into motion blur).
  void add(const Canvas& o, float k) {
    for (size_t i = band_begin(), e = band_end(); i < e; ++i) px_[i] += o.px_[i] * k;
  }
  Image image() const;
  // Rows [y0, y1) of the picture into `out` (already w x h). The rows next
  // to them must be drawn too: transparent pixels take their neighbours'
  // colour.
  void image_rows(Image* out, int y0, int y1) const;

 private:
  struct Free {
    void operator()(float* p) const { std::free(p); }
  };
  size_t band_begin() const { return size_t(by0_) * size_t(w_) * 4; }
  size_t band_end() const { return size_t(by1_) * size_t(w_) * 4; }

  int w_, h_, by0_, by1_;
  std::unique_ptr<float[], Free> px_;
  Affine fwd_, inv_;
  float upp_ = 1;
};

// ---------------------------------------------------------------- distances

inline float sd_circle(V2 p, V2 c, float r) { return len(p - c) - r; }
inline float sd_rbox(V2 p, V2 c, V2 half, float r) {
  float qx = std::fabs(p.x - c.x) - half.x + r, qy = std::fabs(p.y - c.y) - half.y + r;
  float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}
inline float sd_segment(V2 p, V2 a, V2 b) {
  V2 pa = p - a, ba = b - a;
  float h = clamp01(dot(pa, ba) / dot(ba, ba));
  return len(pa - ba * h);
}
float sd_polygon(V2 p, const std::vector<V2>& v);
// Smooth union of two distances.
inline float smin(float a, float b, float k) {
  float h = clamp01(0.5f + 0.5f * (b - a) / k);
  return lerp(b, a, h) - k * h * (1 - h);
}

std::vector<V2> star_points(V2 c, float r_out, float r_in, int n, float rot);
std::vector<V2> ngon(V2 c, float r, int n, float rot);

// A centre line of lines and circular arcs, stroked by subtracting a width.
class Stroke {
 public:
  Stroke& line(V2 a, V2 b);
  // Angles in radians, increasing clockwise on screen (y points down).
  Stroke& arc(V2 c, float r, float a0, float a1);
  float dist(V2 p) const;

 private:
  struct Seg {
    bool arc;
    V2 a, b, c;
    float r, a0, a1;
  };
  std::vector<Seg> segs_;
};

// ---------------------------------------------------------------- shading

// Lambert plus Blinn specular on a flattened dome; q is the offset from the
// centre in radii, height flattens the dome (small = flatter).
Col dome(Col base, V2 q, float height, float gloss);

// Solid fill of a distance field.
template <class D>
void solid(Canvas& cv, Box b, D&& sd, Col col) {
  float aa = cv.aa();
  cv.fill(b, [&](V2 p) { return with_a(col, cov(sd(p), aa)); });
}
// Filled by a paint function.
template <class D, class P>
void painted(Canvas& cv, Box b, D&& sd, P&& paint) {
  float aa = cv.aa();
  cv.fill(b, [&](V2 p) {
    float k = cov(sd(p), aa);
    if (k <= 0) return kNone;
    return with_a(paint(p), k);
  });
}
// Soft shadow of a shape moved by off, blurred by radius blur.
template <class D>
void shadow(Canvas& cv, Box b, D&& sd, V2 off, float blur, float alpha, Col col = kBlack) {
  Box g{b.x0 + off.x - blur, b.y0 + off.y - blur, b.x1 + off.x + blur, b.y1 + off.y + blur};
  float bl = std::max(blur, cv.aa());
  cv.fill(g, [&](V2 p) { return with_a(col, alpha * soft(sd(p - off), bl)); });
}
// Shadow inside a shape, cast by its edge towards off (a recess).
template <class D>
void inner_shadow(Canvas& cv, Box b, D&& sd, V2 off, float blur, float alpha, Col col = kBlack) {
  float aa = cv.aa(), bl = std::max(blur, aa);
  cv.fill(b, [&](V2 p) {
    float k = cov(sd(p), aa);
    if (k <= 0) return kNone;
    return with_a(col, alpha * k * (1 - soft(sd(p - off), bl)));
  });
}
// Glow around a centre line: |d| fades out over radius.
template <class D>
void glow(Canvas& cv, Box b, D&& sd, float radius, float alpha, Col col = kWhite) {
  cv.fill(b, [&](V2 p) {
    float d = std::fabs(sd(p)) / radius;
    return with_a(col, alpha * std::exp(-d * d * 2.5f));
  });
}

}  // namespace art::detail
