// The leaderboard: a title, two tabs, ten ranked rows with medals for the
// top three, the player's own row standing out below them, and a home button.
#include <string>
#include <tuple>

#include "online/leaderboard.h"
#include "scenes/common.h"
#include "scenes/ui.h"
#include "shell/button_handler.h"

namespace scenes {

namespace {

using eng::Color;
using eng::Object;

const Color kInk{0.16f, 0.18f, 0.26f, 1};
const Color kMuted{0.45f, 0.48f, 0.58f, 1};
const Color kWhite{1, 1, 1, 1};
const Color kOrange{0.96f, 0.55f, 0.18f, 1};
// The top three rows carry a wash of their medal's metal.
const Color kRowTint[3] = {{1.0f, 0.86f, 0.35f, 0.28f}, {0.7f, 0.75f, 0.84f, 0.3f}, {0.85f, 0.55f, 0.3f, 0.24f}};
const Color kStripe{0.16f, 0.18f, 0.26f, 0.05f};

constexpr float kCardW = 980, kRowH = 100, kHeaderH = 80, kCardTop = 530;
constexpr float kRankX = -375, kNameX = -40, kScoreX = 320, kDetailX = 130;

void row_cells(eng::Engine& e, leaderboard* lb, Object* row, int i, float font, Color ink, bool bold) {
  std::string n = std::to_string(i);
  Object* r = ui::text(e, "rank_" + n, row, "", ui::kCenter, {kRankX, 0}, {120, kRowH - 20}, font, ink, true);
  Object* name = ui::text(e, "name_" + n, row, "", ui::kCenter, {kNameX, 0}, {520, kRowH - 20}, font, ink, bold);
  name->ui->align = eng::Align::Left;
  Object* score = ui::text(e, "score_" + n, row, "", ui::kCenter, {kScoreX, 0}, {200, kRowH - 20}, font, ink, true);
  score->ui->align = eng::Align::Right;
  // Wins / matches, on the Online tab only; the names keep their room on the others.
  Object* detail = ui::text(e, "detail_" + n, row, "", ui::kCenter, {kDetailX, 0}, {170, kRowH - 20}, font * 0.72f,
                            ink, false);
  detail->ui->align = eng::Align::Right;
  lb->ranks.push_back(r);
  lb->names.push_back(name);
  lb->scores.push_back(score);
  lb->details.push_back(detail);
}

void build_leaderboard(eng::Engine& e) {
  ensure_process_objects(e);
  Object* canvas = backdrop(e);

  Object* o = e.create("leaderboard");
  auto* bh = o->add<Button_Handler>();
  auto* lb = o->add<leaderboard>();

  ui::image(e, "trophy", canvas, "badge_1", ui::kTop, {0, -120}, {150, 150});
  ui::text(e, "title", canvas, "Leaderboard", ui::kTop, {0, -275}, {900, 120}, 100, kWhite, true);
  ui::icon_button(e, "home_btn", canvas, "icon_home", ui::kTopLeft, {95, -95}, 120, [bh] { bh->go_to_home(); });

  // Tabs: the selected one is a solid orange button, the other a faint one.
  const leaderboard::Look selected{"button", kOrange, kWhite};
  const leaderboard::Look unselected{"button", {0.85f, 0.88f, 0.95f, 0.22f}, {0.8f, 0.83f, 0.9f, 1}};
  lb->vs_comp_sprites = {selected, unselected};
  lb->vs_multi_sprites = {selected, unselected};
  lb->online_sprites = {selected, unselected};
  lb->vs_comp = ui::button(e, "vs_comp", canvas, "vs Computer", ui::kTop, {-330, -430}, {320, 120},
                           [lb] { lb->show_vs_comp(); });
  lb->vs_multi = ui::button(e, "vs_multi", canvas, "Multiplayer", ui::kTop, {0, -430}, {320, 120},
                            [lb] { lb->show_vs_multi(); });
  lb->online = ui::button(e, "vs_online", canvas, "Online", ui::kTop, {330, -430}, {320, 120},
                          [lb] { lb->show_online(); });
  for (Object* tab : {lb->vs_comp, lb->vs_multi, lb->online}) tab->ui->font_size = 42;

  // The table: a header and ten rows on a card.
  const float card_h = 30 + kHeaderH + 10 * kRowH + 40;
  Object* card = ui::image(e, "card", canvas, "panel", ui::kTop, {0, -kCardTop - card_h / 2}, {kCardW, card_h},
                           {1, 1, 1, 1}, true);
  Object* header = ui::group(e, "header", card, ui::kTop, {0, -30 - kHeaderH / 2}, {kCardW - 60, kHeaderH});
  for (auto [label, x, al] : {std::tuple{"#", kRankX, eng::Align::Center}, std::tuple{"Player", kNameX, eng::Align::Left},
                              std::tuple{"Score", kScoreX, eng::Align::Right}}) {
    float w = al == eng::Align::Left ? 520.0f : (al == eng::Align::Right ? 200.0f : 120.0f);
    Object* h = ui::text(e, std::string("head_") + label, header, label, ui::kCenter, {x, 0}, {w, 60}, 40, kMuted, true);
    h->ui->align = al;
    if (al == eng::Align::Right) lb->score_head = h;
  }
  lb->detail_head = ui::text(e, "head_record", header, "W / M", ui::kCenter, {kDetailX, 0}, {170, 60}, 40, kMuted, true);
  lb->detail_head->ui->align = eng::Align::Right;
  lb->online_name_width = 520 - 190;
  for (int i = 0; i < leaderboard::kRows; ++i) {
    float y = -30 - kHeaderH - kRowH * (static_cast<float>(i) + 0.5f);
    const eng::Vec2 row_size{kCardW - 100, kRowH - 8};
    Object* row = ui::image(e, "row_" + std::to_string(i), card, "", ui::kTop, {0, y}, row_size,
                            i % 2 == 1 ? kStripe : Color{1, 1, 1, 0});
    if (i < 3) {
      // The metal's wash and the medal show only on a filled row.
      Object* wash = ui::image(e, "wash_" + std::to_string(i), row, "", ui::kCenter, {}, row_size, kRowTint[i]);
      ui::image(e, "medal_" + std::to_string(i), wash, "badge_" + std::to_string(i + 1), ui::kCenter, {kRankX, 4},
                {96, 96});
      lb->row_marks.push_back(wash);
    }
    row_cells(e, lb, row, i, i < 3 ? 50 : 46, i < 3 ? kInk : Color{0.24f, 0.26f, 0.34f, 1}, i < 3);
    // The medal carries the number of the top three.
    if (i < 3) lb->ranks.back()->ui->text_color.a = 0;
  }

  lb->empty_note = ui::text(e, "empty_note", card, "No scores yet.\nWin a match to get on the board!", ui::kTop,
                            {0, -30 - kHeaderH - kRowH * 2.5f}, {kCardW - 160, 2 * kRowH}, 50, kMuted, true);

  // The player's own row, below the card.
  Object* mine = ui::image(e, "my_row", canvas, "button", ui::kTop, {0, -kCardTop - card_h - 100}, {kCardW, 140},
                           kOrange, true);
  row_cells(e, lb, mine, leaderboard::kRows, 56, kWhite, true);
}

}  // namespace

void register_leaderboard_scene() { eng::register_scene("leaderboard", build_leaderboard); }

}  // namespace scenes
