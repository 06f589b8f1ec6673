#include "engine/engine.h"

#include <algorithm>
#include <cmath>

namespace eng {

namespace {
constexpr double kDoubleTapTime = 0.35;
constexpr float kDoubleTapDist = 40;  // window pixels
}  // namespace

// ------------------------------------------------------------------- input

int InputSnapshot::touch_count() const {
  int n = 0;
  for (auto& t : touches)
    if (t.phase != Touch::Ended) ++n;
  return n;
}


// ---------------------------------------------------------------- input

// Whatever a front end or a script hands in, positions stay finite and
// within reach of float arithmetic, so no transform downstream can make an
// infinity or a NaN out of them.
void Engine::feed(const InputEvent& e) {
  constexpr float kMaxCoord = 1e6f, kMaxWheel = 100;
  auto sane = [](float v, float lim) { return std::isnan(v) ? 0.0f : std::clamp(v, -lim, lim); };
  InputEvent c = e;
  c.pos = {sane(e.pos.x, kMaxCoord), sane(e.pos.y, kMaxCoord)};
  c.wheel = sane(e.wheel, kMaxWheel);
  events_.push_back(std::move(c));
}

void Engine::tap_at(Vec2 px) {
  feed({InputEvent::Down, 0, px, {}, 0});
  pending_up_.push_back(px);
}

bool Engine::input_idle() const {
  return events_.empty() && pending_up_.empty() && touches_.empty() && !snapshot_holds_input_;
}

Engine::TouchState* Engine::find_touch(int id) {
  for (auto& [k, t] : touches_)
    if (k == id) return &t;
  return nullptr;
}

Engine::TouchState& Engine::touch_at(int id) {
  if (TouchState* t = find_touch(id)) return *t;
  auto at = std::find_if(touches_.begin(), touches_.end(), [id](const auto& p) { return p.first > id; });
  return touches_.insert(at, {id, TouchState{}})->second;
}

bool Engine::input_settling() const {
  if (!events_.empty() || !pending_up_.empty()) return false;
  for (auto& [id, t] : touches_)
    if (t.down) return false;
  return !input_idle();
}

void Engine::build_input() {
  // Nothing came in and nothing is down: the snapshot stays as it is.
  if (input_idle()) return;
  // The snapshot and the event list keep their buffers from frame to frame.
  InputSnapshot& in = input_;
  const Vec2 last_pointer = in.pointer;
  in.touches.clear();
  in.pointer_down = in.pointer_held = in.pointer_up = false;
  in.pointer = {};
  in.back = in.backspace = in.enter = false;
  in.text.clear();
  in.edits.clear();
  for (auto& [id, t] : touches_) {
    t.last = t.pos;
    t.began = t.ended = false;
  }
  // Touches that ended last frame are gone now.
  touches_.erase(std::remove_if(touches_.begin(), touches_.end(), [](const auto& p) { return !p.second.down; }),
                 touches_.end());

  std::vector<InputEvent>& evs = events_in_;
  evs.clear();
  evs.swap(events_);
  // Releases requested by tap_at come one frame after their press.
  for (auto& p : pending_up_) events_.push_back({InputEvent::Up, 0, p, {}, 0});
  pending_up_.clear();

  float wheel = 0;
  for (auto& e : evs) {
    switch (e.type) {
      case InputEvent::Down: {
        TouchState& t = touch_at(e.touch);
        t.pos = t.last = e.pos;
        t.down = true;
        t.began = true;
        if (time_ - last_tap_.time < kDoubleTapTime && distance(e.pos, last_tap_.pos) < kDoubleTapDist)
          last_tap_.count++;
        else
          last_tap_.count = 1;
        last_tap_.time = time_;
        last_tap_.pos = e.pos;
        t.taps = last_tap_.count;
        if (e.touch == 0) in.pointer_down = true;
        break;
      }
      case InputEvent::Move: {
        TouchState* t = find_touch(e.touch);
        if (t && t->down) t->pos = e.pos;
        if (e.touch == 0) in.pointer = e.pos;
        break;
      }
      case InputEvent::Up: {
        TouchState* t = find_touch(e.touch);
        if (t && t->down) {
          t->pos = e.pos;
          t->down = false;
          t->ended = true;
        }
        if (e.touch == 0) in.pointer_up = true;
        break;
      }
      case InputEvent::Back: in.back = true; break;
      case InputEvent::Text:
        in.text += e.text;
        in.edits.push_back({TextEdit::Insert, e.text});
        break;
      case InputEvent::Backspace:
        in.backspace = true;
        in.edits.push_back({TextEdit::Backspace, {}});
        break;
      case InputEvent::Delete: in.edits.push_back({TextEdit::Delete, {}}); break;
      case InputEvent::Left: in.edits.push_back({TextEdit::Left, {}}); break;
      case InputEvent::Right: in.edits.push_back({TextEdit::Right, {}}); break;
      case InputEvent::Home: in.edits.push_back({TextEdit::Home, {}}); break;
      case InputEvent::End: in.edits.push_back({TextEdit::End, {}}); break;
      case InputEvent::Enter: in.enter = true; break;
      case InputEvent::Wheel: wheel += e.wheel; break;
    }
  }
  for (auto& [id, t] : touches_) {
    Touch tc;
    tc.id = id;
    tc.pos = t.pos;
    tc.delta = t.pos - t.last;
    tc.tap_count = t.taps;
    tc.phase = t.began ? Touch::Began : t.ended ? Touch::Ended : (tc.delta == Vec2{} ? Touch::Stationary : Touch::Moved);
    in.touches.push_back(tc);
  }
  if (const TouchState* p = find_touch(0)) {
    in.pointer = p->pos;
    in.pointer_held = p->down;
  } else {
    in.pointer = last_pointer;
  }
  if (wheel != 0 && in.touch_count() == 0) {
    // The wheel becomes a pinch about the pointer, so it runs the touch code.
    float r0 = 200, r1 = r0 + wheel * 12;
    Vec2 c = in.pointer;
    in.touches.push_back({100, {c.x - r1, c.y}, {r0 - r1, 0}, 1, Touch::Moved});
    in.touches.push_back({101, {c.x + r1, c.y}, {r1 - r0, 0}, 1, Touch::Moved});
  }
  snapshot_holds_input_ = !in.touches.empty() || in.pointer_down || in.pointer_held || in.pointer_up || in.back ||
                          !in.text.empty() || in.backspace || in.enter || !in.edits.empty();
}


namespace {
bool catches_taps(const UiElement& u) {
  return u.kind == UiKind::Button || u.kind == UiKind::Input || (u.kind == UiKind::Image && u.blocks_taps);
}
}  // namespace

void Engine::gather_parts() const {
  tap_sprites_.clear();
  cameras_.clear();
  // The UI that may catch a tap, grouped by the child of its topmost
  // ancestor; which parts and parents there are only changes with the epoch.
  struct Keyed {
    long rank;  // of the group, by its first element; -1: no group
    TapUi m;
  };
  std::vector<Keyed> keyed;
  std::vector<const Object*> gates;
  for (auto& up : objects_) {
    Object* o = up.get();
    if (o->sprite && o->sprite->tappable) tap_sprites_.push_back(o);
    if (o->camera) cameras_.push_back(o);
    if (!o->ui || !catches_taps(*o->ui)) continue;
    const Object* root = o;
    const Object* gate = nullptr;
    for (const Object* p = o->parent_; p; p = p->parent_) {
      if (p->ui) root = p;
      if (p->parent_ && !p->parent_->parent_) gate = p;
    }
    long rank = -1;
    if (gate) {
      rank = std::find(gates.begin(), gates.end(), gate) - gates.begin();
      if (rank == static_cast<long>(gates.size())) gates.push_back(gate);
    }
    keyed.push_back({rank, {o, root, static_cast<uint32_t>(keyed.size())}});
  }
  // Groups in the order of their first element, elements in creation order
  // (the order only has to keep a group together: ties go by `order`).
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.rank < b.rank; });
  tap_ui_members_.clear();
  tap_ui_groups_.clear();
  for (const Keyed& k : keyed) {
    const Object* gate = k.rank < 0 ? nullptr : gates[static_cast<size_t>(k.rank)];
    if (tap_ui_groups_.empty() || tap_ui_groups_.back().gate != gate || !gate) {
      const auto at = static_cast<uint32_t>(tap_ui_members_.size());
      tap_ui_groups_.push_back({gate, at, at});
    }
    tap_ui_members_.push_back(k.m);
    tap_ui_groups_.back().end++;
  }
  parts_seen_ = detail::parts_epoch.load(std::memory_order_relaxed);
}

void Engine::refresh_parts() const {
  if (parts_seen_ != detail::parts_epoch.load(std::memory_order_relaxed)) gather_parts();
}

Object* Engine::press_hit(Vec2 canvas, Vec3 w, Object** world) const {
  refresh_parts();
  // The tappable sprite of the highest order (the later one of equal
  // order); a sprite below the one found cannot win, so its bounds are not
  // needed.
  Object* sprite_hit = nullptr;
  int best_order = INT32_MIN;
  for (Object* o : tap_sprites_) {
    if (o->doomed_ || (sprite_hit && o->sprite->order < best_order)) continue;
    if (Rect b; o->active_bounds(b) && b.contains({w.x, w.y})) sprite_hit = o, best_order = o->sprite->order;
  }
  *world = sprite_hit;
  // The topmost UI element that catches taps: the highest root layer, then
  // the latest made.
  const uint64_t stamp = ++layout_stamp_;
  Object* best = nullptr;
  int best_layer = 0;
  uint32_t best_rank = 0;
  // Shown: every ancestor active, and none with UI resting at scale 0 (a
  // closed panel: nothing in it has a rect to tap).
  auto open = [](const Object* from, const Object* to) {
    for (const Object* p = from; p && p != to; p = p->parent_) {
      if (!p->active_) return false;
      if (p->ui && (p->scale.x == 0 || p->scale.y == 0)) return false;
    }
    return true;
  };
  for (const TapGroup& g : tap_ui_groups_) {
    if (g.gate && !open(g.gate, nullptr)) continue;
    // Siblings, made one after another, share the parent's answer.
    const Object* last_parent = nullptr;
    bool last_shown = false;
    for (uint32_t k = g.begin; k < g.end; ++k) {
      const TapUi& m = tap_ui_members_[k];
      const Object* o = m.o;
      if (o->doomed_ || !o->active_ || o->scale.x == 0 || o->scale.y == 0 || !o->ui->visible) continue;
      if (k == g.begin || o->parent_ != last_parent) {
        last_parent = o->parent_;
        last_shown = open(o->parent_, g.gate);
      }
      if (!last_shown) continue;
      const int layer = m.root->ui->layer;
      if (best && (layer < best_layer || (layer == best_layer && m.order < best_rank))) continue;
      Rect r = ui_rect_in(o, stamp);
      if (r.w <= 1 || r.h <= 1) continue;  // closed panels rest at scale 0
      if (r.contains(canvas)) best = m.o, best_layer = layer, best_rank = m.order;
    }
  }
  return best;
}

void Engine::dispatch_taps() {
  const InputSnapshot& in = input_;
  Object* w = nullptr;
  Object* hit = nullptr;
  if (in.pointer_down) hit = press_hit(screen_to_canvas(in.pointer), screen_to_world(in.pointer), &w);
  if (in.pointer_down && (!press_check_ || press_check_(hit, w))) {
    if (hit && (hit->ui->kind == UiKind::Button || hit->ui->kind == UiKind::Input)) {
      pressed_button_ = hit;
      pressed_button_id_ = hit->id();
    } else if (!hit) {
      if (w)
        for (auto& b : w->behaviours_) b->on_tap();
    }
    if (focused_ && hit != focused_) focus_input(nullptr);
  }
  if (in.pointer_up && pressed_button_) {
    Object* b = alive(pressed_button_id_) ? pressed_button_ : nullptr;
    pressed_button_ = nullptr;
    if (b && b->active() && b->ui->visible && ui_rect(b).contains(screen_to_canvas(in.pointer))) {
      if (b->ui->kind == UiKind::Button && b->ui->enabled && b->ui->on_click) {
        auto fn = b->ui->on_click;
        fn();
      } else if (b->ui->kind == UiKind::Input && b->ui->enabled) {
        focus_input(b);
      }
    }
  }
  // Typed text goes to the focused field.
  if (focused_ && alive(focused_id_) && focused_->ui->enabled && !in.edits.empty()) {
    UiElement& u = *focused_->ui;
    if (text_field::apply(u, in.edits) && u.on_change) {
      auto fn = u.on_change;
      fn(*u.value);
    }
  }
  if (focused_ && in.enter) {
    Object* ok = alive(focused_id_) ? focused_->ui->enter_presses.get() : nullptr;
    focus_input(nullptr);
    if (ok && ok->active() && ok->ui && ok->ui->visible && ok->ui->kind == UiKind::Button && ok->ui->enabled &&
        ok->ui->on_click) {
      auto fn = ok->ui->on_click;
      fn();
    }
  }
}


void Engine::focus_input(Object* o) {
  if (focused_ && alive(focused_id_)) focused_->ui->focused = false;
  focused_ = o;
  focused_id_ = o ? o->id() : 0;
  if (o) {
    o->ui->focused = true;
    text_field::on_focus(*o->ui);
  }
}


}  // namespace eng
