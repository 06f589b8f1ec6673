/*
 * Turns touches and the pointer into a view centre and an orthographic size, then places the
 * pinned objects to match. Each pin records its resting position and scale when it starts and
 * registers with the main camera's behaviour. After that, the view is written first and the pins
 * follow, since their places are worked out from the camera's current position and size.
 */
#include "pieces/camera.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

void NewBehaviourScript::stable() {
  object()->set_position({0, 0, -10});
  if (object()->camera) object()->camera->ortho_size = kRestSize;
  pin_frame();
}

namespace {
// Bit for bit (the browser build's library has no std::bit_cast).
bool same_bits(float a, float b) {
  uint32_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}
}  // namespace

void NewBehaviourScript::add_pinned(eng::Object* o) {
  if (auto* p = o->get<screen_pin>()) pinned_.push_back(p);
  // A newcomer has not been placed for the remembered view, so the next pin_frame must not return
  // early.
  placed_ = false;
}

void NewBehaviourScript::pin_frame() {
  if (pinned_.empty()) return;
  // Pinning moves only the pinned: the main camera is the same for all.
  const eng::Object* cam = engine().main_camera();
  // Written as a negated comparison so that a NaN size is turned away along with zero and negative
  // ones.
  if (!cam || !cam->camera || !(cam->camera->ortho_size > 0)) return;
  const float size = cam->camera->ortho_size;
  const eng::Vec3 c = cam->position();
  // Nothing but pinning moves the pinned, so an unchanged view leaves them be.
  if (placed_ && same_bits(size, placed_size_) && same_bits(c.x, placed_at_.x) && same_bits(c.y, placed_at_.y) &&
      same_bits(c.z, placed_at_.z))
    return;
  // At size 3.53 k is 0.5: a pin resting at x = 4 goes to c.x + 2 at half its scale, which looks
  // unchanged on screen.
  const float k = size / kRestSize;
  for (auto& r : pinned_)
    if (screen_pin* p = r.get()) p->place(c, k);
  placed_ = true;
  placed_size_ = size;
  placed_at_ = c;
}

void screen_pin::start() {
  rest_position_ = object()->local_position;
  rest_scale_ = object()->scale;
  // Set before the registration and the first pin, because place does nothing until the resting
  // values are recorded.
  ready_ = true;
  if (eng::Object* cam = engine().main_camera())
    if (auto* nb = cam->get<NewBehaviourScript>()) nb->add_pinned(object());
  pin();
}

void screen_pin::pin() { pin(engine().main_camera()); }

void screen_pin::pin(const eng::Object* cam) {
  if (!cam || !cam->camera || !(cam->camera->ortho_size > 0)) return;
  place(cam->position(), cam->camera->ortho_size / NewBehaviourScript::kRestSize);
}

void screen_pin::place(eng::Vec3 c, float k) {
  if (!ready_) return;
  object()->local_position = {c.x + rest_position_.x * k, c.y + rest_position_.y * k, rest_position_.z};
  object()->scale = rest_scale_ * k;
}

eng::Vec3 NewBehaviourScript::MousePos() const { return engine().screen_to_world(engine().input().pointer); }

void NewBehaviourScript::update() {
  const eng::InputSnapshot& in = engine().input();
  eng::Camera* cam = object()->camera.get();
  if (!cam) return;
  // The first two touches still down, and how many are.
  const eng::Touch* down[2] = {nullptr, nullptr};
  size_t held = 0;
  for (auto& t : in.touches)
    if (t.phase != eng::Touch::Ended) {
      if (held < 2) down[held] = &t;
      ++held;
    }

  if (held == 2) {
    eng::Vec2 a0 = down[0]->pos - down[0]->delta, b0 = down[1]->pos - down[1]->delta;
    float a = eng::distance(a0, b0);
    float b = eng::distance(down[0]->pos, down[1]->pos);
    // Fingers moving apart make this negative, which shrinks the size and zooms in. At the default
    // speed of 5, a distance going from 10 to 10.2 takes 1 off the size.
    float diff = a - b;
    // Far-off touches can make the distances infinite and their difference
    // NaN, which would pass through the clamp and into the view.
    if (!std::isfinite(diff)) diff = 0;
    if (diff > 0) object()->set_position({0, 0, -10});
    cam->ortho_size = std::clamp(cam->ortho_size + diff * orthoZoomSpeed, kMinSize, kRestSize);
  } else {
    if (in.pointer_down) Origin = MousePos();
    if (in.pointer_held && cam->ortho_size < kRestSize) {
      eng::Vec3 cp = object()->position();
      // Origin less this offset is the centre that brings the grabbed point back under the
      // pointer. Grabbed at x = 2, with the pointer now at 3 and the centre at 0, the new centre
      // is -1.
      Diference = MousePos() - cp;
      eng::Vec3 np = Origin - Diference;
      if (object_1 && object_1->sprite) {
        eng::Rect r = object_1->sprite_bounds();
        eng::Vec3 bp = object_1->position();
        np.x = std::clamp(np.x, bp.x - r.w / 2, bp.x + r.w / 2);
        np.y = std::clamp(np.y, bp.y - r.h / 2, bp.y + r.h / 2);
      }
      if (std::isfinite(np.x) && std::isfinite(np.y)) object()->set_position({np.x, np.y, -10});
    }
  }
  // Comes after the drag so that the reset has the last word on the view.
  if (held == 1 && down[0]->tap_count == 2) stable();
  pin_frame();
}
