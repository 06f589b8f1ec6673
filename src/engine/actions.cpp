#include "engine/actions.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/engine.h"

namespace eng {

namespace {
constexpr double kEps = 1e-9;
constexpr double kAnimEps = 1e-6;  // a frame time is a float

float ease(Ease e, float t) {
  if (e == Ease::Linear) return t;
  // Ease in and out, so steps start and land softly.
  return t * t * (3 - 2 * t);
}

bool steps(const Object* o, int64_t frame) {
  const FrameAnimation* a = o->anim.get();
  return !o->destroyed() && a && a->enabled && o->active() && !a->frames.empty() && a->started_frame < frame;
}

double total_of(const FrameAnimation& a) { return a.frame_time * static_cast<double>(a.frames.size()); }

int frame_at(const FrameAnimation& a, bool ended) {
  const int last = static_cast<int>(a.frames.size()) - 1;
  return ended ? last : std::min(last, static_cast<int>(a.elapsed / a.frame_time));
}

void set_image(Object* o, const std::string& img) {
  if (o->sprite) o->sprite->image = img;
  if (o->ui) o->ui->image = img;
}
}  // namespace

ActionManager::Tween& ActionManager::new_tween(Object* o, uint64_t o_id, double duration, Ease e,
                                               std::function<void()> done, int64_t made) {
  return tweens_.emplace_back(next_id_++, o, o_id, duration, e, std::move(done), made);
}

bool ActionManager::then(int id, Vec3 to, double duration, Ease ease) {
  for (Tween& t : tweens_)
    if (t.id == id) {
      if (t.prop == TweenProp::Color) return false;
      t.next = Tween::Next{to, duration, ease};
      return true;
    }
  return false;
}

void ActionManager::follow(const Tween& t, int64_t frame) {
  Object* o = t.obj;
  const uint64_t id = t.obj_id;
  const TweenProp prop = t.prop;
  const Tween::Next next = *t.next;
  const Vec3 from = prop == TweenProp::Position        ? o->position()
                    : prop == TweenProp::LocalPosition ? o->local_position
                                                       : o->scale;
  Tween& n = new_tween(o, id, next.duration, next.ease, {}, frame);  // may move the list, `t` with it: all is read above
  n.prop = prop;
  n.from = from;
  n.to = next.to;
}

void ActionManager::cancel_tweens(uint64_t obj) {
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [&](const Tween& t) { return t.obj_id == obj; }),
                tweens_.end());
}

int ActionManager::tween_count(uint64_t obj) const {
  int n = 0;
  for (auto& t : tweens_)
    if (t.obj_id == obj) ++n;
  return n;
}

void ActionManager::write(Tween& t, bool finished) const {
  Object* o = t.obj;
  float k = finished ? 1.0f : ease(t.ease, static_cast<float>(t.elapsed() / t.duration));
  if (t.prop == TweenProp::Color) {
    Color c{t.cfrom.r + (t.cto.r - t.cfrom.r) * k, t.cfrom.g + (t.cto.g - t.cfrom.g) * k,
            t.cfrom.b + (t.cto.b - t.cfrom.b) * k, t.cfrom.a + (t.cto.a - t.cfrom.a) * k};
    if (o->sprite) o->sprite->tint = c;
    if (o->ui) o->ui->color = c;
    return;
  }
  Vec3 v = t.from + (t.to - t.from) * k;
  if (t.prop == TweenProp::Position)
    o->set_position(v);
  else if (t.prop == TweenProp::LocalPosition)
    o->local_position = v;
  else
    o->scale = v;
}

void ActionManager::run_tweens(Engine&, int64_t frame, double dt) {
  // A tween starts moving in the frame after it was made, so a 0.35 s tween
  // takes 21 frames at 60 Hz whichever phase created it.
  ids_.clear();
  for (auto& t : tweens_)
    if (t.created_frame < frame) ids_.push_back(t.id);
  for (size_t k = 0; k < ids_.size(); ++k) {
    const int id = ids_[k];
    auto it = std::find_if(tweens_.begin(), tweens_.end(), [&](const Tween& t) { return t.id == id; });
    if (it == tweens_.end()) continue;
    if (it->obj->destroyed()) {
      tweens_.erase(it);
      continue;
    }
    it->step(dt, 1);
    bool finished = it->elapsed() + kEps >= it->duration;
    write(*it, finished);
    if (finished) {
      Object* o = it->obj;
      auto done = std::move(it->done);
      if (it->next) {
        const Tween ended = std::move(*it);
        tweens_.erase(it);
        follow(ended, frame);
      } else {
        tweens_.erase(it);
      }
      // Listed tweens name objects not yet freed, and nothing since the
      // check above can have doomed this one.
      if (done && !o->destroyed()) done();
    }
  }
}

void ActionManager::play_animation(Object* o, int64_t frame) {
  if (!o->anim) return;
  if (std::find(animating_.begin(), animating_.end(), o) == animating_.end()) animating_.push_back(o);
  o->anim->enabled = true;
  o->anim->elapsed = 0;
  o->anim->current = 0;
  o->anim->started_frame = frame;
}

void ActionManager::show_frame(Object* o) {
  FrameAnimation& a = *o->anim;
  a.current = frame_at(a, false);
  set_image(o, a.frames[static_cast<size_t>(a.current)]);
}

void ActionManager::run_animations(Engine&, int64_t frame, double dt) {
  // Only animations started with play_animation run; finished ones drop out.
  animating_.erase(std::remove_if(animating_.begin(), animating_.end(),
                                  [](const Object* o) { return o->destroyed() || !o->anim || !o->anim->enabled; }),
                   animating_.end());
  anim_scratch_ = animating_;
  for (Object* o : anim_scratch_) {
    if (o->destroyed() || !o->anim || !o->anim->enabled || !o->active()) continue;
    FrameAnimation& a = *o->anim;
    if (a.frames.empty() || a.started_frame >= frame) {
      if (!a.frames.empty()) set_image(o, a.frames[0]);
      continue;
    }
    a.elapsed += dt;
    bool ended = a.elapsed + kAnimEps >= total_of(a);
    a.current = frame_at(a, ended);
    set_image(o, a.frames[static_cast<size_t>(a.current)]);
    if (ended) {
      a.elapsed = 0;
      a.started_frame = frame;
      if (!a.on_end.empty()) o->call(a.on_end);
    }
  }
}

namespace {
// The frame count from zero at which a tween of `duration` ends, in frames
// of `dt`: the same for every tween of that length, and most tweens have one
// of a few lengths (a step, a hop), so the last few answers are kept.
int64_t end_from_zero(double duration, double dt) {
  struct Kept {
    double duration = -1, dt = -1;
    int64_t frames = 0;
  };
  static thread_local std::array<Kept, 4> kept;
  static thread_local size_t next = 0;
  for (const Kept& k : kept)
    if (k.duration == duration && k.dt == dt) return k.frames;
  FrameClock c;
  c.rebase(dt);
  Kept& slot = kept[next++ % kept.size()];
  slot = {duration, dt, c.frames_to(duration, kEps)};
  return slot.frames;
}
}  // namespace

int64_t ActionManager::Tween::frames_to_end(double dt) {
  if (time.rebase(dt)) end_steps = -1;
  if (end_steps < 0) {
    // Counted from a base of zero (every tween whose length of frame never
    // changed), the frame that reaches the end does not depend on how many
    // have passed: the first after them, or the one found from zero.
    end_steps = time.base == 0 && dt > 0 ? std::max(time.frames + 1, end_from_zero(duration, dt))
                                         : time.frames + time.frames_to(duration, kEps);
  }
  return std::max<int64_t>(1, end_steps - time.frames);
}

// Each item counts its own frames, bounded by the fewest found so far; a
// frame counts only where it would step the item. A tween without a
// callback does not end a jump: it ends inside it, and the landing writes
// what the frames would have left behind.
int ActionManager::quiet_frames(int64_t first, double dt, int max) {
  int64_t n = max;
  for (Tween& t : tweens_) {
    if (!t.done) continue;
    // Frames from `first` on that pass before it moves, then the ones it moves in before its last.
    const int64_t idle = std::max<int64_t>(0, t.created_frame + 1 - first);
    n = std::min(n, idle + t.frames_to_end(dt) - 1);
  }
  for (const Object* o : animating_) {
    if (!steps(o, INT64_MAX)) continue;
    const FrameAnimation& a = *o->anim;
    const double total = total_of(a);
    double e = a.elapsed;
    // It steps from the frame after the one that started it.
    int64_t j = std::clamp<int64_t>(a.started_frame + 1 - first, 0, n);
    for (; j < n; ++j) {
      if (e + dt + kAnimEps >= total) break;
      e += dt;
    }
    n = j;
  }
  return static_cast<int>(n);
}

void ActionManager::skip_frames(int64_t first, double dt, int n) {
  ends_.clear();
  last_skipped_ = first + n - 1;
  for (size_t i = 0; i < tweens_.size(); ++i) {
    Tween& t = tweens_[i];
    const int64_t idle = std::max<int64_t>(0, t.created_frame + 1 - first);
    const int64_t moving = n - idle;
    if (moving <= 0) continue;
    const int64_t left = t.frames_to_end(dt);
    t.step(dt, std::min(left, moving));
    if (left > moving) continue;
    const int64_t end = first + idle + left - 1;
    ends_.push_back({end, i});
    t.ended_in_jump = true;  // stays listed until apply() has written it
    // What follows starts from where this one left its property.
    if (t.next) {
      write(t, true);
      follow(t, end);  // may move the list: `t` is not used after
    }
  }
  for (Object* o : animating_) {
    if (!steps(o, INT64_MAX)) continue;
    FrameAnimation& a = *o->anim;
    for (int64_t j = std::max<int64_t>(0, a.started_frame + 1 - first); j < n; ++j) a.elapsed += dt;
  }
}

void ActionManager::apply() {
  // The writes in the order the frames made them: by the frame of each
  // tween's last write, then by its place in the list. Those still running
  // last wrote in the last frame jumped over.
  if (ends_.empty()) {
    for (Tween& t : tweens_)
      if (t.elapsed() > 0) write(t, false);
  } else {
    write_with_ended();
  }
  for (Object* o : animating_) {
    const FrameAnimation* a = o->anim.get();
    if (o->destroyed() || !a || !a->enabled || !o->active() || a->frames.empty()) continue;
    if (a->elapsed > 0)
      show_frame(o);
    else
      set_image(o, a->frames[0]);
  }
}

void ActionManager::write_with_ended() {
  std::sort(ends_.begin(), ends_.end(),
            [](const End& x, const End& y) { return x.frame != y.frame ? x.frame < y.frame : x.index < y.index; });
  size_t k = 0;
  for (; k < ends_.size() && ends_[k].frame < last_skipped_; ++k) write(tweens_[ends_[k].index], true);
  // The rest ended in the last frame: in place order among those running.
  for (size_t i = 0; i < tweens_.size(); ++i) {
    Tween& t = tweens_[i];
    if (k < ends_.size() && ends_[k].index == i) {
      write(t, true);
      ++k;
    } else if (!t.ended_in_jump && t.elapsed() > 0) {
      write(t, false);
    }
  }
  ends_.clear();
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [](const Tween& t) { return t.ended_in_jump; }),
                tweens_.end());
}

void ActionManager::drop_dead(const Engine&) {
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [](const Tween& t) { return t.obj->destroyed(); }),
                tweens_.end());
  animating_.erase(std::remove_if(animating_.begin(), animating_.end(), [](const Object* o) { return o->destroyed(); }),
                   animating_.end());
}

void ActionManager::clear() {
  tweens_.clear();
  ends_.clear();
  animating_.clear();
  anim_scratch_.clear();
}

}  // namespace eng
