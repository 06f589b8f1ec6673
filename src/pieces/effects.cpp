/*
 * Steps small animations on sprites and UI elements, and scrolls a page by drag or wheel. The
 * pulses and spins move a fixed amount per update, so most of them replay skipped frames one by
 * one, while the confetti, the shine and the scrolling go by the engine's frame time. The
 * celebration notices its panel opening by the panel's scale, throws confetti at that moment and
 * then keeps the pieces until their life runs out.
 */
#include "pieces/effects.h"

#include <algorithm>
#include <cmath>

#include "pieces/records.h"

void border_shine::update() {
  eng::Sprite* s = object()->sprite.get();
  if (!s) return;
  if (i_won) {
    s->tint = {0, 0, 0, 0.5f};
    return;
  }
  float out;
  // On the frame the pulse turns round at the top, step returns false and leaves out unset, so the
  // alpha is written only on true.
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

void panel_fade::update() {
  eng::Object* dim = object()->child(0);
  if (!dim || !dim->ui) return;
  float s = object()->scale.x;
  dim->ui->color.a = alpha * std::clamp(s, 0.0f, 1.0f);
  // The dimmer is a child and shrinks with the panel; the reciprocal cancels that, so a panel at
  // 0.25 gives its dimmer a scale of 4. At 0.01 or less the dimmer keeps its last scale, which
  // avoids dividing by zero.
  if (s > 0.01f) dim->scale = {1 / s, 1 / std::max(object()->scale.y, 0.01f), 1};
}

void celebrate::update() {
  float s = object()->scale.x;
  bool open = s > 0.05f;
  // Only the frame on which the scale passes 0.05 counts as opening; the panel has to shrink back
  // to that or below before it can celebrate again.
  if (open && !open_) {
    since_ = 0;
    bool win = !cheer || cheer();
    if (win) burst();
    if (medal) medal->set_active(win);
    // The shine is made once and used again at later openings.
    if (card && !shine_) {
      shine_ = engine().create("shine", card);
      shine_->ui = std::make_unique<eng::UiElement>();
      shine_->ui->kind = eng::UiKind::Image;
      shine_->ui->image = "glow";
      shine_->ui->size = {150, card->ui->size.y * 0.92f};
      shine_->ui->color = {1, 1, 1, 0};
      shine_->ui->blocks_taps = false;
      shine_->rotation.z = -12;
    }
  }
  open_ = open;
  float dt = static_cast<float>(engine().dt());
  since_ += dt;
  if (shine_ && shine_->ui && card && card->ui) {
    // One sweep of light across the card, then a second, softer one.
    float w = card->ui->size.x;
    // The sweep starts anew every 2.6 seconds and fills the first 0.9 of them. At t = 0.45 k is
    // 0.5, so the light is centred on the card at its peak alpha of 0.55; once 2.6 seconds have
    // gone by, the peak is halved.
    double t = std::fmod(since_, 2.6);
    float k = static_cast<float>(std::clamp(t / 0.9, 0.0, 1.0));
    shine_->ui->offset = {-w * 0.75f + w * 1.5f * k, 0};
    shine_->ui->color.a = open && t < 0.9 ? 0.55f * std::sin(k * 3.14159f) * (since_ < 2.6 ? 1.0f : 0.5f) : 0;
  }
  for (size_t i = 0; i < bits_.size();) {
    Bit& b = bits_[i];
    // The raw pointer is used only while the engine still knows the id, as the object may have
    // been destroyed elsewhere.
    eng::Object* o = engine().alive(b.id) ? b.o : nullptr;
    b.age += dt;
    if (!o || b.age >= b.life) {
      if (o) engine().destroy(o);
      // The next piece slides into this slot, so the index stays where it is.
      bits_.erase(bits_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // Paper falls, slowed by the air, and flutters.
    b.vel.y -= 900 * dt;
    b.vel = b.vel * (1 - 1.6f * dt);
    b.pos = b.pos + b.vel * dt;
    o->ui->offset = {b.pos.x + 40 * std::sin(b.age * 5 + b.phase), b.pos.y};
    o->rotation.z += b.spin * dt;
    o->scale.x = std::cos(b.age * 7 + b.phase);
    o->ui->color.a = std::clamp((b.life - b.age) / 0.5f, 0.0f, 1.0f);
    ++i;
  }
}

void celebrate::burst() {
  if (!layer) return;
  static const eng::Color kColours[] = {{0.97f, 0.77f, 0.14f, 1}, {0.19f, 0.66f, 0.31f, 1},
                                        {0.89f, 0.25f, 0.23f, 1}, {0.18f, 0.5f, 0.86f, 1},
                                        {1, 1, 1, 1}};
  std::uniform_real_distribution<float> u(0, 1);
  for (int i = 0; i < 90; ++i) {
    eng::Object* o = engine().create("confetti", layer);
    o->ui = std::make_unique<eng::UiElement>();
    o->ui->kind = eng::UiKind::Image;
    o->ui->image = "confetti";
    o->ui->anchor_min = o->ui->anchor_max = {0.5f, 0.5f};
    o->ui->size = {16 + 10 * u(rng_), 28 + 14 * u(rng_)};
    o->ui->color = kColours[i % 5];
    o->ui->blocks_taps = false;
    // From two cannons at the card's upper corners, up and inwards.
    float side = i % 2 == 0 ? -1.0f : 1.0f;
    // Even pieces start 380 left of the centre and fly right, odd ones mirror them; both go 150 to
    // 800 units a second sideways.
    eng::Vec2 from{side * 380, 420};
    eng::Vec2 vel{-side * (150 + 650 * u(rng_)), 700 + 900 * u(rng_)};
    o->ui->offset = from;
    bits_.push_back({o, o->id(), from, vel, (u(rng_) - 0.5f) * 720, 0, 2.2f + 1.2f * u(rng_), 6.28f * u(rng_)});
  }
}

void scroll_drag::start() {
  if (object()->ui) base_ = object()->ui->offset.y;
}

void scroll_drag::update() {
  eng::UiElement* u = object()->ui.get();
  if (!u) return;
  const eng::InputSnapshot& in = engine().input();
  eng::Rect v = engine().canvas_viewport();
  float per_px = v.h > 0 ? engine().canvas_h() / v.h : 1;  // canvas units per window pixel
  float dt = static_cast<float>(engine().dt());
  if (in.pointer_down) {
    dragging_ = true;
    vel_ = 0;
    last_y_ = in.pointer.y;
  }
  if (dragging_ && in.pointer_held) {
    float d = (last_y_ - in.pointer.y) * per_px;  // finger up: the page goes up
    scroll_ += d;
    // Smooths the speed so that one jerky frame does not decide the glide: from rest, 10 units in
    // 0.02 seconds give 200 units a second, not 500.
    if (dt > 0) vel_ = vel_ * 0.6f + 0.4f * d / dt;
    last_y_ = in.pointer.y;
  } else {
    dragging_ = false;
    scroll_ += vel_ * dt;
    // The floor at zero keeps a frame longer than a quarter of a second from turning the glide
    // backwards.
    vel_ *= std::max(0.0f, 1 - 4 * dt);
  }
  // The wheel arrives as a pinch of two made-up touches; their spread is the turn.
  for (const eng::Touch& t : in.touches)
    if (t.id == 101) scroll_ -= t.delta.x * 6;
  // Tested before the clamp, which hides the overshoot; otherwise the glide would go on pushing
  // against the end of the page.
  if (scroll_ < 0 || scroll_ > range) vel_ = 0;
  // A negative range counts as zero, since std::clamp needs its lower bound not to exceed the
  // upper.
  scroll_ = std::clamp(scroll_, 0.0f, std::max(0.0f, range));
  u->offset.y = base_ + scroll_;
}

// Jumped frames: the same steps, without the frames in between. (The
// borders' glow just goes on from where it is.)
void arrow::frames_skipped(int frames) {
  eng::UiElement* u = object()->ui.get();
  if (!u) return;
  float out;
  for (int i = 0; i < frames; ++i)
    if (Pulse::step(u->offset.y, 60, 80, 1, increasing, decresing, out)) u->offset.y = out;
}

void rotate_ring::frames_skipped(int frames) {
  for (int i = 0; i < frames; ++i) object()->rotation.z -= 2;
}

void loading::frames_skipped(int frames) {
  if (eng::Object* c = object()->child(0))
    for (int i = 0; i < frames; ++i) c->rotation.z -= 2;
}
