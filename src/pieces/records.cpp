/*
 * Steps the pulse shared by several animations, and passes taps on pieces and dice to the board
 * controller, doing nothing with them when no controller instance exists. A tap on a die starts
 * the roll with rollDie; the handler registered as "stop" then halts the animation and carries on
 * with rollDie2.
 */
#include "pieces/records.h"

#include "match/board_controller.h"

// With limits 60 and 80 and a step of 1, a value at 80 only flips the flags and returns false, the
// next call gives 79, and at 60 it turns straight up to 61. A last step may pass a limit by less
// than s.
bool Pulse::step(float v, float lo, float hi, float s, bool& increasing, bool& decresing, float& out) {
  if (decresing && v > lo) {
    increasing = false;
    decresing = true;
    out = v - s;
    return true;
  }
  increasing = true;
  decresing = false;
  if (v < hi) {
    out = v + s;
    return true;
  }
  increasing = false;
  decresing = true;
  return false;
}

void token::update() {
  eng::Object* o = object();
  eng::Object* v0 = visual(0);
  eng::Object* v1 = visual(1);
  eng::Object* v2 = visual(2);
  if (is_eligible) {
    if (v0) v0->set_active(true);
    if (v1) v1->set_active(true);
    if (v2 && v2->sprite) v2->sprite->tint = {255, 255, 255, 1};  // drawn clamped to white
    if (o->sprite) {
      float out;
      if (Pulse::step(o->sprite->tint.a, 0, 1, 0.085f, increasing, decresing, out)) o->sprite->tint.a = out;
    }
  } else {
    if (v2 && v2->sprite) v2->sprite->tint = {0, 0, 0, 1};
    if (o->sprite) o->sprite->tint.a = 1;
    if (v0) v0->set_active(true);
    if (v1) v1->set_active(false);
  }
}

void token::on_tap() {
  if (!is_eligible) return;
  // Cleared before the move so that a second tap on this piece is ignored.
  is_eligible = false;
  if (auto* bc = BoardController::instance.get()) bc->move_token(object());
}

void dice::awake() {
  def("stop", [this] { stop(); });
}

void dice::on_tap() {
  BoardController* bc = BoardController::instance.get();
  if (!bc || bc->is_dieRolled || bc->computer_turn()) return;
  bc->rollDie();
}

void dice::stop() {
  if (object()->anim) object()->anim->enabled = false;
  if (auto* bc = BoardController::instance.get()) bc->rollDie2();
}

void anim_script::awake() {
  def("stop", [this] { stop(); });
}

void anim_script::stop() {
  if (object()->anim) object()->anim->enabled = false;
  if (auto* bc = BoardController::instance.get()) bc->rollDie2();
}

void token::frames_skipped(int frames) {
  // All but the pulse is the same every frame.
  if (frames <= 0) return;
  // Plays the first skipped frame in full, which is why the loop below starts at 1.
  update();
  eng::Sprite* s = object()->sprite.get();
  if (!is_eligible || !s) return;
  float out;
  for (int i = 1; i < frames; ++i)
    if (Pulse::step(s->tint.a, 0, 1, 0.085f, increasing, decresing, out)) s->tint.a = out;
}
