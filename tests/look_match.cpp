// The match as players see it: the frame around the board stays on screen
// and tappable at every zoom; the cues say whose turn it is and what just
// happened; panels fade in and end panels celebrate; the local setup and
// the rules page read at a glance.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "match_fixture.h"
#include "pieces/camera.h"
#include "pieces/effects.h"
#include "pieces/match_cues.h"

namespace {

// Window pixels of an object's centre and width, as drawn.
struct OnScreen {
  eng::Vec2 at;
  float w;
};
OnScreen on_screen(eng::Engine& e, eng::Object* o) {
  if (o->ui) {
    eng::Rect r = e.ui_rect(o);
    return {e.canvas_to_screen({r.x + r.w / 2, r.y + r.h / 2}), r.w * e.canvas_viewport().w / eng::kCanvasW};
  }
  eng::Rect b = o->sprite_bounds();
  eng::Vec2 a = e.world_to_screen({b.x, b.y, 0}), c = e.world_to_screen({b.x + b.w, b.y + b.h, 0});
  return {e.world_to_screen(o->position()), std::fabs(c.x - a.x)};
}

// Two fingers spread over the board to the closest zoom, then a drag.
void pinch_in_and_pan(eng::Engine& e) {
  eng::Vec2 c{270, 480};
  e.feed({eng::InputEvent::Down, 0, {c.x - 20, c.y}, {}, 0});
  e.feed({eng::InputEvent::Down, 1, {c.x + 20, c.y}, {}, 0});
  e.step(1.0 / 60);
  for (int k = 1; k <= 12; ++k) {
    float d = 20 + 30.0f * static_cast<float>(k);
    e.feed({eng::InputEvent::Move, 0, {c.x - d, c.y}, {}, 0});
    e.feed({eng::InputEvent::Move, 1, {c.x + d, c.y}, {}, 0});
    e.step(1.0 / 60);
  }
  e.feed({eng::InputEvent::Up, 0, {c.x - 380, c.y}, {}, 0});
  e.feed({eng::InputEvent::Up, 1, {c.x + 380, c.y}, {}, 0});
  e.step(1.0 / 60);
  e.feed({eng::InputEvent::Down, 0, {200, 500}, {}, 0});
  e.step(1.0 / 60);
  for (int k = 1; k <= 6; ++k) {
    e.feed({eng::InputEvent::Move, 0, {200.0f + 20 * k, 500.0f - 25 * k}, {}, 0});
    e.step(1.0 / 60);
  }
  e.feed({eng::InputEvent::Up, 0, {320, 350}, {}, 0});
  e.run_for(0.5);
}

TEST(LookMatch, TheFrameStaysOnScreenAndTappableAtFullZoom) {
  for (int n : {4, 0}) {
    SCOPED_TRACE(n);
    MatchDriver m(n);
    m.e.run_for(0.5);
    std::vector<eng::Object*> frame;
    for (const char* name : {"yellow_frame", "red_frame", "pause_btn", "sound_off_btn", "background"})
      if (eng::Object* o = m.e.find(name)) frame.push_back(o);
    if (n == 4)
      for (eng::Object* d : m.bc->master_dice) frame.push_back(d->parent());
    else
      frame.push_back(m.bc->die_object);
    ASSERT_GE(frame.size(), 6u);
    std::vector<OnScreen> rest;
    for (eng::Object* o : frame) rest.push_back(on_screen(m.e, o));
    eng::Vec2 board_rest = m.e.world_to_screen({0, 0, 0});

    pinch_in_and_pan(m.e);
    eng::Object* cam = m.e.main_camera();
    EXPECT_FLOAT_EQ(cam->camera->ortho_size, NewBehaviourScript::kMinSize);
    EXPECT_GT(eng::distance(m.e.world_to_screen({0, 0, 0}), board_rest), 50) << "the board itself moved";
    for (size_t i = 0; i < frame.size(); ++i) {
      OnScreen now = on_screen(m.e, frame[i]);
      EXPECT_LT(eng::distance(now.at, rest[i].at), 1.0f) << frame[i]->name;
      // (The waiting die bobs a little; the rest keeps its size.)
      if (frame[i] != m.bc->die_object) {
        EXPECT_NEAR(now.w, rest[i].w, 1.0f) << frame[i]->name;
      }
    }
    // The die of the seat to play still takes the tap, over the zoomed board.
    m.e.random().queue({3});
    m.tap(n == 4 ? m.bc->master_dice[0] : m.bc->die_object);
    m.e.step(1.0 / 60);
    m.e.step(1.0 / 60);
    EXPECT_TRUE(m.bc->is_dieRolled);
  }
}

match_cues* cues_of(MatchDriver& m) { return m.e.find("match_cues")->get<match_cues>(); }

TEST(LookMatch, CuesSayWhatHappened) {
  struct Case {
    const char* name;
    int players;
    std::map<int, std::deque<int>> rolls;
    std::string said;
  } cases[] = {
      {"the person's turn", 0, {}, "Your turn"},
      {"a roll with nothing to move", 4, {{0, {3}}}, "No move"},
      {"rolls that move", 4, {{0, {6, 3}}}, ""},
      {"a third six", 4, {{0, {6, 6, 6}}}, "Third six: turn lost"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    MatchDriver m(c.players);
    match_cues* cues = cues_of(m);
    m.e.step(1.0 / 60);
    if (c.players == 0) {
      EXPECT_EQ(cues->showing(), c.said);
      continue;
    }
    // Watch every frame: notes last about a second.
    std::set<std::string> seen;
    m.rolls = c.rolls;
    m.play_until([&] {
      if (!cues->showing().empty()) seen.insert(cues->showing());
      return m.bc->turn != 0;
    });
    m.e.run_for(0.1);
    if (!cues->showing().empty()) seen.insert(cues->showing());
    if (c.said.empty())
      EXPECT_EQ(seen.count("No move") + seen.count("Third six: turn lost"), 0u);
    else
      EXPECT_TRUE(seen.count(c.said)) << c.said;
  }
}

TEST(LookMatch, TheSeatToPlayIsLitAndPipsCountPiecesHome) {
  MatchDriver m(4);
  m.e.run_for(0.6);
  auto brightness = [&](const char* name) {
    eng::Object* card = m.e.find(name)->find_child("card");
    return card->sprite->tint.r;
  };
  EXPECT_GT(brightness("yellow_frame"), 0.95f);
  EXPECT_LT(brightness("green_frame"), 0.6f);
  // Yellow's roll passes the turn to green, whose card lights up.
  m.rolls[0] = {3};
  m.play_until([&] { return m.bc->turn == 1; });
  m.e.run_for(0.6);
  EXPECT_LT(brightness("yellow_frame"), 0.6f);
  EXPECT_GT(brightness("green_frame"), 0.95f);
  // Two of yellow's pieces home: two pips in yellow.
  m.place_on_path(0, 0, 57);
  m.place_on_path(0, 2, 57);
  m.e.step(1.0 / 60);
  int on = 0;
  for (int i = 0; i < 4; ++i)
    on += m.e.find("yellow_frame")->find_child("pip" + std::to_string(i))->sprite->image == "piece_body_yellow";
  EXPECT_EQ(on, 2);
  // The avatar's initial is the name's.
  EXPECT_EQ(m.e.find("green_frame")->find_child("initial")->label->text, "B");
}

TEST(LookMatch, ACaptureBurstsAndTheVictimLeavesATrail) {
  MatchDriver m(4);
  match_cues* cues = cues_of(m);
  // Yellow out and five on (square 6); green out and one on (15); yellow
  // six and three lands on it.
  m.rolls[0] = {6, 5, 6, 3, 2};
  m.picks[0] = {0, 0};
  m.rolls[1] = {6, 1};
  m.rolls[2] = {2};
  m.rolls[3] = {2};
  size_t most = 0;
  bool captured = false;
  m.play_until([&] {
    most = std::max(most, cues->effects());
    captured = captured || !m.bc->to_kill.empty();
    return captured && m.piece(1, 0)->is_dead && m.e.tween_count(m.piece_obj(1, 0)) == 0;
  });
  ASSERT_TRUE(captured);
  EXPECT_GE(most, 3u) << "a burst and a trail";
  m.e.run_for(1.0);
  EXPECT_EQ(cues->effects(), 0u) << "effects end";
}

TEST(LookMatch, PanelsFadeInAndEndPanelsCelebrateAWin) {
  {
    MatchDriver m(0);
    eng::Object* dim = m.bc->paused->child(0);
    m.bc->opn_paused();
    m.e.step(1.0 / 60);
    m.e.step(1.0 / 60);
    float early = dim->ui->color.a;
    // While the panel is still small its dimmer covers the whole screen.
    eng::Rect r = m.e.ui_rect(dim);
    EXPECT_GE(r.w, eng::kCanvasW);
    EXPECT_GE(r.h, eng::kCanvasH);
    m.e.run_for(0.4);
    EXPECT_LT(early, 0.3f);
    EXPECT_NEAR(dim->ui->color.a, 0.55f, 1e-3);
  }

  for (bool person_wins : {true, false}) {
    SCOPED_TRACE(person_wins);
    MatchDriver g(0);
    int seat = person_wins ? 0 : 1;
    for (int i = 0; i < 4; ++i) g.place_on_path(seat, i, i == 0 ? 56 : 57);
    g.rolls[seat] = {1};
    if (!person_wins) g.rolls[0] = {2};
    g.play_until([&] { return g.bc->is_gameover_open; });
    g.e.run_for(0.5);
    auto* cel = g.bc->game_over_panel->get<celebrate>();
    ASSERT_NE(cel, nullptr);
    EXPECT_EQ(cel->pieces() > 0, person_wins);
    g.e.run_for(4);
    EXPECT_EQ(cel->pieces(), 0u);
  }
}

TEST(LookShell, LocalSetupShowsTheChoiceAndEachRowsColour) {
  eng::Engine e{3};
  scenes::register_all();
  e.load_scene_now("local_setting");
  e.step(1.0 / 60);
  auto chip_colour = [&](int n) { return e.find("chip_" + std::to_string(n))->ui->color; };
  auto token = [&](int row) { return e.find("row_token_" + std::to_string(row))->ui->image; };
  // Two players: the chosen chip is bright, and rows 3 and 4 are grey.
  EXPECT_GT(chip_colour(2).r, 0.9f);
  EXPECT_LT(chip_colour(2).b, 0.5f);
  EXPECT_GT(chip_colour(3).b, 0.9f);
  EXPECT_EQ(token(2), "piece_body_red");
  EXPECT_EQ(token(3), "pip_off");
  eng::Object* t3 = e.find("toggle_3");
  eng::Rect r = e.ui_rect(t3);
  e.tap_at(e.canvas_to_screen({r.x + r.w / 2, r.y + r.h / 2}));
  e.run_frames(3);
  EXPECT_FALSE(t3->ui->enabled);
  EXPECT_LT(chip_colour(3).b, 0.5f);
  EXPECT_EQ(token(2), "piece_body_green");
  EXPECT_EQ(token(3), "piece_body_red");
  EXPECT_EQ(token(4), "pip_off");
  EXPECT_EQ(e.find("input_4")->ui->placeholder, "Not playing");
}

TEST(LookShell, TheRulesPageScrollsWithinItsLength) {
  eng::Engine e{3};
  scenes::register_all();
  e.load_scene_now("rules");
  e.step(1.0 / 60);
  eng::Object* page = e.find("rules_page");
  auto* sc = page->get<scroll_drag>();
  ASSERT_NE(sc, nullptr);
  EXPECT_GT(sc->range, 0) << "the page is taller than the screen";
  ASSERT_NE(e.find("rule_picture"), nullptr);
  float y0 = page->ui->offset.y;
  // Drag up by a long way: the page goes up, and stops at its end.
  e.feed({eng::InputEvent::Down, 0, {270, 900}, {}, 0});
  e.step(1.0 / 60);
  for (int k = 1; k <= 20; ++k) {
    e.feed({eng::InputEvent::Move, 0, {270, 900.0f - 45 * k}, {}, 0});
    e.step(1.0 / 60);
  }
  e.feed({eng::InputEvent::Up, 0, {270, 0}, {}, 0});
  e.run_for(1);
  EXPECT_NEAR(page->ui->offset.y - y0, sc->range, 0.5f);
  // And back down past the top: it stops there.
  e.feed({eng::InputEvent::Down, 0, {270, 100}, {}, 0});
  e.step(1.0 / 60);
  for (int k = 1; k <= 20; ++k) {
    e.feed({eng::InputEvent::Move, 0, {270, 100.0f + 45 * k}, {}, 0});
    e.step(1.0 / 60);
  }
  e.feed({eng::InputEvent::Up, 0, {270, 960}, {}, 0});
  e.run_for(1);
  EXPECT_NEAR(page->ui->offset.y, y0, 0.5f);
  // The home button stays on top and takes taps.
  eng::Object* home = e.find("home_btn");
  eng::Rect hr = e.ui_rect(home);
  e.tap_at(e.canvas_to_screen({hr.x + hr.w / 2, hr.y + hr.h / 2}));
  e.run_frames(3);
  EXPECT_EQ(e.scene_name(), "Main_menu");
}

}  // namespace
