// Tweens and frame animations, keyed by their object as cocos2d-x's
// ActionManager keys actions by target: they are dropped with it.
//
// Both are evaluated from their elapsed time, so a headless run that jumps
// over frames in which nothing ends only adds the frame steps to that time
// (skip_frame) and writes the values once, when it lands (apply).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/frame_clock.h"
#include "engine/types.h"

namespace eng {

class Engine;
class Object;

class ActionManager {
 public:
  struct Tween {
    // Made field by field from what every tween has: the rest starts at
    // its few fixed values (a default-made Tween is one large memset).
    Tween(int id_, Object* o, uint64_t o_id, double length, Ease e, std::function<void()> callback, int64_t made)
        : id(id_), obj(o), obj_id(o_id), duration(length), ease(e), done(std::move(callback)), created_frame(made) {}
    int id = 0;
    Object* obj = nullptr;  // valid while listed: the dead are dropped before they are freed
    uint64_t obj_id = 0;
    TweenProp prop = TweenProp::Position;
    Vec3 from, to;
    Color cfrom, cto;
    double duration = 0;
    FrameClock time;  // moved frame by frame or in jumps, read the same
    double elapsed() const { return time.now(); }
    // Moves `n` frames of `dt`.
    void step(double dt, int64_t n) {
      if (time.rebase(dt)) end_steps = -1;
      time.frames += n;
    }
    // Of the frames of `dt` that move it, the first (1, 2, ...) at whose
    // end it has run its course.
    int64_t frames_to_end(double dt);
    int64_t end_steps = -1;  // time.frames when it ends, once worked out
    Ease ease = Ease::Default;
    std::function<void()> done;
    int64_t created_frame = 0;
    // Made when this one ends, on the same object and property, from where
    // this one left it: a sequence needs no callback, so jumps run through it.
    struct Next {
      Vec3 to;
      double duration;
      Ease ease;
    };
    std::optional<Next> next;
    bool ended_in_jump = false;  // it ended inside the last skip_frames: apply() writes and drops it
  };

  // A new tween at the end of the list, with its id; the caller sets what
  // it moves.
  Tween& new_tween(Object* o, uint64_t o_id, double duration, Ease e, std::function<void()> done, int64_t made);
  // Tween `id`, when it ends, goes on to `to` (false: no such tween, or not
  // one of a position or scale).
  bool then(int id, Vec3 to, double duration, Ease ease);
  void cancel_tweens(uint64_t obj);
  int tween_count(uint64_t obj) const;
  template <class F>
  void each_tweened(F& f) const {
    for (const Tween& t : tweens_) f(static_cast<const Object*>(t.obj));
  }

  void play_animation(Object* o, int64_t frame);

  // One frame: every tween made before it moves by `dt` and writes its
  // value; those that end call back. Then the animations.
  void run_tweens(Engine& e, int64_t frame, double dt);
  void run_animations(Engine& e, int64_t frame, double dt);

  // Frame jumps: how many frames from `first` on (at most `max`) pass with
  // no tween callback or animation end due; the elapsed time of `n` such
  // frames with no writes, in the same sums as frame by frame (tweens
  // without a callback that end meanwhile are dropped); the values of now.
  int quiet_frames(int64_t first, double dt, int max);
  void skip_frames(int64_t first, double dt, int n);
  void apply();

  void drop_dead(const Engine& e);
  void clear();

 private:
  void write(Tween& t, bool finished) const;
  // The tween that follows `t`, which just ended in `frame`, made as a
  // callback would make it: from the property as it stands.
  void follow(const Tween& t, int64_t frame);
  static void show_frame(Object* o);
  std::vector<Tween> tweens_;
  // Of the last skip_frames: the tweens that ended in it (frame of the end,
  // place in the list), and its last frame.
  struct End {
    int64_t frame;
    size_t index;
  };
  std::vector<End> ends_;
  void write_with_ended();
  int64_t last_skipped_ = 0;
  std::vector<int> ids_;  // scratch of run_tweens
  int next_id_ = 1;
  std::vector<Object*> animating_;  // objects whose animation was played
  std::vector<Object*> anim_scratch_;
};

}  // namespace eng
