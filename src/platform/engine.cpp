/*
 * Runs a scene of objects and behaviours frame by frame. Each step advances the clock, turns the
 * queued events into one input snapshot, then runs starts, taps, updates, delayed calls, tweens
 * and frame animations in that order, and ends by freeing destroyed objects and making a requested
 * scene change. Objects form a tree, and world position, scale and activity are worked out by
 * walking up the parents. Destroying an object just marks it; reap frees it after the engine's
 * lists have dropped it. Work that outlives a frame keeps object ids, checked against live_ before
 * the object is used.
 */
#include "platform/engine.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace eng {

// ------------------------------------------------------------ scene table

namespace {
// Built on first use, so register_scene can be called from another file's static initialiser,
// whatever order the files are initialised in.
std::map<std::string, SceneBuilder>& scene_table() {
  static std::map<std::string, SceneBuilder> t;
  return t;
}
// Slack for summed frame times: sixty steps of 1/60 s may add up to slightly less than 1, and
// without it a call due at 1 s would come a frame late.
constexpr double kEps = 1e-9;
// Seconds of engine time between two presses, not between a release and the next press.
constexpr double kDoubleTapTime = 0.35;
constexpr float kDoubleTapDist = 40;  // window pixels

// Takes progress from 0 to 1 and returns the share of the way covered. Anything but Linear gets
// the curve: 0.25 gives 0.0625 * 2.5 = 0.156, and 0.5 stays 0.5.
float ease(Ease e, float t) {
  if (e == Ease::Linear) return t;
  // Ease in and out, so steps start and land softly.
  return t * t * (3 - 2 * t);
}
}  // namespace

// Registering a name again replaces its builder.
void register_scene(const std::string& name, SceneBuilder builder) {
  scene_table()[name] = std::move(builder);
}
bool scene_exists(const std::string& name) { return scene_table().count(name) != 0; }
// The names come out sorted, because the table is an ordered map.
std::vector<std::string> scene_names() {
  std::vector<std::string> n;
  for (auto& [k, v] : scene_table()) n.push_back(k);
  return n;
}

// One pointer per thread: the limit of one engine holds for each thread, and current() gives null
// on a thread that did not construct the engine.
thread_local Engine* Engine::current_ = nullptr;
Engine* Engine::current() { return current_; }

// False from the moment the object is destroyed, even while its memory is still held, and false
// when this thread has no engine.
bool object_alive(uint64_t id) {
  Engine* e = Engine::current();
  return e && e->alive(id);
}

// ------------------------------------------------------------------ random

void Random::reseed(uint64_t seed) {
  // splitmix64 to fill xoshiro256** state.
  uint64_t z = seed;
  // z differs on each turn and the mixing is one-to-one, so at most one word can come out zero.
  // That matters because from an all-zero state next() would return 0 for ever.
  for (auto& s : s_) {
    z += 0x9e3779b97f4a7c15ULL;
    uint64_t x = z;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    s = x ^ (x >> 31);
  }
}

// The order of the lines matters: the result and t are taken from s_[1] before it changes, and
// each xor works on words already changed by the lines above it.
uint64_t Random::next() {
  auto rotl = [](uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  uint64_t result = rotl(s_[1] * 5, 7) * 9;
  uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

// Both ends are included. Queued values are used up first, without advancing the generator, and
// are clamped: a queued 9 in range(1, 6) gives 6. As std::clamp needs ordered bounds, lo must not
// exceed hi while values are queued.
int Random::range(int lo, int hi) {
  if (!queued_.empty()) {
    int v = queued_.front();
    queued_.pop_front();
    return std::clamp(v, lo, hi);
  }
  // An empty or single-value range draws nothing, so the later sequence is not shifted.
  if (hi <= lo) return lo;
  // Rejection sampling keeps every value equally likely on every platform.
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
  // For 1 to 6 the span is 6 and UINT64_MAX % 6 is 3, so the limit is a multiple of 6 and the top
  // four values are drawn again. Without that, the low remainders would come up slightly more
  // often.
  uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  uint64_t r;
  do r = next();
  while (r >= limit);
  return static_cast<int>(lo + static_cast<int64_t>(r % span));
}

// ------------------------------------------------------------------ object

Object::~Object() = default;

// The world position is read before the parent changes, as it depends on the old one. With
// keep_world the object stays in place, though its rotation and scale are now taken relative to p;
// without it the local position is kept. p must not be this object or one below it, since the
// walks up the parents would not end.
void Object::set_parent(Object* p, bool keep_world) {
  Vec3 world = position();
  if (parent_) {
    auto& c = parent_->children_;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
  }
  parent_ = p;
  if (p) p->children_.push_back(this);
  if (keep_world) set_position(world);
}

// Children are numbered in the order they were attached, so taking one out shifts those after it.
Object* Object::child(int i) const {
  if (i < 0 || i >= child_count()) return nullptr;
  return children_[static_cast<size_t>(i)];
}

// Looks at direct children, not deeper; among equal names the first attached wins.
Object* Object::find_child(const std::string& child_name) const {
  for (auto* c : children_)
    if (c->name == child_name) return c;
  return nullptr;
}

// One inactive ancestor switches off the whole branch. The flags below it are left alone, so each
// object returns to its own state when the ancestor does.
bool Object::active() const {
  for (const Object* o = this; o; o = o->parent_)
    if (!o->active_) return false;
  return true;
}

// Scales the local offset by the parent, turns it, then adds the parent's position. With a parent
// at (10, 0), scale 2, turned 90 degrees, local (1, 0) becomes (2, 0), then (0, 2), then (10, 2).
Vec3 Object::position() const {
  if (!parent_) return local_position;
  Vec3 pp = parent_->position();
  Vec3 ps = parent_->lossy_scale();
  float a = parent_->rotation_z_world() * 3.14159265f / 180.0f;
  float lx = local_position.x * ps.x, ly = local_position.y * ps.y;
  float c = std::cos(a), s = std::sin(a);
  return {pp.x + lx * c - ly * s, pp.y + lx * s + ly * c, pp.z + local_position.z * ps.z};
}

float Object::rotation_z_world() const {
  float r = 0;
  for (const Object* o = this; o; o = o->parent_) r += o->rotation.z;
  return r;
}

// Undoes position() in reverse order: subtract the parent's position, turn back, divide by the
// scale. World (10, 2) under a parent at (10, 0), scale 2, turned 90 degrees, gives local (1, 0)
// again.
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
  // On an axis where the parent's scale is 0, every local value lands on the same world
  // coordinate, so there is nothing to solve for; 0 avoids the division.
  local_position = {ps.x != 0 ? rx / ps.x : 0, ps.y != 0 ? ry / ps.y : 0,
                    ps.z != 0 ? (world.z - pp.z) / ps.z : 0};
}

// Multiplies axis by axis and leaves rotation out, so a turned child of an unevenly scaled parent
// is stretched along its own axes.
Vec3 Object::lossy_scale() const {
  Vec3 s = scale;
  for (const Object* o = parent_; o; o = o->parent_) s = {s.x * o->scale.x, s.y * o->scale.y, s.z * o->scale.z};
  return s;
}

void Object::keep_across_loads() {
  // Only a root survives on its own; a child goes with its root.
  persistent_ = true;
}

// A flag anywhere up the chain counts, so the children of a kept root pass do_load's test without
// one of their own. A flagged child of an unflagged parent still goes, because destroy takes the
// children along.
bool Object::persistent() const {
  for (const Object* o = this; o; o = o->parent_)
    if (o->persistent_) return true;
  return false;
}

// The first behaviour that knows the operation handles it and the rest are not asked.
bool Object::call(const std::string& op) {
  for (auto& b : behaviours_)
    if (b->call(op)) return true;
  return false;
}

// An upright box centred on the position; rotation is not counted. The absolute values keep the
// size positive for a mirrored sprite, and without a sprite the box is empty.
Rect Object::sprite_bounds() const {
  Vec3 p = position();
  Vec3 s = lossy_scale();
  Vec2 size = sprite ? sprite->size : Vec2{0, 0};
  float w = std::abs(size.x * s.x), h = std::abs(size.y * s.y);
  return {p.x - w / 2, p.y - h / 2, w, h};
}

// --------------------------------------------------------------- behaviour

bool Behaviour::call(const std::string& op) {
  auto it = ops_.find(op);
  if (it == ops_.end()) return false;
  auto fn = it->second;  // the call may redefine ops
  fn();
  return true;
}

// The name is looked up when the call falls due, so an operation unknown by then does nothing.
// Asking twice makes two separate calls. With no delay it runs in this same step if made before
// run_invokes, as from a start, tap or update, and otherwise in the next.
void Behaviour::invoke(const std::string& op, double delay_s) {
  Engine& e = engine();
  e.invokes_.push_back({object_->id(), this, op, e.time_ + delay_s, 0, e.invoke_seq_++});
}

// With every_s at 0 or below the call runs once, since run_invokes takes a positive interval as
// the sign of a repeat.
void Behaviour::invoke_repeating(const std::string& op, double first_s, double every_s) {
  Engine& e = engine();
  e.invokes_.push_back({object_->id(), this, op, e.time_ + first_s, every_s, e.invoke_seq_++});
}

// An empty name cancels all the calls of this behaviour. It works from inside a running call too,
// because run_invokes looks each entry up again before using it.
void Behaviour::cancel_invoke(const std::string& op) {
  auto& v = engine().invokes_;
  v.erase(std::remove_if(v.begin(), v.end(),
                         [&](const Engine::Invoke& i) { return i.b == this && (op.empty() || i.op == op); }),
          v.end());
}

// A one-time call is taken off the list before it runs, so it no longer sees itself here; a
// repeating one does.
bool Behaviour::is_invoking(const std::string& op) const {
  for (auto& i : object_->engine().invokes_)
    if (i.b == this && i.op == op) return true;
  return false;
}

// ------------------------------------------------------------------- input

int InputSnapshot::touch_count() const {
  // A touch that ended stays in the snapshot for one frame but is not counted as down.
  int n = 0;
  for (auto& t : touches)
    if (t.phase != Touch::Ended) ++n;
  return n;
}

// ------------------------------------------------------------------ engine

Engine::Engine(uint64_t seed) : random_(seed) {
  // Throwing here leaves the running engine's current_ untouched, because the destructor does not
  // run for an object whose constructor threw.
  if (current_) throw std::logic_error("only one engine at a time");
  current_ = this;
  store_ = std::make_unique<MemoryStore>();
  audio_ = std::make_unique<SilentAudio>();
  device_ = std::make_unique<Device>();
  http_ = std::make_unique<OfflineHttp>();
}

Engine::~Engine() {
  invokes_.clear();
  tweens_.clear();
  live_.clear();
  // Behaviours may read Ref handles while dying; by now every handle is empty.
  objects_.clear();
  // Cleared last, so the destructors run above can still reach Engine::current().
  current_ = nullptr;
}

// The engine owns the object; the pointer returned stays good until a reap after destroy. objects_
// is kept in creation order, on which find, main_camera and the drawing order rely.
Object* Engine::create(const std::string& name, Object* parent) {
  // Ids count across every engine of the process, so a handle from a
  // finished engine never names an object of a later one.
  static uint64_t next_id = 1;
  auto o = std::unique_ptr<Object>(new Object(this, next_id++));
  o->name = name;
  Object* raw = o.get();
  objects_.push_back(std::move(o));
  live_[raw->id()] = raw;
  if (parent) raw->set_parent(parent);
  return raw;
}

// Marks the object and everything below it and frees nothing, so pointers held by the running
// phase stay readable until reap. Null or an object already marked is ignored, which also keeps
// the doomed_ count right.
void Engine::destroy(Object* o) {
  if (!o || o->doomed_) return;
  o->doomed_ = true;
  ++doomed_;
  for (auto* c : o->children_) destroy(c);
}

// Ids start at 1, so 0 can stand for no object, as focus_input uses it.
bool Engine::alive(uint64_t id) const {
  auto it = live_.find(id);
  return it != live_.end() && !it->second->doomed_;
}

// Among equal names the oldest object wins; inactive ones are found too.
Object* Engine::find(const std::string& name) const {
  for (auto& o : objects_)
    if (!o->doomed_ && o->name == name) return o.get();
  return nullptr;
}

// A copy, so the caller can create or destroy objects while walking it.
std::vector<Object*> Engine::objects() const {
  std::vector<Object*> v;
  v.reserve(objects_.size());
  for (auto& o : objects_)
    if (!o->doomed_) v.push_back(o.get());
  return v;
}

// The change waits for the end of the step, so the running phases finish with the old objects. A
// later request in the same step replaces this one.
void Engine::load_scene(const std::string& name) { pending_scene_ = name; }

// The old scene's objects are freed before this returns, so code running inside one of them must
// use load_scene instead.
void Engine::load_scene_now(const std::string& name) { do_load(name); }

void Engine::do_load(const std::string& name) {
  // Looked up before anything is destroyed, so an unknown name leaves the current scene running.
  auto it = scene_table().find(name);
  if (it == scene_table().end()) {
    log("unknown scene: " + name);
    return;
  }
  for (auto& o : objects_)
    if (!o->persistent()) destroy(o.get());
  reap();
  // Set before the builder runs, so the builder already sees the new name. The behaviours it adds
  // get their start in the next step.
  scene_ = name;
  it->second(*this);
}

// The count is cleared first, so an object destroyed by a destructor further down is left for the
// next reap.
void Engine::reap() {
  if (doomed_ == 0) return;
  doomed_ = 0;
  // The per-frame lists hold raw pointers: drop the doomed before freeing them.
  auto gone = [](const std::pair<uint64_t, Behaviour*>& p) { return p.second->object_->doomed_; };
  unstarted_.erase(std::remove_if(unstarted_.begin(), unstarted_.end(), gone), unstarted_.end());
  updating_.erase(std::remove_if(updating_.begin(), updating_.end(), gone), updating_.end());
  // Out of live_ before the memory goes, because alive() reads the object that the table points
  // to.
  for (auto& o : objects_)
    if (o->doomed_) live_.erase(o->id());
  invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(), [&](const Invoke& i) { return !alive(i.obj); }),
                 invokes_.end());
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [&](const Tween& t) { return !alive(t.obj); }),
                tweens_.end());
  if (focused_ && !alive(focused_id_)) focused_ = nullptr;
  if (pressed_button_ && !alive(pressed_button_id_)) pressed_button_ = nullptr;
  // Detach survivors from doomed parents, then free the doomed.
  for (auto& o : objects_) {
    if (o->doomed_) continue;
    // destroy marks the children it finds, so a survivor under a doomed parent was attached
    // afterwards. It becomes a root, and its local position now counts as its world position.
    if (o->parent_ && o->parent_->doomed_) o->parent_ = nullptr;
    auto& c = o->children_;
    c.erase(std::remove_if(c.begin(), c.end(), [](Object* x) { return x->doomed_; }), c.end());
  }
  // The doomed leave objects_ before their destructors run, so a destructor that walks or extends
  // the list finds it whole. The partition is stable to keep creation order.
  std::vector<std::unique_ptr<Object>> dead;
  auto keep = std::stable_partition(objects_.begin(), objects_.end(), [](auto& o) { return !o->doomed_; });
  std::move(keep, objects_.end(), std::back_inserter(dead));
  objects_.erase(keep, objects_.end());
  dead.clear();
}

// The clock moves first, so all phases share one time. Starts come before taps and updates, so a
// behaviour made in the last step is set up before either reaches it, provided its object is
// active.
void Engine::step(double dt) {
  dt_ = dt;
  time_ += dt;
  ++frame_;
  run_captures();
  build_input();
  run_starts();
  dispatch_taps();
  run_updates();
  run_invokes();
  run_tweens();
  run_animations();
  for (size_t i = 0; i < pollers_.size(); ++i) pollers_[i]();
  http_->poll();
  reap();
  if (!pending_scene_.empty()) {
    std::string s;
    // The name is taken out before loading, so a load_scene made by the builder itself is kept for
    // the end of the next step.
    s.swap(pending_scene_);
    do_load(s);
  }
}

void Engine::run_frames(int n, double dt) {
  for (int i = 0; i < n; ++i) step(dt);
}

// Takes whole steps and may run past the end: 0.05 s in steps of 0.02 takes three, 0.06 s in all.
// dt must be above 0 or the loop does not end.
void Engine::run_for(double seconds, double dt) {
  double end = time_ + seconds - kEps;
  while (time_ < end) step(dt);
}

// ---------------------------------------------------------------- input

void Engine::feed(const InputEvent& e) { events_.push_back(e); }

// Needs two steps: a tappable sprite reacts to the press in the first, a button to the release in
// the second.
void Engine::tap_at(Vec2 px) {
  feed({InputEvent::Down, 0, px, {}, 0});
  pending_up_.push_back(px);
}

void Engine::build_input() {
  InputSnapshot in;
  for (auto& [id, t] : touches_) {
    // The delta then measures the movement of this frame alone.
    t.last = t.pos;
    t.began = t.ended = false;
  }
  // Touches that ended last frame are gone now.
  for (auto it = touches_.begin(); it != touches_.end();)
    it = it->second.down ? std::next(it) : touches_.erase(it);

  std::vector<InputEvent> evs;
  // Events are taken out before the delayed releases are queued; the other way round, press and
  // release would fall in the same frame.
  evs.swap(events_);
  // Releases requested by tap_at come one frame after their press.
  for (auto& p : pending_up_) events_.push_back({InputEvent::Up, 0, p, {}, 0});
  pending_up_.clear();

  float wheel = 0;
  for (auto& e : evs) {
    switch (e.type) {
      case InputEvent::Down: {
        auto& t = touches_[e.touch];
        t.pos = t.last = e.pos;
        t.down = true;
        t.began = true;
        // Each press is measured against the one before it, so presses at 1.0, 1.3 and 1.6 s close
        // together count 1, 2 and 3.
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
        auto it = touches_.find(e.touch);
        if (it != touches_.end() && it->second.down) it->second.pos = e.pos;
        if (e.touch == 0) in.pointer = e.pos;
        break;
      }
      case InputEvent::Up: {
        auto it = touches_.find(e.touch);
        if (it != touches_.end() && it->second.down) {
          it->second.pos = e.pos;
          it->second.down = false;
          it->second.ended = true;
        }
        if (e.touch == 0) in.pointer_up = true;
        break;
      }
      case InputEvent::Back: in.back = true; break;
      case InputEvent::Text:
        in.text += e.text;
        // The edits keep typing and deleting in the order they came, which the joined text cannot
        // show.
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
    // Began wins when press and release fall in one frame; such a touch is reported once and is
    // gone in the next frame.
    tc.phase = t.began ? Touch::Began : t.ended ? Touch::Ended : (tc.delta == Vec2{} ? Touch::Stationary : Touch::Moved);
    in.touches.push_back(tc);
  }
  auto p = touches_.find(0);
  if (p != touches_.end()) {
    in.pointer = p->second.pos;
    in.pointer_held = p->second.down;
  } else {
    in.pointer = input_.pointer;
  }
  // Real touches come first, so the wheel counts while no finger is down. A wheel of 1 gives r1 =
  // 212: two points that each moved 12 pixels outwards, their gap growing from 400 to 424. A
  // negative wheel brings them together.
  if (wheel != 0 && in.touch_count() == 0) {
    // The wheel becomes a pinch about the pointer, so it runs the touch code.
    float r0 = 200, r1 = r0 + wheel * 12;
    Vec2 c = in.pointer;
    in.touches.push_back({100, {c.x - r1, c.y}, {r0 - r1, 0}, 1, Touch::Moved});
    in.touches.push_back({101, {c.x + r1, c.y}, {r1 - r0, 0}, 1, Touch::Moved});
  }
  input_ = std::move(in);
}

// Sorts by the layer of the topmost UI ancestor, so a child's own layer has no effect. Equal
// layers keep creation order, and the last in the list is on top.
std::vector<Object*> Engine::ui_draw_order() const {
  std::vector<std::pair<int, Object*>> v;
  for (auto& up : objects_) {
    Object* o = up.get();
    if (o->doomed_ || !o->ui || !o->active()) continue;
    const Object* root = o;
    for (const Object* p = o->parent_; p; p = p->parent_)
      if (p->ui) root = p;
    v.push_back({root->ui->layer, o});
  }
  std::stable_sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<Object*> out;
  out.reserve(v.size());
  for (auto& [l, o] : v) out.push_back(o);
  return out;
}

std::vector<Object*> Engine::world_draw_order() const {
  // A sprite's children with sprites draw together with it (a piece and its
  // marks), at the root's order; inside the group by their own order.
  struct Key {
    int root_order;
    uint64_t root_id;
    int own_order;
    Object* o;
  };
  // Ids grow with creation, so a root's id orders groups as they were made.
  std::vector<Key> v;
  for (size_t i = 0; i < objects_.size(); ++i) {
    Object* o = objects_[i].get();
    if (o->doomed_ || o->ui || !o->active()) continue;
    bool sprite_on = o->sprite && o->sprite->visible;
    bool label_on = o->label && o->label->visible;
    if (!sprite_on && !label_on) continue;
    // A sprite's order is used even when the sprite is hidden and just the label shows.
    int own = o->sprite ? o->sprite->order : o->label->order;
    const Object* root = o;
    for (const Object* p = o->parent_; p; p = p->parent_)
      if (p->sprite) root = p;
    // A mark of order 1 on a piece of order 5 sorts as 5 against other groups, so it lies above a
    // sprite of order 4 though behind its own piece.
    int ro = root == o ? own : root->sprite->order;
    v.push_back({ro, root->id(), own, o});
  }
  std::stable_sort(v.begin(), v.end(), [](const Key& a, const Key& b) {
    if (a.root_order != b.root_order) return a.root_order < b.root_order;
    if (a.root_id != b.root_id) return a.root_id < b.root_id;
    return a.own_order < b.own_order;
  });
  std::vector<Object*> out;
  out.reserve(v.size());
  for (auto& k : v) out.push_back(k.o);
  return out;
}

// Walks by index, since a handler may add objects or behaviours; those added are told as well.
// Behaviours that have not started yet are also called.
void Engine::app_pause(bool paused) {
  for (size_t i = 0; i < objects_.size(); ++i) {
    Object* o = objects_[i].get();
    if (o->doomed_ || !o->active()) continue;
    for (size_t j = 0; j < o->behaviours_.size(); ++j) o->behaviours_[j]->on_app_pause(paused);
  }
}

// Searches from the top of the drawing order down. Without buttons_only an image that blocks taps
// can be the answer, which shields what lies behind it; a disabled button catches the tap as well.
Object* Engine::ui_hit(Vec2 canvas, bool buttons_only) const {
  auto order = ui_draw_order();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Object* o = *it;
    if (!o->ui->visible) continue;
    const UiElement& u = *o->ui;
    bool catches = u.kind == UiKind::Button || u.kind == UiKind::Input ||
                   (!buttons_only && u.kind == UiKind::Image && u.blocks_taps);
    if (!catches) continue;
    Rect r = ui_rect(o);
    if (r.w <= 1 || r.h <= 1) continue;  // closed panels rest at scale 0
    if (r.contains(canvas)) return o;
  }
  return nullptr;
}

// The highest sprite order wins, and among equals the newest. An invisible sprite can be hit while
// it is tappable.
Object* Engine::world_hit(Vec3 w) const {
  Object* best = nullptr;
  int best_order = INT32_MIN;
  for (auto& up : objects_) {
    Object* o = up.get();
    if (o->doomed_ || !o->sprite || !o->sprite->tappable || !o->active()) continue;
    if (!o->sprite_bounds().contains({w.x, w.y})) continue;
    if (!best || o->sprite->order >= best_order) best = o, best_order = o->sprite->order;
  }
  return best;
}

// UI acts on release, the world on press. A press on a blocking image is a hit that is neither
// button nor input, so it does nothing and does not reach the world.
void Engine::dispatch_taps() {
  const InputSnapshot& in = input_;
  if (in.pointer_down) {
    Vec2 c = screen_to_canvas(in.pointer);
    Object* hit = ui_hit(c, false);
    if (hit && (hit->ui->kind == UiKind::Button || hit->ui->kind == UiKind::Input)) {
      pressed_button_ = hit;
      pressed_button_id_ = hit->id();
    } else if (!hit) {
      Object* w = world_hit(screen_to_world(in.pointer));
      if (w)
        for (auto& b : w->behaviours_) b->on_tap();
    }
    // A press anywhere but on the focused field takes the focus away.
    if (focused_ && hit != focused_) focus_input(nullptr);
  }
  // The press is forgotten whatever happens next; the click counts if the button still exists,
  // shows, and has the pointer over it.
  if (in.pointer_up && pressed_button_) {
    Object* b = alive(pressed_button_id_) ? pressed_button_ : nullptr;
    pressed_button_ = nullptr;
    if (b && b->active() && b->ui->visible && ui_rect(b).contains(screen_to_canvas(in.pointer))) {
      if (b->ui->kind == UiKind::Button && b->ui->enabled && b->ui->on_click) {
        // Copied because the handler may replace on_click, which would destroy the function while
        // it runs.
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
  // After the edits, so text typed in the same frame as Enter still reaches the field.
  if (focused_ && in.enter) focus_input(nullptr);
}

// Carried out at the start of the next step, before that step changes any object.
void Engine::request_capture(const std::string& path, CaptureDone done) {
  captures_.push_back({path, std::move(done)});
}

void Engine::run_captures() {
  if (captures_.empty()) return;
  std::vector<Capture> now;
  // Swapped out, so a capture requested from a done callback waits for the next step.
  now.swap(captures_);
  for (Capture& c : now) {
    // Reported when no capturer is set, or when one fails without giving its own text.
    std::string err = "no screen to capture";
    bool ok = capturer_ && capturer_(c.path, &err);
    if (ok) err.clear();
    if (c.done) c.done(ok, err);
  }
}

// Null clears the focus. The old field is touched just while it is alive, since it may have been
// destroyed with the focus on it.
void Engine::focus_input(Object* o) {
  if (focused_ && alive(focused_id_)) focused_->ui->focused = false;
  focused_ = o;
  focused_id_ = o ? o->id() : 0;
  if (o) {
    o->ui->focused = true;
    text_field::on_focus(*o->ui);
  }
}

// Enters both lists at once; run_updates passes it over until run_starts has set started_.
void Engine::behaviour_added(Behaviour* b) {
  unstarted_.push_back({b->object_->id(), b});
  updating_.push_back({b->object_->id(), b});
}

void Engine::run_starts() {
  if (unstarted_.empty()) return;
  std::vector<std::pair<uint64_t, Behaviour*>> waiting;
  waiting.swap(unstarted_);
  std::vector<std::pair<uint64_t, Behaviour*>> later;
  for (auto& [id, b] : waiting) {
    if (b->object_->doomed_) continue;
    if (!b->object_->active()) {
      later.push_back({id, b});  // starts when its object becomes active
      continue;
    }
    b->started_ = true;
    b->start();
  }
  // Behaviours added by those starts wait in unstarted_ already.
  later.insert(later.end(), unstarted_.begin(), unstarted_.end());
  unstarted_.swap(later);
}

void Engine::run_updates() {
  bool prune = false;
  // Walks by index because an update may add behaviours. Entries to drop are removed after the
  // loop, so none is skipped by a shift.
  for (size_t i = 0; i < updating_.size(); ++i) {
    Behaviour* b = updating_[i].second;
    if (b->object_->doomed_ || b->skip_update_) {
      prune = true;
      continue;
    }
    if (b->started_ && b->object_->active()) b->update();
  }
  if (prune)
    updating_.erase(std::remove_if(updating_.begin(), updating_.end(),
                                   [](const auto& p) { return p.second->object_->doomed_ || p.second->skip_update_; }),
                    updating_.end());
}

void Engine::run_invokes() {
  // Calls scheduled while these run wait for a later frame.
  std::vector<Invoke> due;
  for (auto& i : invokes_)
    if (i.due <= time_ + kEps) due.push_back(i);
  // Calls run in the order they fell due, and those due at the same time in the order they were
  // made.
  std::sort(due.begin(), due.end(), [](const Invoke& a, const Invoke& b) {
    return a.due != b.due ? a.due < b.due : a.seq < b.seq;
  });
  for (auto& d : due) {
    // Searched by number, as an earlier call may have cancelled this one or moved the entries.
    auto it = std::find_if(invokes_.begin(), invokes_.end(), [&](const Invoke& i) { return i.seq == d.seq; });
    if (it == invokes_.end()) continue;  // cancelled by an earlier call
    if (!alive(d.obj)) {
      invokes_.erase(it);
      continue;
    }
    // The list is settled before the call, so the call can cancel or renew itself. The next time
    // counts from the due time, not from now: every 0.5 s, a call run at 0.51 is next due at 1.0.
    // A repeat that fell behind catches up one call per frame.
    if (d.every > 0)
      it->due += d.every;
    else
      invokes_.erase(it);
    // On an inactive object a one-time call is lost and a repeating one misses its turn.
    if (d.b->object_->active()) d.b->call(d.op);
  }
}

int Engine::tween(Object* o, TweenProp prop, Vec3 to, double duration, Ease e, std::function<void()> done) {
  Tween t{};
  t.prop = prop;
  // The start value is read now, not when the tween first moves.
  t.from = prop == TweenProp::Position ? o->position() : prop == TweenProp::LocalPosition ? o->local_position : o->scale;
  t.to = to;
  return add_tween(o, std::move(t), duration, e, std::move(done));
}

int Engine::tween_color(Object* o, Color to, double duration, Ease e, std::function<void()> done) {
  Tween t{};
  t.prop = TweenProp::Color;
  // A sprite's tint comes first as the start colour, though run_tweens writes the sprite and the
  // UI element alike.
  t.cfrom = o->sprite ? o->sprite->tint : o->ui ? o->ui->color : Color{};
  t.cto = to;
  return add_tween(o, std::move(t), duration, e, std::move(done));
}

// Earlier tweens of the object go on; when two drive the same property, the later one writes last
// in each frame and wins.
int Engine::add_tween(Object* o, Tween t, double duration, Ease e, std::function<void()> done) {
  t.id = next_tween_++;
  t.obj = o->id();
  t.duration = duration;
  t.elapsed = 0;
  t.ease = e;
  t.done = std::move(done);
  t.created_frame = frame_;
  tweens_.push_back(std::move(t));
  return tweens_.back().id;
}

// The object stays where it is and the done callbacks are not called.
void Engine::cancel_tweens(Object* o) {
  uint64_t id = o->id();
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [&](const Tween& t) { return t.obj == id; }),
                tweens_.end());
}

int Engine::tween_count(const Object* o) const {
  int n = 0;
  for (auto& t : tweens_)
    if (t.obj == o->id()) ++n;
  return n;
}

void Engine::run_tweens() {
  // A tween starts moving in the frame after it was made, so a 0.35 s tween
  // takes 21 frames at 60 Hz whichever phase created it.
  std::vector<int> ids;
  for (auto& t : tweens_)
    if (t.created_frame < frame_) ids.push_back(t.id);
  // Goes by id and searches each time, because a done callback may add or cancel tweens and so
  // move the entries.
  for (int id : ids) {
    auto it = std::find_if(tweens_.begin(), tweens_.end(), [&](const Tween& t) { return t.id == id; });
    if (it == tweens_.end()) continue;
    if (!alive(it->obj)) {
      tweens_.erase(it);
      continue;
    }
    Object* o = live_[it->obj];
    it->elapsed += dt_;
    // A finished tween uses exactly 1, so a long last frame cannot overshoot. A duration of 0
    // finishes at once and does not reach the division.
    bool finished = it->elapsed + kEps >= it->duration;
    float k = finished ? 1.0f : ease(it->ease, static_cast<float>(it->elapsed / it->duration));
    if (it->prop == TweenProp::Color) {
      Color c{it->cfrom.r + (it->cto.r - it->cfrom.r) * k, it->cfrom.g + (it->cto.g - it->cfrom.g) * k,
              it->cfrom.b + (it->cto.b - it->cfrom.b) * k, it->cfrom.a + (it->cto.a - it->cfrom.a) * k};
      if (o->sprite) o->sprite->tint = c;
      if (o->ui) o->ui->color = c;
    } else {
      Vec3 v = it->from + (it->to - it->from) * k;
      if (it->prop == TweenProp::Position)
        o->set_position(v);
      else if (it->prop == TweenProp::LocalPosition)
        o->local_position = v;
      else
        o->scale = v;
    }
    if (finished) {
      // Taken out and erased before it runs, so the callback can start a new tween and tween_count
      // no longer includes this one.
      auto done = std::move(it->done);
      tweens_.erase(it);
      if (done && alive(o->id())) done();
    }
  }
}

void Engine::play_animation(Object* o) {
  if (!o->anim) return;
  // Playing an animation that already runs restarts it without listing it twice, which would
  // advance it twice a frame.
  if (std::find(animating_.begin(), animating_.end(), o->id()) == animating_.end()) animating_.push_back(o->id());
  o->anim->enabled = true;
  o->anim->elapsed = 0;
  o->anim->current = 0;
  o->anim->started_frame = frame_;
}

void Engine::run_animations() {
  // Only animations started with play_animation run; finished ones drop out.
  animating_.erase(std::remove_if(animating_.begin(), animating_.end(),
                                  [&](uint64_t id) {
                                    auto it = live_.find(id);
                                    return it == live_.end() || it->second->doomed_ || !it->second->anim ||
                                           !it->second->anim->enabled;
                                  }),
                   animating_.end());
  // A copy, since an on_end operation may start other animations.
  std::vector<uint64_t> ids = animating_;
  for (uint64_t id : ids) {
    auto found = live_.find(id);
    if (found == live_.end()) continue;
    Object* o = found->second;
    // On an inactive object the animation pauses and goes on from the same point later.
    if (o->doomed_ || !o->anim || !o->anim->enabled || !o->active()) continue;
    FrameAnimation& a = *o->anim;
    // In the frame it was started the first image is shown and no time is counted, so that image
    // gets its full share.
    if (a.frames.empty() || a.started_frame >= frame_) {
      if (!a.frames.empty()) {
        if (o->sprite) o->sprite->image = a.frames[0];
        if (o->ui) o->ui->image = a.frames[0];
      }
      continue;
    }
    a.elapsed += dt_;
    // Six frames of 0.1 s last 0.6 s; at 0.25 s the image is number 2, counting from 0.
    double total = a.frame_time * static_cast<double>(a.frames.size());
    bool ended = a.elapsed + 1e-6 >= total;  // frame_time is a float
    int f = ended ? static_cast<int>(a.frames.size()) - 1
                  : std::min(static_cast<int>(a.frames.size()) - 1, static_cast<int>(a.elapsed / a.frame_time));
    a.current = f;
    if (o->sprite) o->sprite->image = a.frames[static_cast<size_t>(f)];
    if (o->ui) o->ui->image = a.frames[static_cast<size_t>(f)];
    if (ended) {
      // The animation repeats until enabled is cleared. The reset comes before on_end, so an
      // operation that stops or restarts it has the last word.
      a.elapsed = 0;
      a.started_frame = frame_;
      if (!a.on_end.empty()) o->call(a.on_end);
    }
  }
}

// ------------------------------------------------------------- geometry

Rect Engine::canvas_viewport() const {
  // The largest area of the canvas's shape that fits, centred. A window of canvas height but twice
  // its width gives s = 1 and a bar of half a canvas width on each side.
  float s = std::min(win_w_ / kCanvasW, win_h_ / kCanvasH);
  float w = kCanvasW * s, h = kCanvasH * s;
  return {(win_w_ - w) / 2, (win_h_ - h) / 2, w, h};
}

// The oldest active camera wins; null if there is none, and the conversions below then use a
// default view.
Object* Engine::main_camera() const {
  for (auto& o : objects_)
    if (!o->doomed_ && o->camera && o->active()) return o.get();
  return nullptr;
}

Vec3 Engine::screen_to_world(Vec2 px) const {
  Object* cam = main_camera();
  Rect v = canvas_viewport();
  float size = cam ? cam->camera->ortho_size : 7.06f;
  Vec3 cp = cam ? cam->position() : Vec3{0, 0, -10};
  // ortho_size is half the visible height: 1000 pixels at size 5 make 100 per unit, so a point 200
  // pixels above the centre is 2 units up. Pixels count downwards and the world upwards, hence the
  // minus for y.
  float unit = v.h / (2 * size);  // pixels per world unit
  float wx = cp.x + (px.x - (v.x + v.w / 2)) / unit;
  float wy = cp.y - (px.y - (v.y + v.h / 2)) / unit;
  return {wx, wy, cp.z + 10};
}

// The inverse of screen_to_world; the default size and camera position must match there and here.
Vec2 Engine::world_to_screen(Vec3 w) const {
  Object* cam = main_camera();
  Rect v = canvas_viewport();
  float size = cam ? cam->camera->ortho_size : 7.06f;
  Vec3 cp = cam ? cam->position() : Vec3{0, 0, -10};
  float unit = v.h / (2 * size);
  return {v.x + v.w / 2 + (w.x - cp.x) * unit, v.y + v.h / 2 - (w.y - cp.y) * unit};
}

// Canvas y counts up from the bottom edge. Points in the bars beside the viewport give values
// outside the canvas and are not clamped.
Vec2 Engine::screen_to_canvas(Vec2 px) const {
  Rect v = canvas_viewport();
  return {(px.x - v.x) / v.w * kCanvasW, kCanvasH - (px.y - v.y) / v.h * kCanvasH};
}

Vec2 Engine::canvas_to_screen(Vec2 c) const {
  Rect v = canvas_viewport();
  return {v.x + c.x / kCanvasW * v.w, v.y + (kCanvasH - c.y) / kCanvasH * v.h};
}

namespace {
// A UI element's layout: its rect in its parent's unscaled layout units, and
// the affine (scale, then translate) that maps those units to the canvas.
struct UiLayout {
  Rect local;
  float sx = 1, sy = 1, tx = 0, ty = 0;
};

// Works down from the whole canvas through each UI ancestor; objects without a UI element in
// between are passed over, so their position and scale have no effect.
UiLayout layout_of(const Object* o) {
  const Object* p = o->parent();
  while (p && !p->ui) p = p->parent();
  UiLayout parent{{0, 0, kCanvasW, kCanvasH}, 1, 1, 0, 0};
  if (p) parent = layout_of(p);
  const UiElement& u = *o->ui;
  const Rect& pr = parent.local;
  // Equal anchors leave the size as it is. Spread anchors stretch with the parent: from 0 to 1 in
  // a width of 400, a size of -20 gives 380.
  float w = (u.anchor_max.x - u.anchor_min.x) * pr.w + u.size.x;
  float h = (u.anchor_max.y - u.anchor_min.y) * pr.h + u.size.y;
  float refx = pr.x + (u.anchor_min.x + (u.anchor_max.x - u.anchor_min.x) * u.pivot.x) * pr.w;
  float refy = pr.y + (u.anchor_min.y + (u.anchor_max.y - u.anchor_min.y) * u.pivot.y) * pr.h;
  // The local position moves an element like its offset, so panels slide
  // with position tweens.
  float pvx = refx + u.offset.x + o->local_position.x, pvy = refy + u.offset.y + o->local_position.y;
  UiLayout l;
  l.local = {pvx - u.pivot.x * w, pvy - u.pivot.y * h, w, h};
  // Own scale about the pivot, then the parent's mapping.
  float osx = o->scale.x, osy = o->scale.y;
  l.sx = parent.sx * osx;
  l.sy = parent.sy * osy;
  // Keeps the pivot in place while scaling. Directly on the canvas, pivot 100 and scale 0.5 give
  // tx = 50, so 100 maps to 100 and 120 to 110.
  l.tx = parent.sx * (pvx - osx * pvx) + parent.tx;
  l.ty = parent.sy * (pvy - osy * pvy) + parent.ty;
  return l;
}
}  // namespace

Rect Engine::ui_rect(const Object* o) const {
  UiLayout l = layout_of(o);
  float x0 = l.local.x * l.sx + l.tx, y0 = l.local.y * l.sy + l.ty;
  float x1 = (l.local.x + l.local.w) * l.sx + l.tx, y1 = (l.local.y + l.local.h) * l.sy + l.ty;
  // A negative scale swaps the corners; taking the smaller one and the absolute size keeps the
  // rect usable for hit tests.
  return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
}

void Engine::log(const std::string& line) {
  log_.push_back(line);
  if (log_.size() > 500) log_.pop_front();
  // Counted apart from the last 500 lines kept, so log_count still includes lines that have
  // dropped out.
  log_counts_[line]++;
  if (echo_log) std::fprintf(stderr, "%s\n", line.c_str());
}

int Engine::log_count(const std::string& line) const {
  auto it = log_counts_.find(line);
  return it == log_counts_.end() ? 0 : it->second;
}

}  // namespace eng
