// Objects, their behaviours, and the handles that know whether an object is
// still alive. Every object belongs to one engine (engine/engine.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/parts.h"
#include "engine/ref.h"
#include "engine/types.h"

namespace eng {

class Engine;
class Object;
class Behaviour;

namespace detail {
// One address per type: the key of Object::get's look-ups.
template <class T>
inline constexpr char type_key = 0;
}  // namespace detail

// ------------------------------------------------------------------ object

class alignas(64) Object {
  // What every scan of the objects reads (taps, bounds, activity, the
  // lists of parts) fills the first cache line, so a scan touches one line
  // of each object.
  Object* parent_ = nullptr;
  bool active_ = true;
  bool persistent_ = false;
  bool doomed_ = false;

 public:
  Part<Sprite> sprite;
  Part<UiElement> ui;
  Part<Camera> camera;
  Vec3 local_position;
  Vec3 scale{1, 1, 1};
  Vec3 rotation;  // euler angles in degrees, z about the screen axis
  std::unique_ptr<Label> label;
  std::unique_ptr<FrameAnimation> anim;

  std::string name;

  ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  uint64_t id() const { return id_; }
  Engine& engine() const { return *engine_; }
  // Destroyed this frame: gone at its end, and no longer alive meanwhile.
  bool destroyed() const { return doomed_; }

  Object* parent() const { return parent_; }
  void set_parent(Object* p, bool keep_world = false);
  int child_count() const { return static_cast<int>(children_.size()); }
  Object* child(int i) const;
  const std::vector<Object*>& children() const { return children_; }
  Object* find_child(const std::string& child_name) const;

  bool active_self() const { return active_; }
  bool active() const;  // self and every ancestor
  void set_active(bool a);

  Vec3 position() const;
  void set_position(Vec3 world);
  Vec3 lossy_scale() const;

  // Marks the object (and its children) to survive scene loads.
  void keep_across_loads();
  bool persistent() const;

  // The answer per type is kept (a miss too) until a behaviour is added:
  // pieces and dice are asked for their records on every move and tap.
  template <class T>
  T* get() const {
    const void* key = &detail::type_key<T>;
    for (const auto& [k, b] : found_)
      if (k == key) return static_cast<T*>(b);
    T* hit = nullptr;
    for (auto& b : behaviours_)
      if ((hit = dynamic_cast<T*>(b.get()))) break;
    found_.push_back({key, hit});
    return hit;
  }
  template <class T, class... A>
  T* add(A&&... args);

  const std::vector<std::unique_ptr<Behaviour>>& behaviours() const { return behaviours_; }
  // Runs the named operation on the first behaviour that defines it.
  bool call(const std::string& op);

  // World-space bounds of the sprite, centred on the object.
  Rect sprite_bounds() const;
  // Whether it is active and, if so, its sprite bounds: one walk up for both.
  bool active_bounds(Rect& out) const;

 private:
  friend class Engine;
  Object(Engine* e, uint64_t id) : engine_(e), id_(id) {}
  float rotation_z_world() const;
  bool plain_position(Vec3& out) const;
  Rect bounds_at(Vec3 p, Vec3 s) const;
  Engine* engine_;
  uint64_t id_;
  std::vector<Object*> children_;
  std::vector<std::unique_ptr<Behaviour>> behaviours_;
  // Keyed by type, the Behaviour* already cast to that type's address.
  mutable std::vector<std::pair<const void*, void*>> found_;
  mutable UiLayout layout_;  // kept for the rects of one batch (Engine::ui_rects)
};

// --------------------------------------------------------------- behaviour

class Behaviour {
 public:
  virtual ~Behaviour() = default;
  Object* object() const { return object_; }
  Engine& engine() const { return object_->engine(); }

  virtual void awake() {}       // when added to its object
  virtual void start() {}       // before its first frame
  // Every frame while the object is active. Behaviours that do not override
  // it drop out of the per-frame loop after their first frame.
  virtual void update() { skip_update_ = true; }
  virtual void on_tap() {}      // the object was tapped
  virtual void on_app_pause(bool /*paused*/) {}

  // What update() needs of the frames, for runs that jump the clock over
  // frames in which nothing is due (Engine::advance). EveryFrame: no frame
  // is jumped while it runs. OnInput: it acts only on a frame with input,
  // and jumped frames have none. Animates: it changes only what is drawn; it
  // is told how many frames it missed before its next update.
  enum class Stepping { EveryFrame, OnInput, Animates };
  virtual Stepping stepping() const { return Stepping::EveryFrame; }
  virtual void frames_skipped(int /*frames*/) {}

  // Operations callable by name (delayed calls, animation ends).
  void def(const std::string& op, std::function<void()> fn) { ops_[op] = std::move(fn); }
  bool call(const std::string& op);
  bool has_op(const std::string& op) const { return ops_.count(op) != 0; }

  void invoke(const std::string& op, double delay_s);
  void invoke_repeating(const std::string& op, double first_s, double every_s);
  void cancel_invoke(const std::string& op = "");
  bool is_invoking(const std::string& op) const;

 private:
  friend class Object;
  friend class Engine;
  Object* object_ = nullptr;
  bool started_ = false;
  bool skip_update_ = false;
  uint64_t lean_seen_ = 0;  // the engine's lean-frame count at its last update
  Stepping stepping_ = Stepping::EveryFrame;  // stepping(), read once when added
  std::map<std::string, std::function<void()>> ops_;
};

namespace detail {
inline uint64_t id_of(const Object* o) { return o->id(); }
inline uint64_t id_of(const Behaviour* b) { return b->object()->id(); }
inline const Object* object_of(const Object* o) { return o; }
inline const Object* object_of(const Behaviour* b) { return b->object(); }
}  // namespace detail

template <class T>
Ref<T>::Ref(T* p) : ptr_(p), id_(p ? detail::id_of(p) : 0) {}

template <class T>
T* Ref<T>::get() const {
  if (!ptr_) return nullptr;
  const uint64_t f = detail::frees.load(std::memory_order_relaxed);
  if (f != seen_) {
    if (!object_alive(id_)) return nullptr;
    seen_ = f;
    return ptr_;
  }
  return detail::object_of(ptr_)->destroyed() ? nullptr : ptr_;
}

}  // namespace eng
