// The engine core: handles and registration, timed calls, tweens, frame
// animations, scene loads, input and geometry.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "engine/engine.h"

namespace {

using eng::Engine;
using eng::Object;

struct Counter : eng::Behaviour {
  static eng::Ref<Counter> instance;
  int calls = 0, starts = 0, updates = 0, taps = 0;
  std::vector<std::string> seen;
  void awake() override {
    eng::register_instance(instance, this);
    def("ping", [this] {
      ++calls;
      seen.push_back("ping@" + std::to_string(engine().frame()));
    });
    def("end", [this] { seen.push_back("end"); });
  }
  void start() override { ++starts; }
  void update() override { ++updates; }
  void on_tap() override { ++taps; }
};
eng::Ref<Counter> Counter::instance;

constexpr double kDt = 1.0 / 60;

TEST(Engine, RegistrationKeepsTheFirstLiveObjectAndForgetsDestroyedOnes) {
  Engine e;
  Object* a = e.create("a");
  auto* ca = a->add<Counter>();
  Object* b = e.create("b");
  b->add<Counter>();
  EXPECT_EQ(Counter::instance.get(), ca) << "a later copy is not registered";
  e.destroy(b);
  e.step(kDt);
  EXPECT_EQ(Counter::instance.get(), ca) << "nor does its end remove the first";
  e.destroy(a);
  EXPECT_FALSE(Counter::instance) << "destroyed in this frame: no longer alive";
  e.step(kDt);
  EXPECT_FALSE(Counter::instance) << "a destroyed object no longer counts";
  auto* cc = e.create("c")->add<Counter>();
  EXPECT_EQ(Counter::instance.get(), cc);
}

TEST(Engine, HandlesFromAFinishedEngineReadEmpty) {
  eng::Ref<Counter> old;
  {
    Engine e;
    old = e.create("x")->add<Counter>();
    EXPECT_TRUE(old);
  }
  Engine e2;
  for (int i = 0; i < 10; ++i) e2.create("y")->add<Counter>();
  EXPECT_FALSE(old);
}

TEST(Engine, DelayedAndRepeatingCallsFollowTheClockAndDieWithTheirObject) {
  Engine e;
  Object* o = e.create("o");
  auto* c = o->add<Counter>();
  c->invoke("ping", 0.5);
  e.run_frames(29);
  EXPECT_EQ(c->calls, 0);
  e.run_frames(1);
  EXPECT_EQ(c->calls, 1) << "due at 0.5 s: frame 30";
  c->invoke_repeating("ping", 1, 2);
  e.run_for(1);
  EXPECT_EQ(c->calls, 2);
  e.run_for(4);
  EXPECT_EQ(c->calls, 4);
  EXPECT_TRUE(c->is_invoking("ping"));
  e.destroy(o);
  e.run_frames(1);
  EXPECT_EQ(Counter::instance.get(), nullptr);
}

// Everything here happens inside frames, as in a game: a behaviour starts a
// delayed call and a tween on another object, and later destroys that object
// in the very frame the call falls due and the tween ends. Counters outside
// the objects show whether anything ran on the dead one.
struct Script : eng::Behaviour {
  std::map<int, std::function<void()>> at;  // update number -> action
  int updates = 0;
  void update() override {
    ++updates;
    if (auto it = at.find(updates); it != at.end()) it->second();
  }
};
struct Pinger : eng::Behaviour {
  int* runs = nullptr;
  void awake() override {
    def("ping", [this] { ++*runs; });
  }
};

TEST(Engine, CallsAndTweensOfAnObjectDestroyedInTheirFrameNeverRun) {
  struct Seen {
    int call_update = 0, tween_update = 0;  // the update numbers they ran in
  };
  // Runs the scene; `kill_at` > 0 destroys the target in that update.
  auto play = [](int kill_at, int* calls, int* tween_ends) {
    Engine e;
    Object* target = e.create("target");
    auto* p = target->add<Pinger>();
    p->runs = calls;
    auto* s = e.create("script")->add<Script>();
    Seen seen;
    s->at[3] = [&, p, target] {
      p->invoke("ping", 0.5);
      e.tween(target, eng::TweenProp::Position, {1, 0, 0}, 0.5, eng::Ease::Linear, [&, s] {
        ++*tween_ends;
        seen.tween_update = s->updates;
      });
    };
    if (kill_at > 0) s->at[kill_at] = [&e, target] { e.destroy(target); };
    for (int i = 0; i < 60; ++i) {
      int before = *calls;
      e.step(kDt);
      if (*calls != before) seen.call_update = s->updates;
    }
    return seen;
  };
  int calls = 0, ends = 0;
  Seen alive = play(0, &calls, &ends);
  ASSERT_EQ(calls, 1);
  ASSERT_EQ(ends, 1);
  ASSERT_GT(alive.call_update, 3);
  ASSERT_GT(alive.tween_update, 3);
  for (int kill_at : {alive.call_update, alive.tween_update, 4}) {
    SCOPED_TRACE("destroyed in update " + std::to_string(kill_at));
    calls = ends = 0;
    play(kill_at, &calls, &ends);
    EXPECT_EQ(calls, kill_at > alive.call_update ? 1 : 0);
    EXPECT_EQ(ends, kill_at > alive.tween_update ? 1 : 0);
  }
}

TEST(Engine, TweensReachTheirTargetCallBackAndAreDroppedWithTheObject) {
  Engine e;
  Object* o = e.create("o");
  bool done = false;
  e.tween(o, eng::TweenProp::Position, {1, 2, 0}, 0.35, eng::Ease::Default, [&] { done = true; });
  e.run_frames(10);
  EXPECT_GT(o->position().x, 0);
  EXPECT_LT(o->position().x, 1);
  e.run_frames(10);
  EXPECT_FALSE(done);
  e.run_frames(1);  // 0.35 s is 21 frames, counted from the frame after it was made
  EXPECT_TRUE(done);
  EXPECT_EQ(o->position(), (eng::Vec3{1, 2, 0}));

  // Linear easing is halfway at half time; colour tweens act on the sprite.
  o->sprite = std::make_unique<eng::Sprite>();
  e.tween(o, eng::TweenProp::Scale, {3, 3, 3}, 1, eng::Ease::Linear);
  e.tween_color(o, {0, 0, 0, 0}, 1, eng::Ease::Linear);
  e.run_frames(30);
  EXPECT_NEAR(o->scale.x, 2, 1e-4);
  EXPECT_NEAR(o->sprite->tint.a, 0.5, 1e-4);

  bool late = false;
  e.tween(o, eng::TweenProp::LocalPosition, {5, 5, 5}, 0.2, eng::Ease::Default, [&] { late = true; });
  e.destroy(o);
  e.run_for(1);
  EXPECT_FALSE(late);
}

TEST(Engine, ChildPositionsFollowTheParent) {
  Engine e;
  Object* p = e.create("p");
  p->local_position = {1, 1, 0};
  p->scale = {2, 2, 2};
  Object* c = e.create("c", p);
  c->local_position = {1, 0, 0};
  EXPECT_EQ(c->position(), (eng::Vec3{3, 1, 0}));
  c->set_position({0, 0, 0});
  EXPECT_EQ(c->local_position, (eng::Vec3{-0.5f, -0.5f, 0}));
  EXPECT_EQ(p->child(0), c);
  EXPECT_EQ(p->child(1), nullptr);
  p->set_active(false);
  EXPECT_FALSE(c->active());
  EXPECT_TRUE(c->active_self());
}

TEST(Engine, FrameAnimationEndsInItsOperationAndCanBeSwitchedOff) {
  Engine e;
  Object* d = e.create("die");
  d->sprite = std::make_unique<eng::Sprite>();
  d->anim = std::make_unique<eng::FrameAnimation>();
  d->anim->frames = {"a", "b", "c"};
  d->anim->frame_time = 0.1f;
  d->anim->on_end = "end";
  auto* c = d->add<Counter>();
  e.play_animation(d);
  e.run_frames(7);
  EXPECT_EQ(d->sprite->image, "b");
  e.run_frames(11);
  EXPECT_EQ(c->seen, (std::vector<std::string>{"end"}));
  d->anim->enabled = false;  // stays on the frame it reached
  std::string frame = d->sprite->image;
  e.run_for(1);
  EXPECT_EQ(d->sprite->image, frame);
  EXPECT_EQ(c->seen.size(), 1u);
}

TEST(Engine, SceneLoadsReplaceAtTheEndOfTheFrameAndKeepSurvivors) {
  eng::register_scene("test_a", [](Engine& en) { en.create("from_a")->add<Counter>(); });
  eng::register_scene("test_b", [](Engine& en) { en.create("from_b"); });
  Engine e;
  e.load_scene_now("test_a");
  Object* keep = e.create("keeper");
  keep->keep_across_loads();
  Object* kid = e.create("kid", keep);
  e.step(kDt);
  EXPECT_EQ(Counter::instance->starts, 1);
  e.load_scene("test_b");
  EXPECT_NE(e.find("from_a"), nullptr) << "the load waits for the end of the frame";
  e.step(kDt);
  EXPECT_EQ(e.scene_name(), "test_b");
  EXPECT_EQ(e.find("from_a"), nullptr);
  EXPECT_NE(e.find("from_b"), nullptr);
  EXPECT_EQ(e.find("keeper"), keep);
  EXPECT_EQ(e.find("kid"), kid);
  EXPECT_FALSE(Counter::instance);
  EXPECT_FALSE(eng::scene_exists("no_such_scene"));
}

TEST(Engine, InputSnapshotTapsDoubleTapsAndTheWheelAsAPinch) {
  Engine e;
  Object* o = e.create("target");
  o->sprite = std::make_unique<eng::Sprite>();
  o->sprite->size = {2, 2};
  o->sprite->tappable = true;
  auto* c = o->add<Counter>();
  eng::Vec2 at = e.world_to_screen({0, 0, 0});
  e.tap_at(at);
  e.step(kDt);
  EXPECT_TRUE(e.input().pointer_down);
  EXPECT_EQ(c->taps, 1);
  e.step(kDt);
  EXPECT_TRUE(e.input().pointer_up);
  e.tap_at(at);
  e.step(kDt);
  ASSERT_EQ(e.input().touch_count(), 1);
  EXPECT_EQ(e.input().touches[0].tap_count, 2);
  e.step(kDt);
  e.run_for(1);
  e.tap_at(at);
  e.step(kDt);
  EXPECT_EQ(e.input().touches[0].tap_count, 1) << "too late for a double tap";
  e.step(kDt);

  // A drag reports its movement since the last frame.
  e.feed({eng::InputEvent::Down, 0, {100, 100}, {}, 0});
  e.step(kDt);
  e.feed({eng::InputEvent::Move, 0, {130, 90}, {}, 0});
  e.step(kDt);
  EXPECT_TRUE(e.input().pointer_held);
  EXPECT_EQ(e.input().touches[0].delta, (eng::Vec2{30, -10}));
  e.feed({eng::InputEvent::Up, 0, {130, 90}, {}, 0});
  e.step(kDt);
  e.step(kDt);
  EXPECT_EQ(e.input().touch_count(), 0);

  // The wheel arrives as two touches moving apart or together.
  e.feed({eng::InputEvent::Wheel, 0, {}, {}, 1});
  e.step(kDt);
  ASSERT_EQ(e.input().touch_count(), 2);
  const auto& t = e.input().touches;
  float before = eng::distance(t[0].pos - t[0].delta, t[1].pos - t[1].delta);
  EXPECT_GT(eng::distance(t[0].pos, t[1].pos), before);
}

TEST(Engine, ButtonsClickOnReleaseAndShieldTheBoard) {
  Engine e;
  Object* board = e.create("board");
  board->sprite = std::make_unique<eng::Sprite>();
  board->sprite->size = {20, 20};
  board->sprite->tappable = true;
  auto* c = board->add<Counter>();
  Object* btn = e.create("btn");
  btn->ui = std::make_unique<eng::UiElement>();
  btn->ui->kind = eng::UiKind::Button;
  btn->ui->size = {300, 200};
  int clicks = 0;
  btn->ui->on_click = [&] { ++clicks; };
  eng::Vec2 centre = e.canvas_to_screen({540, 960});
  e.tap_at(centre);
  e.run_frames(2);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(c->taps, 0) << "the button caught the tap";
  btn->ui->enabled = false;
  e.tap_at(centre);
  e.run_frames(2);
  EXPECT_EQ(clicks, 1);
  btn->scale = {0, 0, 0};  // a closed panel lets taps through
  e.tap_at(centre);
  e.run_frames(2);
  EXPECT_EQ(c->taps, 1);
}


// The press keeps a list of what may catch it; every way a part starts or
// stops catching between two presses must show in the next one.
TEST(Engine, TapsSeeEveryChangeOfWhatCatchesThemBetweenPresses) {
  Engine e;
  Object* piece = e.create("piece");
  piece->sprite = std::make_unique<eng::Sprite>();
  piece->sprite->size = {20, 20};
  auto* c = piece->add<Counter>();
  const eng::Vec2 centre = e.canvas_to_screen({540, 960});
  auto tap = [&] {
    e.tap_at(centre);
    e.run_frames(2);
  };
  auto expect_taps = [&](int n, const char* after) {
    tap();
    EXPECT_EQ(c->taps, n) << after;
  };
  expect_taps(0, "a sprite that is not tappable");
  piece->sprite->tappable = true;
  expect_taps(1, "made tappable");
  auto fresh = std::make_unique<eng::Sprite>(*piece->sprite);
  piece->sprite = std::make_unique<eng::Sprite>();
  e.destroy(e.create("gone"));  // a later press gathers its list afresh
  e.run_frames(1);
  expect_taps(1, "replaced by a plain sprite");
  piece->sprite = std::move(fresh);
  expect_taps(2, "a tappable sprite put back");

  Object* shield = e.create("shield");
  shield->ui = std::make_unique<eng::UiElement>();
  shield->ui->size = {400, 400};
  expect_taps(3, "a group catches nothing");
  shield->ui->kind = eng::UiKind::Image;
  expect_taps(3, "an image shields the board");
  shield->ui->blocks_taps = false;
  expect_taps(4, "an image that lets taps through");
  shield->ui = nullptr;
  Object* late = e.create("late");
  late->ui = std::make_unique<eng::UiElement>();
  late->ui->kind = eng::UiKind::Button;
  late->ui->size = {400, 400};
  expect_taps(4, "a button made after the last press");
  e.destroy(late);
  e.run_frames(1);
  expect_taps(5, "the button destroyed");
}
// Among buttons under the press: the one whose topmost UI ancestor has the
// highest layer, then the latest made; nothing inside a closed or inactive
// panel, however deep, and a move to another parent shows at the next press.
TEST(Engine, ThePressGoesToTheTopmostShownButton) {
  Engine e;
  std::string clicked;
  auto ui = [&](const char* name, Object* parent, bool button) {
    Object* o = e.create(name, parent);
    o->ui = std::make_unique<eng::UiElement>();
    o->ui->size = {400, 400};
    if (button) {
      o->ui->kind = eng::UiKind::Button;
      o->ui->on_click = [&clicked, name] { clicked = name; };
    }
    return o;
  };
  Object* over = ui("over", nullptr, false);  // made first, drawn above
  over->ui->layer = 1;
  Object* over_btn = ui("over_btn", over, true);
  over->set_active(false);
  Object* root = ui("root", nullptr, false);
  Object* shut = ui("shut", root, false);
  Object* shut_btn = ui("shut_btn", ui("shut_card", shut, false), true);
  shut->scale = {0, 0, 0};
  Object* open = ui("open", root, false);
  Object* card = ui("card", open, false);
  ui("first", card, true);
  Object* second = ui("second", card, true);
  (void)shut_btn;
  (void)over_btn;
  const eng::Vec2 centre = e.canvas_to_screen({540, 960});
  auto press = [&] {
    clicked.clear();
    e.tap_at(centre);
    e.run_frames(2);
    return clicked;
  };
  EXPECT_EQ(press(), "second") << "the later of two in one panel; the closed one passed over";
  open->scale = {0, 0, 0};
  EXPECT_EQ(press(), "") << "both panels closed";
  shut->scale = {1, 1, 1};
  EXPECT_EQ(press(), "shut_btn");
  card->set_active(false);
  open->scale = {1, 1, 1};
  EXPECT_EQ(press(), "shut_btn") << "an inactive card between panel and button";
  over->set_active(true);
  EXPECT_EQ(press(), "over_btn") << "a higher layer wins though made first";
  card->set_active(true);
  second->set_parent(over);
  EXPECT_EQ(press(), "second") << "moved above, and made after over_btn";
}

// The main camera is the first active one; the engine keeps its list of
// cameras, so each change must show at the next look.
TEST(Engine, TheMainCameraFollowsEveryChangeOfTheCameras) {
  Engine e;
  EXPECT_EQ(e.main_camera(), nullptr);
  Object* a = e.create("a");
  a->camera = std::make_unique<eng::Camera>();
  EXPECT_EQ(e.main_camera(), a);
  Object* b = e.create("b");
  b->camera = std::make_unique<eng::Camera>();
  b->local_position = {5, 0, -10};
  EXPECT_EQ(e.main_camera(), a);
  a->set_active(false);
  EXPECT_EQ(e.main_camera(), b);
  EXPECT_FLOAT_EQ(e.screen_to_world(e.canvas_to_screen({540, 960})).x, 5);
  a->set_active(true);
  a->camera = nullptr;
  EXPECT_EQ(e.main_camera(), b);
  e.destroy(b);
  EXPECT_EQ(e.main_camera(), nullptr) << "destroyed this frame";
  e.run_frames(1);
  EXPECT_EQ(e.main_camera(), nullptr);
}

TEST(Engine, UiRectsFollowAnchorsPivotAndScale) {
  Engine e;
  Object* panel = e.create("panel");
  panel->ui = std::make_unique<eng::UiElement>();
  panel->ui->size = {800, 600};
  panel->scale = {0.5f, 0.5f, 1};
  Object* kid = e.create("kid", panel);
  kid->ui = std::make_unique<eng::UiElement>();
  kid->ui->anchor_min = kid->ui->anchor_max = {1, 1};  // top-right corner of the panel
  kid->ui->size = {100, 100};
  kid->ui->offset = {-50, -50};
  eng::Rect p = e.ui_rect(panel);
  EXPECT_NEAR(p.w, 400, 1e-3);
  EXPECT_NEAR(p.x, 540 - 200, 1e-3);
  eng::Rect k = e.ui_rect(kid);
  EXPECT_NEAR(k.w, 50, 1e-3);
  EXPECT_NEAR(k.x + k.w, p.x + p.w, 1e-3);
  EXPECT_NEAR(k.y + k.h, p.y + p.h, 1e-3);
  // Letterboxing: a wide window keeps the canvas 9:16 in its middle.
  e.set_window_size(1600, 900);
  eng::Rect v = e.canvas_viewport();
  EXPECT_NEAR(v.w / v.h, 1080.0f / 1920.0f, 1e-4);
  EXPECT_NEAR(v.x, (1600 - v.w) / 2, 1e-3);
  eng::Vec2 s = e.canvas_to_screen({0, 1920});
  EXPECT_NEAR(s.x, v.x, 1e-3);
  EXPECT_NEAR(s.y, 0, 1e-3);
  // A window taller than 9:16 (a tall phone) is the canvas, grown taller:
  // the layout's top edge follows the window's top, while the world keeps
  // the scale the width gives it (the same as in a 9:16 window as wide).
  const eng::Vec3 world{3, 2, 0};
  e.set_window_size(360, 640);
  const eng::Vec2 at_916 = e.world_to_screen(world);
  e.set_window_size(360, 800);
  v = e.canvas_viewport();
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(v.y, 0);
  EXPECT_EQ(v.w, 360);
  EXPECT_EQ(v.h, 800);
  EXPECT_NEAR(e.canvas_h(), 2400, 1e-2);
  const eng::Vec2 at_tall = e.world_to_screen(world);
  EXPECT_NEAR(at_tall.x, at_916.x, 0.01);
  EXPECT_NEAR(at_tall.y - 400, at_916.y - 320, 0.01);
  const eng::Vec3 back = e.screen_to_world(at_tall);
  EXPECT_NEAR(back.x, world.x, 1e-3);
  EXPECT_NEAR(back.y, world.y, 1e-3);
  panel->ui->anchor_min = panel->ui->anchor_max = {0.5f, 1};
  panel->ui->pivot = {0.5f, 1};
  panel->ui->offset = {};
  p = e.ui_rect(panel);
  EXPECT_NEAR(e.canvas_to_screen({p.x, p.y + p.h}).y, 0, 1e-2);
  const eng::Vec2 c = e.screen_to_canvas({100, 700});
  EXPECT_NEAR(c.y, 2400 - 700 * 3, 1e-2);
  EXPECT_NEAR(e.canvas_to_screen(c).x, 100, 1e-2);
  EXPECT_NEAR(e.canvas_to_screen(c).y, 700, 1e-2);
}

TEST(Engine, RandomIsSeededUniformAndQueueable) {
  eng::Random a(42), b(42);
  std::vector<int> counts(6);
  for (int i = 0; i < 60000; ++i) {
    int v = a.range(1, 6);
    ASSERT_EQ(v, b.range(1, 6));
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 6);
    counts[size_t(v - 1)]++;
  }
  for (int n : counts) EXPECT_NEAR(n, 10000, 500);
  a.queue({6, 2});
  EXPECT_EQ(a.range(1, 6), 6);
  EXPECT_EQ(a.range(1, 6), 2);
  // A state taken and put into another source draws on as the first would.
  eng::Random c(7);
  ASSERT_TRUE(c.set_state(a.state()));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(c.range(1, 6), a.range(1, 6));
  EXPECT_FALSE(c.set_state({}));  // all zero would draw zeros for ever
  EXPECT_EQ(c.range(1, 1000000), a.range(1, 1000000));
  Engine e;
  e.log("Enter Jump Sound");
  e.log("Enter Jump Sound");
  EXPECT_EQ(e.log_count("Enter Jump Sound"), 2);
  // Counted per text however they interleave; only the last 500 are kept.
  for (int i = 0; i < 600; ++i) e.log(i % 3 ? "Enter Jump Sound" : "line " + std::to_string(i));
  EXPECT_EQ(e.log_count("Enter Jump Sound"), 402);
  EXPECT_EQ(e.log_count("line 0"), 1);
  const auto kept = e.log_lines();
  ASSERT_EQ(kept.size(), 500u);
  EXPECT_EQ(kept[2], "line 102");  // the 105th line logged
  EXPECT_EQ(kept[497], "line 597");
}

}  // namespace
