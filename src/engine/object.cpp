/*
 * Keeps the tree of objects, derives world placement from it, and lets behaviours run operations
 * by name. World position, scale and z rotation are not stored: a request walks up the parents and
 * combines their local values, with a shorter path when no parent turns or scales. Delayed calls
 * go to the engine's scheduler, which later comes back through Behaviour::call.
 */
#include "engine/engine.h"

#include <algorithm>
#include <cmath>

namespace eng {

bool object_alive(uint64_t id) {
  Engine* e = Engine::current();
  return e && e->alive(id);
}

// ------------------------------------------------------------------ object

Object::~Object() = default;

// Only the position can be kept: rotation and scale stay local, so a new parent may turn or resize
// the object. The walks up the tree end at a null parent, so `p` must not be this object or one of
// its descendants.
void Object::set_parent(Object* p, bool keep_world) {
  // Read before the links change, because position() goes through parent_.
  const Vec3 world = keep_world ? position() : Vec3{};
  if (parent_) {
    auto& c = parent_->children_;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
  }
  parent_ = p;
  ++engine_->start_epoch_;
  detail::parts_changed();  // the tap lists group by ancestors
  if (p) p->children_.push_back(this);
  if (keep_world) set_position(world);
}

Object* Object::child(int i) const {
  if (i < 0 || i >= child_count()) return nullptr;
  return children_[static_cast<size_t>(i)];
}

Object* Object::find_child(const std::string& child_name) const {
  for (auto* c : children_)
    if (c->name == child_name) return c;
  return nullptr;
}

void Object::set_active(bool a) {
  if (a != active_) ++engine_->start_epoch_;
  active_ = a;
}

bool Object::active() const {
  for (const Object* o = this; o; o = o->parent_)
    if (!o->active_) return false;
  return true;
}

namespace {
// A chain of more than 16 parents takes the general path, which reaches the position by recursion
// instead.
constexpr int kPlainDepth = 16;

bool plain_parent(const Object* p) {
  return p->rotation.z == 0 && p->scale.x == 1 && p->scale.y == 1 && p->scale.z == 1;
}

// The local positions summed from the root down; `up` holds the parents,
// nearest first.
Vec3 summed(Vec3 own, const Object* const* up, int n) {
  // Float sums depend on their order, so this adds from the root down as position() does: root x
  // 10, parent 2, own 1 gives (10 + 2) + 1.
  Vec3 v = n ? up[n - 1]->local_position : own;
  for (int i = n - 2; i >= 0; --i) v = {v.x + up[i]->local_position.x, v.y + up[i]->local_position.y, v.z + up[i]->local_position.z};
  if (n) v = {v.x + own.x, v.y + own.y, v.z + own.z};
  return v;
}
}  // namespace

// Most parents neither turn nor scale: the position is then the sum of the
// local positions from the root down, the very sums of the general case.
bool Object::plain_position(Vec3& out) const {
  const Object* up[kPlainDepth];
  int n = 0;
  for (const Object* p = parent_; p; p = p->parent_) {
    if (n == kPlainDepth || !plain_parent(p)) return false;
    up[n++] = p;
  }
  out = summed(local_position, up, n);
  return true;
}

Vec3 Object::position() const {
  if (!parent_) return local_position;
  if (Vec3 v; plain_position(v)) return v;
  Vec3 pp = parent_->position();
  Vec3 ps = parent_->lossy_scale();
  const float rz = parent_->rotation_z_world();
  float lx = local_position.x * ps.x, ly = local_position.y * ps.y;
  if (rz == 0) return {pp.x + lx, pp.y + ly, pp.z + local_position.z * ps.z};  // most objects: no trig
  // With the parent at (10, 0), scale 2, turned 90 degrees, and local (3, 0): lx is 6, the turn
  // makes it (0, 6), and the result is (10, 6).
  float a = rz * 3.14159265f / 180.0f;
  float c = std::cos(a), s = std::sin(a);
  return {pp.x + lx * c - ly * s, pp.y + lx * s + ly * c, pp.z + local_position.z * ps.z};
}

float Object::rotation_z_world() const {
  float r = 0;
  for (const Object* o = this; o; o = o->parent_) r += o->rotation.z;
  return r;
}

// Undoes position(): shift, turn back, then divide by the scale. An axis with scale 0 gets local
// 0, which avoids the division; no local value could move the object along it.
void Object::set_position(Vec3 world) {
  if (!parent_) {
    local_position = world;
    return;
  }
  Vec3 pp = parent_->position();
  Vec3 ps = parent_->lossy_scale();
  float a = -parent_->rotation_z_world() * 3.14159265f / 180.0f;
  float dx = world.x - pp.x, dy = world.y - pp.y;
  float c = std::cos(a), s = std::sin(a);
  float rx = dx * c - dy * s, ry = dx * s + dy * c;
  local_position = {ps.x != 0 ? rx / ps.x : 0, ps.y != 0 ? ry / ps.y : 0,
                    ps.z != 0 ? (world.z - pp.z) / ps.z : 0};
}

Vec3 Object::lossy_scale() const {
  Vec3 s = scale;
  for (const Object* o = parent_; o; o = o->parent_) s = {s.x * o->scale.x, s.y * o->scale.y, s.z * o->scale.z};
  return s;
}

void Object::keep_across_loads() {
  // Only a root survives on its own; a child goes with its root.
  persistent_ = true;
}

// The flag is looked for upwards, so marking a root covers its whole tree, while marking a child
// leaves its root unmarked.
bool Object::persistent() const {
  for (const Object* o = this; o; o = o->parent_)
    if (o->persistent_) return true;
  return false;
}

bool Object::call(const std::string& op) {
  for (auto& b : behaviours_)
    if (b->call(op)) return true;
  return false;
}

Rect Object::bounds_at(Vec3 p, Vec3 s) const {
  Vec2 size = sprite ? sprite->size : Vec2{0, 0};
  // A negative scale mirrors the sprite, so the size is made positive; without a sprite the rect
  // is empty at `p`.
  float w = std::abs(size.x * s.x), h = std::abs(size.y * s.y);
  return {p.x - w / 2, p.y - h / 2, w, h};
}

Rect Object::sprite_bounds() const {
  Vec3 p, s = scale;  // unscaled parents leave the own scale
  if (!plain_position(p)) p = position(), s = lossy_scale();
  return bounds_at(p, s);
}

bool Object::active_bounds(Rect& out) const {
  if (!active_) return false;
  const Object* up[kPlainDepth];
  int n = 0;
  bool plain = true;
  for (const Object* p = parent_; p; p = p->parent_) {
    if (!p->active_) return false;
    // Once a parent turns or scales, the walk goes on only to check activity.
    if (plain && (n == kPlainDepth || !plain_parent(p))) plain = false;
    if (plain) up[n++] = p;
  }
  out = plain ? bounds_at(summed(local_position, up, n), scale) : bounds_at(position(), lossy_scale());
  return true;
}

// --------------------------------------------------------------- behaviour

bool Behaviour::call(const std::string& op) {
  auto it = ops_.find(op);
  if (it == ops_.end()) return false;
  auto fn = it->second;  // the call may redefine ops
  fn();
  return true;
}

void Behaviour::invoke(const std::string& op, double delay_s) {
  Engine& e = engine();
  e.scheduler_.add(object_->id(), this, op, e.time_ + delay_s, 0);
}

void Behaviour::invoke_repeating(const std::string& op, double first_s, double every_s) {
  Engine& e = engine();
  // A period of 0 or less runs once, since the scheduler repeats only calls with a positive one.
  e.scheduler_.add(object_->id(), this, op, e.time_ + first_s, every_s);
}

void Behaviour::cancel_invoke(const std::string& op) { engine().scheduler_.cancel(this, op); }

bool Behaviour::is_invoking(const std::string& op) const { return object_->engine().scheduler_.pending(this, op); }

}  // namespace eng
