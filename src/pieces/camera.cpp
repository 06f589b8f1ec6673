#include "pieces/camera.h"

#include <algorithm>

void NewBehaviourScript::stable() {
  object()->set_position({0, 0, -10});
  if (object()->camera) object()->camera->ortho_size = kRestSize;
}

eng::Vec3 NewBehaviourScript::MousePos() const { return engine().screen_to_world(engine().input().pointer); }

void NewBehaviourScript::update() {
  const eng::InputSnapshot& in = engine().input();
  eng::Camera* cam = object()->camera.get();
  if (!cam) return;
  std::vector<const eng::Touch*> down;
  for (auto& t : in.touches)
    if (t.phase != eng::Touch::Ended) down.push_back(&t);

  if (down.size() == 2) {
    eng::Vec2 a0 = down[0]->pos - down[0]->delta, b0 = down[1]->pos - down[1]->delta;
    float a = eng::distance(a0, b0);
    float b = eng::distance(down[0]->pos, down[1]->pos);
    float diff = a - b;
    if (diff > 0) object()->set_position({0, 0, -10});
    cam->ortho_size = std::clamp(cam->ortho_size + diff * orthoZoomSpeed, kMinSize, kRestSize);
  } else {
    if (in.pointer_down) Origin = MousePos();
    if (in.pointer_held && cam->ortho_size < kRestSize) {
      eng::Vec3 cp = object()->position();
      Diference = MousePos() - cp;
      eng::Vec3 np = Origin - Diference;
      if (object_1 && object_1->sprite) {
        eng::Rect r = object_1->sprite_bounds();
        eng::Vec3 bp = object_1->position();
        np.x = std::clamp(np.x, bp.x - r.w / 2, bp.x + r.w / 2);
        np.y = std::clamp(np.y, bp.y - r.h / 2, bp.y + r.h / 2);
      }
      object()->set_position({np.x, np.y, -10});
    }
  }
  if (down.size() == 1 && down[0]->tap_count == 2) stable();
}
