// What the renderer's units share: limits, and small helpers of colour,
// rotation and keys.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "engine/engine.h"

namespace sdl::draw {

constexpr int kMaxTex = 2048;
constexpr int kMinTextPx = 4;
// Buttons and inputs without an image get a generated rounded rectangle.
inline const std::string kRounded = "#rounded";

inline Uint8 channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

inline float world_rotation(const eng::Object* o) {
  float r = 0;
  for (; o; o = o->parent()) r += o->rotation.z;
  return r;
}

inline void append_int(std::string& s, long v) {
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, v);
  s.append(b, r.ptr);
}

}  // namespace sdl::draw
