// Text as players see it: every script of a name draws as glyphs, in its
// own direction; long names keep a readable size and are cut; a focused
// field shows its caret and its selection.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/sdl/renderer.h"
#include "render_fixture.h"
#include "platform/sdl/text_runs.h"

namespace {

using sdl::text::split;

// Runs as "text:face:dir" in visual order.
std::string runs_of(const std::string& s) {
  sdl::text::Line l = split(s, [](char32_t c) { return c >= 0x3000 ? 1 : 0; });
  std::string out = l.rtl ? "R|" : "L|";
  for (auto& r : l.runs) out += s.substr(r.begin, r.end - r.begin) + ":" + std::to_string(r.face) + (r.rtl ? "r " : "l ");
  return out;
}

TEST(LookText, RunsFollowFontAndDirection) {
  struct Case {
    std::string text, runs;
  } cases[] = {
      {"Ana", "L|Ana:0l "},
      {"Дмитрий Ἀλέξης", "L|Дмитрий Ἀλέξης:0l "},
      {"דוד כהן", "R|דוד כהן:0r "},
      // Latin before Arabic: the Arabic run reads right to left on its own.
      {"Ali علي", "L|Ali :0l علي:0r "},
      // Arabic first: the line is right to left, so the Latin run goes left.
      {"علي Ali", "R|Ali:0l علي :0r "},
      // Digits keep their order inside right-to-left text.
      {"علي 12", "R|12:0l علي :0r "},
      {"张伟 Li", "L|张伟:1l  Li:0l "},
  };
  for (auto& c : cases) EXPECT_EQ(runs_of(c.text), c.runs) << c.text;
  // Broken bytes decode as replacement characters, one each.
  auto cps = sdl::text::decode("a\xff\xc3");
  ASSERT_EQ(cps.size(), 3u);
  EXPECT_EQ(cps[1].c, 0xFFFDu);
  EXPECT_EQ(cps[2].c, 0xFFFDu);
}

class LookRender : public RenderSurface {
 protected:
  // The picture as a string of ink / no ink, and the ink's bounds.
  struct Ink {
    std::string mask;
    int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
    int count = 0;
  };
  Ink ink() const {
    Ink k;
    uint32_t bg = pixel(1, 1);
    for (int y = 0; y < surface_->h; ++y)
      for (int x = 0; x < surface_->w; ++x) {
        bool on = pixel(x, y) != bg;
        k.mask.push_back(on ? '#' : '.');
        if (!on) continue;
        ++k.count;
        k.x0 = std::min(k.x0, x), k.x1 = std::max(k.x1, x), k.y0 = std::min(k.y0, y), k.y1 = std::max(k.y1, y);
      }
    return k;
  }
  Ink draw_text(const std::string& t, eng::Vec2 size = {900, 200}, float font = 80) {
    eng::Engine e;
    eng::Object* o = e.create("t");
    o->ui = std::make_unique<eng::UiElement>();
    o->ui->kind = eng::UiKind::Text;
    o->ui->size = size;
    o->ui->text = t;
    o->ui->font_size = font;
    o->ui->text_color = {1, 1, 1, 1};
    rend_->draw(e, true);
    return ink();
  }

};

// Two different letters of a script that a font lacks would both draw as the
// same box.
TEST_F(LookRender, EveryScriptOfANameDrawsAsGlyphs) {
  EXPECT_EQ(rend_->fallback_fonts(), 2) << "tools/setup.sh installs fonts-droid-fallback and fonts-nanum";
  const char* pairs[][2] = {{"A", "Z"}, {"Ω", "Ж"}, {"ب", "ع"}, {"ש", "ל"}, {"张", "李"}, {"あ", "カ"}, {"한", "국"}};
  for (auto& p : pairs) {
    Ink a = draw_text(p[0]), b = draw_text(p[1]);
    EXPECT_GT(a.count, 20) << p[0];
    EXPECT_TRUE(a.mask != b.mask) << p[0] << " and " << p[1] << " draw alike";
  }
}

// The page starts with DejaVu alone and adds a font when text needs one: the
// renderer says which character no font has, and text drawn as boxes before
// the font came is drawn again with it.
TEST_F(LookRender, AFontAddedLaterDrawsWhatWasBoxes) {
  const std::string symbols = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
  if (!std::ifstream(symbols)) GTEST_SKIP() << "no " << symbols << " (Debian's fonts-symbola)";
  std::vector<char32_t> missing;
  rend_->on_missing_glyph([&](char32_t c) { missing.push_back(c); });
  const int before = rend_->fallback_fonts();
  Ink die = draw_text("\U0001F3B2");
  EXPECT_NE(std::find(missing.begin(), missing.end(), U'\U0001F3B2'), missing.end());
  rend_->add_fallback_font(symbols);
  rend_->add_fallback_font(symbols);
  EXPECT_EQ(rend_->fallback_fonts(), before + 1) << "a font is added once";
  missing.clear();
  Ink die2 = draw_text("\U0001F3B2"), face2 = draw_text("\U0001F600");
  EXPECT_TRUE(die2.mask != face2.mask) << "two emoji draw alike after the font came";
  EXPECT_TRUE(die2.mask != die.mask) << "the die is still drawn as it was before the font came";
  EXPECT_GT(die2.count, 200);
  EXPECT_TRUE(missing.empty());
}

TEST_F(LookRender, LongNamesKeepAReadableSizeAndAreCut) {
  // 300 x 70 canvas units: a name that would have to shrink to a few pixels.
  const std::string name = "Maximilian Alexander von Habsburg-Lothringen";
  Ink cut = draw_text(name, {300, 70}, 60);
  Ink short_one = draw_text("Max", {300, 70}, 60);
  EXPECT_LE(cut.x1 - cut.x0, 150 + 2);
  // Cap height of the cut name stays near that of a name that fits.
  EXPECT_GE(cut.y1 - cut.y0, (short_one.y1 - short_one.y0) * 5 / 10);
  // On the board: a label with room for a few letters.
  eng::Engine e;
  eng::Object* cam = e.create("cam");
  cam->camera = std::make_unique<eng::Camera>();
  eng::Object* l = e.create("name");
  l->label = std::make_unique<eng::Label>();
  l->label->text = name;
  l->label->color = {1, 1, 1, 1};
  l->label->height = 0.4f;
  l->label->max_width = 1.75f;
  rend_->draw(e, true);
  Ink k = ink();
  float ppu = 960 / (2 * 7.06f);
  EXPECT_LE(k.x1 - k.x0, static_cast<int>(1.75f * ppu) + 2);
  EXPECT_GE(k.y1 - k.y0, static_cast<int>(0.4f * ppu * 0.6f * 0.6f));
}

TEST_F(LookRender, AFocusedFieldShowsItsCaretAndSelection) {
  auto field = [&](size_t caret, bool selected) {
    eng::Engine e;
    eng::Object* o = e.create("in");
    o->ui = std::make_unique<eng::UiElement>();
    o->ui->kind = eng::UiKind::Input;
    o->ui->size = {600, 120};
    o->ui->color = {0, 0, 0, 0};  // no background: only text, caret and selection
    o->ui->text_color = {1, 1, 1, 1};
    o->ui->value = "Ana Lu";
    o->ui->focused = true;
    o->ui->caret = caret;
    o->ui->all_selected = selected;
    rend_->draw(e, true);  // time 0: the caret is in its visible half
    return ink();
  };
  Ink at_end = field(6, false), at_start = field(0, false);
  EXPECT_GT(at_end.x1, at_start.x1);
  EXPECT_LT(at_start.x0, at_end.x0);
  // The selection fills the text's rows behind the glyphs.
  Ink sel = field(6, true);
  EXPECT_GT(sel.count, at_end.count * 3);
}

}  // namespace
