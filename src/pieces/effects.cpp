#include "pieces/effects.h"

#include "pieces/records.h"

void border_shine::update() {
  eng::Sprite* s = object()->sprite.get();
  if (!s) return;
  if (i_won) {
    s->tint = {0, 0, 0, 0.5f};
    return;
  }
  float out;
  if (Pulse::step(s->tint.a, 0, 0.5f, 0.035f, increasing, decresing, out)) s->tint.a = out;
}

void arrow::update() {
  eng::UiElement* u = object()->ui.get();
  if (!u) return;
  float out;
  if (Pulse::step(u->offset.y, 60, 80, 1, increasing, decresing, out)) u->offset.y = out;
}

void rotate_ring::update() { object()->rotation.z -= 2; }

void loading::update() {
  if (eng::Object* c = object()->child(0)) c->rotation.z -= 2;
}
