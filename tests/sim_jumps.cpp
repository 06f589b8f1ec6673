// The engine's frame jumps change no rule and no timing: a match traced
// with them is byte for byte the match traced one frame at a time, and the
// engine's own timed parts land on the same frame either way.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "sim/sim.h"

namespace {

std::string traced(sim::SimOptions o, bool strict, sim::SimResult* out = nullptr) {
  o.strict = strict;
  std::ostringstream trace;
  sim::SimResult r = sim::run_sim(o, &trace);
  EXPECT_TRUE(r.ok) << r.error;
  if (out) *out = r;
  return trace.str();
}

TEST(SpeedJumps, TracesMatchStrictFramesInEveryModeOverManySeeds) {
  struct Case {
    sim::Mode mode;
    int players;
    sim::Policy policy;
  };
  const Case cases[] = {
      {sim::Mode::Computer, 2, sim::Policy::Random}, {sim::Mode::Computer, 2, sim::Policy::First},
      {sim::Mode::Local, 2, sim::Policy::Random},    {sim::Mode::Local, 3, sim::Policy::First},
      {sim::Mode::Local, 4, sim::Policy::Random},    {sim::Mode::Local, 4, sim::Policy::First},
  };
  for (const Case& c : cases) {
    for (uint64_t seed : {1u, 42u, 1234u}) {
      SCOPED_TRACE("mode " + std::to_string(int(c.mode)) + " players " + std::to_string(c.players) + " seed " +
                   std::to_string(seed));
      sim::SimOptions o;
      o.mode = c.mode;
      o.players = c.players;
      o.policy = c.policy;
      o.seed = seed;
      o.matches = 2;  // each match of a run has its own seed
      sim::SimResult a, b;
      const std::string strict = traced(o, true, &a);
      const std::string jumped = traced(o, false, &b);
      ASSERT_FALSE(strict.empty());
      EXPECT_TRUE(strict == jumped) << "the traces part";
      EXPECT_EQ(a.rolls, b.rolls);
      EXPECT_EQ(a.wins, b.wins);
      EXPECT_EQ(a.fallback_taps, b.fallback_taps);
    }
  }
}

// A behaviour that records the frames it was run on or told about.
struct Probe : eng::Behaviour {
  std::vector<std::string> seen;
  Stepping kind = Stepping::EveryFrame;
  int updates = 0, missed = 0;
  void awake() override {
    def("due", [this] { seen.push_back("due@" + std::to_string(engine().frame())); });
    def("end", [this] { seen.push_back("end@" + std::to_string(engine().frame())); });
  }
  void update() override { ++updates; }
  Stepping stepping() const override { return kind; }
  void frames_skipped(int n) override { missed += n; }
};

struct Animating : Probe {
  Stepping stepping() const override { return Stepping::Animates; }
};

// Acts on input only: records the presses and releases it sees.
struct Hand : Probe {
  Stepping stepping() const override { return Stepping::OnInput; }
  void update() override {
    const std::string at = "@" + std::to_string(engine().frame());
    if (engine().input().pointer_down) seen.push_back("down" + at);
    if (engine().input().pointer_up) seen.push_back("up" + at);
  }
};

// One scene of timed parts, run strictly or with jumps: what happened on
// which frame, and where the tweened object stands at each stop.
std::vector<std::string> timeline(bool jump) {
  eng::Engine e(5);
  eng::Object* o = e.create("o");
  auto* p = o->add<Animating>();
  o->anim = std::make_unique<eng::FrameAnimation>();
  o->anim->frames = {"a", "b", "c"};
  o->anim->frame_time = 1.0f / 24;
  o->anim->on_end = "end";
  o->sprite = std::make_unique<eng::Sprite>();
  e.step(1.0 / 60);
  p->invoke("due", 0.5);
  p->invoke_repeating("due", 0.3, 0.7);
  e.play_animation(o);
  e.tween(o, eng::TweenProp::Position, {3, 0, 0}, 0.35, eng::Ease::Default,
          [&] { p->seen.push_back("tween@" + std::to_string(e.frame())); });
  eng::Object* q = e.create("q");
  e.tween(q, eng::TweenProp::Scale, {9, 9, 9}, 1.2, eng::Ease::Linear, nullptr);
  e.tween(q, eng::TweenProp::Scale, {2, 2, 2}, 0.2, eng::Ease::Linear, nullptr);
  e.tween_color(o, {0, 0, 0, 0}, 0.45, eng::Ease::Default, nullptr);
  std::vector<std::string> out;
  while (e.frame() < 200) {
    if (jump)
      e.advance(200 - static_cast<int>(e.frame()));
    else
      e.step(1.0 / 60);
    if (!p->seen.empty()) {
      for (auto& s : p->seen)
        out.push_back(s + " x=" + std::to_string(o->position().x) + " img=" + o->sprite->image +
                      " scale=" + std::to_string(q->scale.x) + " tweens=" + std::to_string(e.tween_count(q)) +
                      " alpha=" + std::to_string(o->sprite->tint.a));
      p->seen.clear();
    }
  }
  out.push_back("t=" + std::to_string(e.time()));
  return out;
}

// Tweens without a callback end inside a jump. A delayed call, run before
// the landing frame's tweens, sees what the skipped frames left: a long
// scale tween listed first over a short one that ended, and of two moves
// the one that ended later.
// A sequence (then_tween) is the tween a callback would start at the end
// of the first: strict frames with the callback see what jumps over the
// sequence see.
std::vector<std::string> quiet_ends(bool jump, bool sequence = true) {
  eng::Engine e(5);
  eng::Object* q = e.create("q");
  eng::Object* r = e.create("r");
  auto* p = q->add<Animating>();
  std::vector<std::string> out;
  p->def("look", [&] {
    out.push_back(std::to_string(e.frame()) + ": " + std::to_string(q->scale.x) + " " +
                  std::to_string(q->local_position.x) + " " + std::to_string(e.tween_count(q)) + " " +
                  std::to_string(r->scale.y) + " " + std::to_string(e.tween_count(r)));
  });
  e.step(1.0 / 60);
  e.tween(q, eng::TweenProp::Scale, {9, 9, 9}, 1.2, eng::Ease::Linear, nullptr);
  e.tween(q, eng::TweenProp::Scale, {2, 2, 2}, 0.2, eng::Ease::Linear, nullptr);
  e.tween(q, eng::TweenProp::Position, {4, 0, 0}, 0.4, eng::Ease::Linear, nullptr);
  e.tween(q, eng::TweenProp::Position, {1, 0, 0}, 0.1, eng::Ease::Linear, nullptr);
  if (sequence) {
    const int up = e.tween(r, eng::TweenProp::Scale, {2, 3, 1}, 0.15);
    EXPECT_TRUE(e.then_tween(up, {1, 0.5f, 1}, 0.4));
  } else {
    e.tween(r, eng::TweenProp::Scale, {2, 3, 1}, 0.15, eng::Ease::Default,
            [&] { e.tween(r, eng::TweenProp::Scale, {1, 0.5f, 1}, 0.4); });
  }
  p->invoke("look", 0.3);
  p->invoke("look", 0.5);
  p->invoke("look", 1.5);
  while (e.frame() < 120) {
    if (jump)
      e.advance(120 - static_cast<int>(e.frame()));
    else
      e.step(1.0 / 60);
  }
  return out;
}

TEST(SpeedJumps, DelayedCallsTweensAndAnimationsLandOnTheSameFrames) {
  const auto strict = timeline(false);
  EXPECT_EQ(timeline(true), strict);
  ASSERT_GE(strict.size(), 6u);
  const auto quiet = quiet_ends(false, false);
  EXPECT_EQ(quiet_ends(false), quiet);
  EXPECT_EQ(quiet_ends(true), quiet);
  ASSERT_EQ(quiet.size(), 3u);
}

TEST(SpeedJumps, BehavioursThatNeedFramesOrInputStopTheJumps) {
  eng::Engine e;
  auto* every = e.create("every")->add<Probe>();
  auto* anim = e.create("anim")->add<Animating>();
  e.step(1.0 / 60);
  // A behaviour that runs every frame gets every frame.
  EXPECT_EQ(e.advance(50), 1);
  EXPECT_EQ(every->updates, 2);

  // Without it the clock jumps, and the animating one is told what it missed.
  every->kind = Probe::Stepping::OnInput;
  e.destroy(every->object());
  e.step(1.0 / 60);
  const int before = anim->updates, missed = anim->missed;
  const int64_t f0 = e.frame();
  EXPECT_EQ(e.advance(50), 50);
  EXPECT_EQ(e.frame(), f0 + 50);
  EXPECT_EQ(anim->updates, before) << "not run while nothing is drawn";
  e.step(1.0 / 60);
  EXPECT_EQ(anim->missed, missed + 50);
  EXPECT_EQ(anim->updates, before + 1);

  // Input waiting for the next frame: that frame runs in full. The release
  // comes on the frame after it, where those acting on input see it; with
  // nothing else due there, that frame only steps what moves and joins the
  // quiet frames after it.
  auto* hand = e.create("hand")->add<Hand>();
  e.step(1.0 / 60);
  e.tap_at({10, 10});
  const int64_t pressed = e.frame() + 1;
  EXPECT_EQ(e.advance(50), 1);
  EXPECT_EQ(hand->seen, std::vector<std::string>{"down@" + std::to_string(pressed)});
  EXPECT_EQ(e.advance(50), 50);
  EXPECT_EQ(hand->seen, (std::vector<std::string>{"down@" + std::to_string(pressed), "up@" + std::to_string(pressed + 1)}));
  EXPECT_EQ(e.frame(), pressed + 50);
  EXPECT_TRUE(e.input().touches.empty());
  EXPECT_FALSE(e.input().pointer_up);

  // A delayed call due on the release's frame keeps that frame whole.
  hand->seen.clear();
  e.tap_at({10, 10});
  EXPECT_EQ(e.advance(50), 1);
  hand->invoke("due", 0);
  EXPECT_EQ(e.advance(50), 1);
  EXPECT_EQ(hand->seen, (std::vector<std::string>{"down@" + std::to_string(e.frame() - 1), "up@" + std::to_string(e.frame()),
                                                  "due@" + std::to_string(e.frame())}));
}

}  // namespace
