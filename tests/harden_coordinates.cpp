// Presses, drags, pinches and wheel turns at absurd coordinates leave every
// transform of the board finite, so nothing non-finite reaches the drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "scenes/scenes.h"

namespace {

using eng::InputEvent;
using eng::Vec2;

bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite(eng::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Every place something is drawn from: positions, scales, the camera, the
// interface rectangles, and where each sprite lands on screen.
std::string first_non_finite(const eng::Engine& e) {
  const eng::Object* cam = e.main_camera();
  if (!cam || !cam->camera) return "no camera";
  float size = cam->camera->ortho_size;
  if (!std::isfinite(size) || size < 1.7f - 1e-4f || size > 7.06f + 1e-4f)
    return "camera size " + std::to_string(size);
  for (const eng::Object* o : e.objects()) {
    if (!finite(o->position()) || !finite(o->lossy_scale())) return o->name + " position or scale";
    if (o->sprite && !finite(e.world_to_screen(o->position()))) return o->name + " on screen";
    if (o->ui) {
      eng::Rect r = e.ui_rect(o);
      if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) || !std::isfinite(r.h))
        return o->name + " rectangle";
    }
  }
  if (!finite(e.input().pointer)) return "pointer";
  for (const eng::Touch& t : e.input().touches)
    if (!finite(t.pos) || !finite(t.delta)) return "touch";
  return {};
}

TEST(HostileCoordinates, NeverMakeATransformNonFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {3.4e38f, static_cast<float>(1e39), -inf, nan, -3.4e38f};
  scenes::register_all();
  for (float v : values) {
    SCOPED_TRACE("value " + std::to_string(v));
    eng::Engine e(3);
    scenes::start_match(e, 2, {"Ann", "Ben", "", ""});
    e.step(1.0 / 60);
    Vec2 mid{270, 480};
    auto frame = [&](std::vector<InputEvent> evs) {
      for (auto& ev : evs) e.feed(ev);
      e.step(1.0 / 60);
      std::string bad = first_non_finite(e);
      ASSERT_EQ(bad, "");
    };
    // A press, a drag and a release far away.
    frame({{InputEvent::Down, 0, {v, v}, {}, 0}});
    frame({{InputEvent::Move, 0, {v, 10}, {}, 0}});
    frame({{InputEvent::Up, 0, {10, v}, {}, 0}});
    // Zoom in with a sane pinch, then drag the board towards the value.
    frame({{InputEvent::Down, 1, {170, 480}, {}, 0}, {InputEvent::Down, 2, {370, 480}, {}, 0}});
    frame({{InputEvent::Move, 1, {60, 480}, {}, 0}, {InputEvent::Move, 2, {480, 480}, {}, 0}});
    frame({{InputEvent::Up, 1, {60, 480}, {}, 0}, {InputEvent::Up, 2, {480, 480}, {}, 0}});
    frame({{InputEvent::Down, 0, mid, {}, 0}});
    frame({{InputEvent::Move, 0, {v, v}, {}, 0}});
    frame({{InputEvent::Up, 0, {v, v}, {}, 0}});
    // A pinch with one finger far away, and the wheel turned by the value.
    frame({{InputEvent::Down, 1, mid, {}, 0}, {InputEvent::Down, 2, {300, 500}, {}, 0}});
    frame({{InputEvent::Move, 2, {v, -v}, {}, 0}});
    frame({{InputEvent::Up, 1, mid, {}, 0}, {InputEvent::Up, 2, {v, v}, {}, 0}});
    frame({{InputEvent::Move, 0, mid, {}, 0}, {InputEvent::Wheel, 0, {}, {}, v}});
    frame({{InputEvent::Wheel, 0, {}, {}, -v}});
  }
}

}  // namespace
