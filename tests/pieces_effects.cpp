// Frame-counted pulses, spinners and the board camera's gestures.
#include <gtest/gtest.h>

#include "match_fixture.h"
#include "pieces/camera.h"
#include "pieces/effects.h"

namespace {

constexpr double kDt = 1.0 / 60;

TEST(Highlight, PulsesWhileEligibleAndSnapsBackWhenNot) {
  MatchDriver m(2);
  eng::Object* p = m.piece_obj(0, 0);
  token* t = m.piece(0, 0);
  t->is_eligible = true;
  m.e.step(kDt);
  // Both flags clear at alpha 1: the first frame only turns the pulse.
  EXPECT_FLOAT_EQ(p->sprite->tint.a, 1);
  EXPECT_TRUE(t->decresing);
  EXPECT_TRUE(p->child(1)->active_self());
  EXPECT_EQ(p->child(2)->sprite->tint, (eng::Color{255, 255, 255, 1}));
  m.e.step(kDt);
  EXPECT_NEAR(p->sprite->tint.a, 0.915f, 1e-5);
  // Down to the bottom: it passes 0 by less than a step and turns in the same frame.
  p->sprite->tint.a = 0.065f;
  m.e.step(kDt);
  EXPECT_NEAR(p->sprite->tint.a, -0.02f, 1e-5);
  m.e.step(kDt);
  EXPECT_NEAR(p->sprite->tint.a, 0.065f, 1e-5);
  EXPECT_TRUE(t->increasing);
  // No longer eligible: full opacity next frame, halo hidden, ring black, flags kept.
  t->is_eligible = false;
  m.e.step(kDt);
  EXPECT_FLOAT_EQ(p->sprite->tint.a, 1);
  EXPECT_FALSE(p->child(1)->active_self());
  EXPECT_TRUE(p->child(0)->active_self());
  EXPECT_EQ(p->child(2)->sprite->tint, (eng::Color{0, 0, 0, 1}));
  EXPECT_TRUE(t->increasing);
  EXPECT_FALSE(t->decresing);
}

TEST(SmallAnimations, BorderArrowAndSpinnersStepPerFrame) {
  MatchDriver m(0);
  BoardController* bc = m.bc;
  eng::Object* border = bc->master_border_shine[1][0];
  auto* bs = border->get<border_shine>();
  border->sprite->tint.a = 0.49f;
  bs->increasing = bs->decresing = false;
  m.e.step(kDt);
  EXPECT_NEAR(border->sprite->tint.a, 0.525f, 1e-5);  // rises past the top by less than a step
  m.e.step(kDt);
  EXPECT_NEAR(border->sprite->tint.a, 0.525f, 1e-5);  // a turn at the top costs a frame
  m.e.step(kDt);
  EXPECT_NEAR(border->sprite->tint.a, 0.49f, 1e-5);
  EXPECT_FALSE(border->sprite->visible) << "hidden borders keep pulsing";
  bs->i_won = true;
  m.e.run_frames(3);
  EXPECT_EQ(border->sprite->tint, (eng::Color{0, 0, 0, 0.5f}));

  eng::Object* arr = bc->arrow;
  auto* a = arr->get<arrow>();
  ASSERT_NE(a, nullptr);
  arr->ui->offset.y = 50;
  a->increasing = a->decresing = false;
  m.e.run_frames(30);
  EXPECT_FLOAT_EQ(arr->ui->offset.y, 80);  // rose 1 a frame, then turned
  m.e.run_frames(20);
  EXPECT_FLOAT_EQ(arr->ui->offset.y, 61);
  arr->ui->offset.y = 90;
  a->increasing = a->decresing = false;
  m.e.step(kDt);
  EXPECT_FLOAT_EQ(arr->ui->offset.y, 90);  // above the top: first turns to falling
  m.e.step(kDt);
  EXPECT_FLOAT_EQ(arr->ui->offset.y, 89);

  eng::Object* ring = m.e.create("ring");
  ring->add<rotate_ring>();
  eng::Object* spinner = m.e.create("spinner");
  spinner->add<loading>();
  eng::Object* arc = m.e.create("arc", spinner);
  m.e.run_frames(11);
  EXPECT_FLOAT_EQ(ring->rotation.z, -22);
  EXPECT_FLOAT_EQ(arc->rotation.z, -22);
  EXPECT_FLOAT_EQ(spinner->rotation.z, 0);
}

struct CameraTest : ::testing::Test {
  MatchDriver m{2};
  eng::Object* cam = nullptr;
  NewBehaviourScript* nb = nullptr;
  void SetUp() override {
    cam = m.e.main_camera();
    nb = cam->get<NewBehaviourScript>();
  }
  float size() const { return cam->camera->ortho_size; }
  // Two fingers from a distance apart to b apart, about the screen centre.
  void pinch(float from, float to) {
    eng::Vec2 c{270, 480};
    m.e.feed({eng::InputEvent::Down, 1, {c.x - from / 2, c.y}, {}, 0});
    m.e.feed({eng::InputEvent::Down, 2, {c.x + from / 2, c.y}, {}, 0});
    m.e.step(kDt);
    m.e.feed({eng::InputEvent::Move, 1, {c.x - to / 2, c.y}, {}, 0});
    m.e.feed({eng::InputEvent::Move, 2, {c.x + to / 2, c.y}, {}, 0});
    m.e.step(kDt);
    m.e.feed({eng::InputEvent::Up, 1, {c.x - to / 2, c.y}, {}, 0});
    m.e.feed({eng::InputEvent::Up, 2, {c.x + to / 2, c.y}, {}, 0});
    m.e.step(kDt);
    m.e.step(kDt);
  }
  void drag(eng::Vec2 from, eng::Vec2 to) {
    m.e.feed({eng::InputEvent::Down, 0, from, {}, 0});
    m.e.step(kDt);
    m.e.feed({eng::InputEvent::Move, 0, to, {}, 0});
    m.e.step(kDt);
    m.e.feed({eng::InputEvent::Up, 0, to, {}, 0});
    m.e.step(kDt);
    m.e.run_for(0.5);  // no double tap with the next press
  }
};

TEST_F(CameraTest, PinchZoomsWithinItsRangeAndSnapsWhenClosing) {
  pinch(100, 300);  // apart: zoom in on the current centre
  EXPECT_NEAR(size(), 7.06f - 200 * nb->orthoZoomSpeed, 1e-4);
  EXPECT_EQ(cam->position(), (eng::Vec3{0, 0, -10}));
  pinch(100, 2000);
  EXPECT_FLOAT_EQ(size(), 1.7f);
  drag({270, 480}, {370, 480});
  EXPECT_LT(cam->position().x, -0.3f);  // the view follows the finger
  pinch(300, 250);                   // together: back to the centre, then out
  EXPECT_EQ(cam->position(), (eng::Vec3{0, 0, -10}));
  EXPECT_NEAR(size(), 1.7f + 50 * nb->orthoZoomSpeed, 1e-4);
  pinch(3000, 10);
  EXPECT_FLOAT_EQ(size(), 7.06f);
}

TEST_F(CameraTest, DragOnlyBelowTheRestingSizeAndInsideTheBoard) {
  drag({270, 480}, {400, 600});
  EXPECT_EQ(cam->position(), (eng::Vec3{0, 0, -10})) << "no drag when zoomed out";
  pinch(100, 400);
  eng::Vec2 start{270, 480};
  drag(start, {start.x + 60, start.y});
  // The world point first touched stays under the finger.
  eng::Vec3 under = m.e.screen_to_world({start.x + 60, start.y});
  EXPECT_NEAR(under.x, 0, 1e-3);
  for (int i = 0; i < 4; ++i) drag({0, 480}, {540, 0});  // far: clamped to the board's bounds
  eng::Rect b = nb->object_1->sprite_bounds();
  EXPECT_NEAR(cam->position().x, -b.w / 2, 1e-4);
  EXPECT_NEAR(cam->position().y, -b.h / 2, 1e-4);
  EXPECT_FLOAT_EQ(cam->position().z, -10);
}

TEST_F(CameraTest, DoubleTapAndEveryMoveRestoreTheRestingView) {
  pinch(100, 400);
  drag({270, 480}, {330, 520});
  ASSERT_NE(cam->position(), (eng::Vec3{0, 0, -10}));
  m.e.tap_at({10, 10});
  m.e.run_frames(3);
  m.e.tap_at({10, 10});
  m.e.run_frames(2);
  EXPECT_EQ(cam->position(), (eng::Vec3{0, 0, -10}));
  EXPECT_FLOAT_EQ(size(), 7.06f);

  pinch(100, 400);
  // A move resets the view, even mid-zoom: the piece leaves its yard on a six.
  m.bc->show_roll(6);
  m.bc->move_token(m.piece_obj(0, 0));
  EXPECT_EQ(cam->position(), (eng::Vec3{0, 0, -10}));
  EXPECT_FLOAT_EQ(size(), 7.06f);
}

}  // namespace
