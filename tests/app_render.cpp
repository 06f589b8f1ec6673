// The renderer on an off-screen software target: text stays inside its box,
// and changing sizes do not redraw artwork every frame.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/sdl/renderer.h"
#include "render_fixture.h"
#include "shell/toast.h"

namespace {

class Render : public RenderSurface {};

eng::Object* text_box(eng::Engine& e, const std::string& text, eng::Vec2 size, float font) {
  eng::Object* o = e.create("t");
  o->ui = std::make_unique<eng::UiElement>();
  o->ui->kind = eng::UiKind::Text;
  o->ui->size = size;
  o->ui->text = text;
  o->ui->font_size = font;
  o->ui->text_color = {1, 1, 1, 1};
  return o;
}

TEST_F(Render, TextShrinksOrWrapsToStayInItsBox) {
  struct Case {
    std::string text;
    eng::Vec2 size;  // canvas units
    float font;
    bool several_lines;
  } cases[] = {
      {"Fits", {400, 120}, 60, false},
      {"A rather long caption for a small button", {300, 70}, 60, false},
      {"Words that need several lines to fit into this box", {360, 400}, 70, true},
      {"Unbreakablewordthatiswiderthanthebox", {300, 300}, 80, false},
      {"Line one\nLine two", {500, 300}, 60, true},
  };
  for (auto& c : cases) {
    eng::Engine e;
    text_box(e, c.text, c.size, c.font);
    rend_->draw(e, true);
    // The box in window pixels: centred, half the canvas size.
    int w = static_cast<int>(c.size.x / 2), h = static_cast<int>(c.size.y / 2);
    int x0 = 270 - w / 2, y0 = 480 - h / 2;
    uint32_t bg = pixel(2, 2);
    int inside = 0, outside = 0, top = 1 << 30, bottom = -1;
    for (int y = 0; y < surface_->h; ++y)
      for (int x = 0; x < surface_->w; ++x) {
        if (pixel(x, y) == bg) continue;
        bool in = x >= x0 - 1 && x <= x0 + w + 1 && y >= y0 - 1 && y <= y0 + h + 1;
        (in ? inside : outside)++;
        if (in) top = std::min(top, y), bottom = std::max(bottom, y);
      }
    EXPECT_EQ(outside, 0) << c.text;
    EXPECT_GT(inside, 30) << c.text;
    // Several lines of ink reach well beyond one line's height.
    int ink_h = bottom - top;
    if (c.several_lines)
      EXPECT_GT(ink_h, static_cast<int>(c.font / 2 * 1.3f)) << c.text;
    else
      EXPECT_LT(ink_h, static_cast<int>(c.font / 2 * 1.3f)) << c.text;
  }
}

// A toast that has ended leaves the screen as it was: its box and its text
// both go, not a faint copy of the text.
TEST_F(Render, AToastLeavesNothingBehind) {
  eng::Engine e;
  auto frame = [&] {
    rend_->draw(e, true);
    const auto* p = static_cast<const uint32_t*>(surface_->pixels);
    return std::vector<uint32_t>(p, p + static_cast<size_t>(surface_->h) * (surface_->pitch / 4));
  };
  const std::vector<uint32_t> before = frame();
  Toast::show(e, "No Internet", false);
  e.run_for(1.0);
  EXPECT_NE(frame(), before) << "the toast is not drawn";
  e.run_for(Toast::kShort);
  const std::vector<uint32_t> after = frame();
  size_t left = 0;
  for (size_t i = 0; i < after.size(); ++i) left += after[i] != before[i];
  EXPECT_EQ(left, 0u) << "pixels the ended toast left";
}

TEST_F(Render, ChangingSizesUseALadderAndRestingOnesAreExact) {
  eng::Engine e;
  eng::Object* cam = e.create("cam");
  cam->camera = std::make_unique<eng::Camera>();
  cam->camera->ortho_size = 5;
  eng::Object* s = e.create("piece");
  s->sprite = std::make_unique<eng::Sprite>();
  s->sprite->image = "piece_ring";
  s->scale = {0.2f, 0.2f, 1};
  e.tween(s, eng::TweenProp::Scale, {3, 3, 1}, 1.0, eng::Ease::Linear);
  rend_->draw(e);
  while (e.tween_count(s) > 0) {
    e.step(1.0 / 60);
    rend_->draw(e);
  }
  // 60 different sizes from 19 px to 288 px, but a few ladder steps only.
  int during = rend_->stats().art_drawn;
  EXPECT_LE(during, 20);
  EXPECT_GE(during, 5);
  // At rest the picture is drawn once at its exact size, then reused.
  rend_->draw(e);
  EXPECT_EQ(rend_->stats().art_drawn, during + 1);
  for (int i = 0; i < 5; ++i) rend_->draw(e);
  EXPECT_EQ(rend_->stats().art_drawn, during + 1);
  EXPECT_EQ(sdl::Renderer::ladder(100), 112);
  EXPECT_EQ(sdl::Renderer::ladder(3000), 2048);
}

TEST_F(Render, EvictsLeastRecentlyUsedBeyondItsBudget) {
  eng::Engine e;
  eng::Object* t = text_box(e, "", {800, 200}, 60);
  rend_->set_budget(size_t{2} << 20);
  for (int i = 0; i < 200; ++i) {
    t->ui->text = "caption " + std::to_string(i);
    rend_->draw(e, true);
  }
  EXPECT_LE(rend_->stats().bytes, size_t{2} << 20);
  EXPECT_GT(rend_->stats().textures, 0u);
}

}  // namespace
