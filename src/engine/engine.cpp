#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace eng {

// ------------------------------------------------------------ scene table

namespace {
std::map<std::string, SceneBuilder>& scene_table() {
  static std::map<std::string, SceneBuilder> t;
  return t;
}
constexpr double kEps = 1e-9;
}  // namespace

void register_scene(const std::string& name, SceneBuilder builder) {
  scene_table()[name] = std::move(builder);
}
bool scene_exists(const std::string& name) { return scene_table().count(name) != 0; }
std::vector<std::string> scene_names() {
  std::vector<std::string> n;
  for (auto& [k, v] : scene_table()) n.push_back(k);
  return n;
}

thread_local Engine* Engine::current_ = nullptr;
Engine* Engine::current() { return current_; }

// ------------------------------------------------------------------ engine

Engine::Engine(uint64_t seed) : random_(seed) {
  if (current_) throw std::logic_error("only one engine at a time");
  current_ = this;
  store_ = std::make_unique<MemoryStore>();
  audio_ = std::make_unique<SilentAudio>();
  device_ = std::make_unique<Device>();
  http_ = std::make_unique<OfflineHttp>();
}

Engine::~Engine() {
  scheduler_.clear();
  actions_.clear();
  ids_.clear();
  // Behaviours may read Ref handles while dying; by now every handle is empty.
  detail::frees.fetch_add(1, std::memory_order_relaxed);
  objects_.clear();
  current_ = nullptr;
}

Object* Engine::create(const std::string& name, Object* parent) {
  // Ids count across every engine of the process, so a handle from a
  // finished engine never names an object of a later one.
  static uint64_t next_id = 1;
  auto o = std::unique_ptr<Object>(new Object(this, next_id++));
  o->name = name;
  Object* raw = o.get();
  objects_.push_back(std::move(o));
  ids_.push_back(raw->id());
  if (parent) raw->set_parent(parent);
  return raw;
}

void Engine::destroy(Object* o) {
  if (!o || o->doomed_) return;
  o->doomed_ = true;
  ++doomed_;
  for (auto* c : o->children_) destroy(c);
}

bool Engine::alive(uint64_t id) const {
  // Objects are kept in creation order, so their ids are sorted.
  auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
  return it != ids_.end() && *it == id && !objects_[static_cast<size_t>(it - ids_.begin())]->doomed_;
}

Object* Engine::find(const std::string& name) const {
  for (auto& o : objects_)
    if (!o->doomed_ && o->name == name) return o.get();
  return nullptr;
}

std::vector<Object*> Engine::objects() const {
  std::vector<Object*> v;
  v.reserve(objects_.size());
  for (auto& o : objects_)
    if (!o->doomed_) v.push_back(o.get());
  return v;
}

void Engine::load_scene(const std::string& name) { pending_scene_ = name; }

void Engine::load_scene_now(const std::string& name) { do_load(name); }

void Engine::do_load(const std::string& name) {
  auto it = scene_table().find(name);
  if (it == scene_table().end()) {
    log("unknown scene: " + name);
    return;
  }
  for (auto& o : objects_)
    if (!o->persistent()) destroy(o.get());
  reap();
  scene_ = name;
  it->second(*this);
}

void Engine::reap() {
  if (doomed_ == 0) return;
  doomed_ = 0;
  detail::parts_changed();  // the kept lists may name objects freed below
  // The per-frame lists hold raw pointers: drop the doomed before freeing them.
  auto gone = [](const std::pair<uint64_t, Behaviour*>& p) { return p.second->object_->doomed_; };
  unstarted_.erase(std::remove_if(unstarted_.begin(), unstarted_.end(), gone), unstarted_.end());
  updating_.erase(std::remove_if(updating_.begin(), updating_.end(), gone), updating_.end());
  eager_.erase(std::remove_if(eager_.begin(), eager_.end(), [](const Behaviour* b) { return b->object_->doomed_; }),
               eager_.end());
  scheduler_.drop_dead(*this);
  actions_.drop_dead(*this);
  if (focused_ && !alive(focused_id_)) focused_ = nullptr;
  if (pressed_button_ && !alive(pressed_button_id_)) pressed_button_ = nullptr;
  // Detach survivors from doomed parents, then free the doomed.
  for (auto& o : objects_) {
    if (o->doomed_) continue;
    if (o->parent_ && o->parent_->doomed_) o->parent_ = nullptr, ++start_epoch_;
    auto& c = o->children_;
    c.erase(std::remove_if(c.begin(), c.end(), [](Object* x) { return x->doomed_; }), c.end());
  }
  std::vector<std::unique_ptr<Object>> dead;
  auto keep = std::stable_partition(objects_.begin(), objects_.end(), [](auto& o) { return !o->doomed_; });
  std::move(keep, objects_.end(), std::back_inserter(dead));
  objects_.erase(keep, objects_.end());
  ids_.clear();
  for (auto& o : objects_) ids_.push_back(o->id());
  detail::frees.fetch_add(1, std::memory_order_relaxed);
  dead.clear();
}

void Engine::step(double dt) { run_frame(dt, false); }

void Engine::move_clock(double dt, int64_t frames) {
  clock_.step(dt, frames);
  time_ = clock_.now();
  frame_ += frames;
  dt_ = dt;
}

void Engine::run_frame(double dt, bool lean) {
  run_frame_input(dt, lean);
  run_frame_rest();
}

void Engine::run_frame_input(double dt, bool lean) {
  move_clock(dt, 1);
  run_captures();
  build_input();
  run_starts();
  dispatch_taps();
  run_updates(lean);
}

void Engine::run_frame_rest() {
  scheduler_.run_due(*this, time_);
  actions_.run_tweens(*this, frame_, dt_);
  actions_.run_animations(*this, frame_, dt_);
  for (size_t i = 0; i < pollers_.size(); ++i) pollers_[i]();
  http_->poll();
  reap();
  if (!pending_scene_.empty()) {
    std::string s;
    s.swap(pending_scene_);
    do_load(s);
  }
}

void Engine::run_frames(int n, double dt) {
  for (int i = 0; i < n; ++i) step(dt);
}

void Engine::run_for(double seconds, double dt) {
  double end = time_ + seconds - kEps;
  while (time_ < end) step(dt);
}

bool Engine::can_jump() const { return input_idle() && jump_ready(); }

bool Engine::jump_ready() const {
  if (!captures_.empty() || !pending_scene_.empty() || !pollers_.empty() || http_->pending() != 0 || doomed_ != 0)
    return false;
  if (starts_seen_ != start_epoch_)
    for (auto& [id, b] : unstarted_)
      if (!b->object_->doomed_ && b->object_->active()) return false;
  for (const Behaviour* b : eager_)
    if (b->stepping_ == Behaviour::Stepping::EveryFrame && !b->skip_update_ && b->started_ && !b->object_->doomed_ &&
        b->object_->active())
      return false;
  return true;
}

int Engine::quiet_run(int64_t first, double dt, int max) {
  // The clock reads as it would frame by frame, so a delayed call or a
  // tween ends on the frame it would have ended on.
  const int quiet = actions_.quiet_frames(first, dt, max);
  const double due = scheduler_.next_due();
  if (due == std::numeric_limits<double>::infinity()) return quiet;
  // The frames before the one whose clock reaches the next call.
  clock_.rebase(dt);
  return static_cast<int>(std::min<int64_t>(quiet, frames_to_due(due) - (first - frame_)));
}

int Engine::advance(int max_frames, double dt) {
  if (max_frames <= 0) return 0;
  // After a release the next frame only clears the input: clear it now, so
  // that frame is as quiet as any other.
  if (max_frames > 1 && input_settling()) build_input();
  if (max_frames > 1 && !input_idle()) return advance_through_input(max_frames, dt);
  int skipped = 0;
  if (max_frames > 1 && can_jump()) {
    skipped = quiet_run(frame_ + 1, dt, max_frames - 1);
    if (skipped > 0) jump_over(frame_ + 1, skipped, dt);
  }
  run_frame(dt, true);
  return skipped + 1;
}

void Engine::jump_over(int64_t first, int n, double dt) {
  const int64_t ahead = first + n - 1 - frame_;  // the clock's frames to the last one jumped
  actions_.skip_frames(first, dt, n);
  move_clock(dt, ahead);
  actions_.apply();
  lean_frames_ += static_cast<uint64_t>(ahead);
}

int Engine::advance_through_input(int max_frames, double dt) {
  // The frame takes its input as it would; when that was the last of it
  // (a release) and nothing else is due in the frame, the rest of it only
  // steps what moves, so it joins the quiet frames after it.
  run_frame_input(dt, true);
  const bool last_input = input_idle() || input_settling();
  const bool due_now = scheduler_.next_due() <= time_ + Scheduler::kEps;
  const int quiet = last_input && !due_now && jump_ready() ? quiet_run(frame_, dt, max_frames - 1) : 0;
  if (quiet < 1) {
    run_frame_rest();
    return 1;
  }
  if (input_settling()) build_input();
  jump_over(frame_, quiet, dt);
  run_frame(dt, true);
  return quiet + 1;
}

int64_t Engine::frames_to_due(double due) {
  DueFrame& m = due_frame_;
  if (!(clock_.dt > 0)) return clock_.frames_to(due, Scheduler::kEps);
  if (m.due != due || m.base != clock_.base || m.dt != clock_.dt) {
    m = {due, clock_.base, clock_.dt, clock_.frames + clock_.frames_to(due, Scheduler::kEps)};
    return m.frame - clock_.frames;
  }
  // Reached first at m.frame, or at once when that has passed.
  return std::max<int64_t>(1, m.frame - clock_.frames);
}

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
    int own = o->sprite ? o->sprite->order : o->label->order;
    const Object* root = o;
    for (const Object* p = o->parent_; p; p = p->parent_)
      if (p->sprite) root = p;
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

void Engine::app_pause(bool paused) {
  for (size_t i = 0; i < objects_.size(); ++i) {
    Object* o = objects_[i].get();
    if (o->doomed_ || !o->active()) continue;
    for (size_t j = 0; j < o->behaviours_.size(); ++j) o->behaviours_[j]->on_app_pause(paused);
  }
}

void Engine::request_capture(const std::string& path, CaptureDone done) {
  captures_.push_back({path, std::move(done)});
}

void Engine::run_captures() {
  if (captures_.empty()) return;
  std::vector<Capture> now;
  now.swap(captures_);
  for (Capture& c : now) {
    std::string err = "no screen to capture";
    bool ok = capturer_ && capturer_(c.path, &err);
    if (ok) err.clear();
    if (c.done) c.done(ok, err);
  }
}

void Engine::behaviour_added(Behaviour* b) {
  b->lean_seen_ = lean_frames_;
  b->stepping_ = b->stepping();
  if (b->stepping_ != Behaviour::Stepping::Animates) eager_.push_back(b);
  unstarted_.push_back({b->object_->id(), b});
  ++start_epoch_;
  updating_.push_back({b->object_->id(), b});
}

void Engine::run_starts() {
  if (unstarted_.empty() || starts_seen_ == start_epoch_) return;
  starts_seen_ = start_epoch_;
  // Behaviours added by these starts join unstarted_ meanwhile and start
  // next frame, after those still waiting for their object to be active.
  starting_.swap(unstarted_);
  unstarted_.clear();
  size_t waiting = 0;
  for (size_t i = 0; i < starting_.size(); ++i) {
    auto [id, b] = starting_[i];
    if (b->object_->doomed_) continue;
    if (!b->object_->active()) {
      starting_[waiting++] = {id, b};  // starts when its object becomes active
      continue;
    }
    b->started_ = true;
    b->start();
  }
  starting_.resize(waiting);
  starting_.insert(starting_.end(), unstarted_.begin(), unstarted_.end());
  unstarted_.swap(starting_);
  starting_.clear();
}

void Engine::run_updates(bool lean) {
  auto dropped = [](const Behaviour* b) { return b->object_->doomed_ || b->skip_update_; };
  bool prune = false;
  if (lean) {
    // Only the behaviours that do more than animate; those acting on input
    // have nothing to do in a frame without it.
    ++lean_frames_;
    const bool quiet = input_idle();
    for (size_t i = 0; i < eager_.size(); ++i) {
      Behaviour* b = eager_[i];
      // Passed over before its object is read; a doomed one is dropped by
      // a later frame or by the reaping.
      if (quiet && b->stepping_ == Behaviour::Stepping::OnInput && !b->skip_update_) continue;
      if (dropped(b)) {
        prune = true;
        continue;
      }
      if (b->started_ && b->object_->active()) b->update();
    }
  } else {
    for (size_t i = 0; i < updating_.size(); ++i) {
      Behaviour* b = updating_[i].second;
      if (dropped(b)) {
        prune = true;
        continue;
      }
      if (!b->started_ || !b->object_->active()) continue;
      if (b->stepping_ == Behaviour::Stepping::Animates && b->lean_seen_ != lean_frames_) {
        b->frames_skipped(static_cast<int>(std::min<uint64_t>(lean_frames_ - b->lean_seen_, INT32_MAX)));
        b->lean_seen_ = lean_frames_;
      }
      b->update();
    }
  }
  if (!prune) return;
  updating_.erase(std::remove_if(updating_.begin(), updating_.end(), [&](const auto& p) { return dropped(p.second); }),
                  updating_.end());
  eager_.erase(std::remove_if(eager_.begin(), eager_.end(), dropped), eager_.end());
}

int Engine::tween(Object* o, TweenProp prop, Vec3 to, double duration, Ease e, std::function<void()> done) {
  const Vec3 from =
      prop == TweenProp::Position ? o->position() : prop == TweenProp::LocalPosition ? o->local_position : o->scale;
  ActionManager::Tween& t = start_tween(o, duration, e, std::move(done));
  t.prop = prop;
  t.from = from;
  t.to = to;
  return t.id;
}

int Engine::tween_color(Object* o, Color to, double duration, Ease e, std::function<void()> done) {
  const Color from = o->sprite ? o->sprite->tint : o->ui ? o->ui->color : Color{};
  ActionManager::Tween& t = start_tween(o, duration, e, std::move(done));
  t.prop = TweenProp::Color;
  t.cfrom = from;
  t.cto = to;
  return t.id;
}

ActionManager::Tween& Engine::start_tween(Object* o, double duration, Ease e, std::function<void()> done) {
  return actions_.new_tween(o, o->id(), duration, e, std::move(done), frame_);
}

void Engine::cancel_tweens(Object* o) { actions_.cancel_tweens(o->id()); }

int Engine::tween_count(const Object* o) const { return actions_.tween_count(o->id()); }

void Engine::play_animation(Object* o) { actions_.play_animation(o, frame_); }

void Engine::log(const std::string& line) {
  // Once a line for every step of every move: a line like the last one
  // counts without a look-up, and the kept lines point at the counted texts.
  if (!last_logged_ || line != last_logged_->first) last_logged_ = &*log_counts_.try_emplace(line, 0).first;
  ++last_logged_->second;
  if (log_.size() < kLogKept)
    log_.push_back(&last_logged_->first);
  else
    log_[log_next_ % kLogKept] = &last_logged_->first;
  ++log_next_;
  if (echo_log) std::fprintf(stderr, "%s\n", line.c_str());
}

std::vector<std::string> Engine::log_lines() const {
  std::vector<std::string> v;
  v.reserve(log_.size());
  const size_t n = log_.size(), start = n < kLogKept ? 0 : log_next_ % n;
  for (size_t i = 0; i < n; ++i) v.push_back(*log_[(start + i) % n]);
  return v;
}

int Engine::log_count(const std::string& line) const {
  auto it = log_counts_.find(line);
  return it == log_counts_.end() ? 0 : it->second;
}

}  // namespace eng
