// The splash, the main menu, the local match setup and the rules page.
#include <string>

#include "pieces/effects.h"
#include "scenes/common.h"
#include "scenes/ui.h"
#include "shell/button_handler.h"
#include "shell/loader.h"
#include "shell/local_setup.h"
#include "shell/main_menu.h"

namespace scenes {

namespace {

using eng::Object;

const eng::Color kInk{0.16f, 0.18f, 0.26f, 1};
const eng::Color kOrange{0.96f, 0.55f, 0.18f, 1};
const eng::Color kGreen{0.18f, 0.66f, 0.32f, 1};
const eng::Color kBlue{0.18f, 0.5f, 0.86f, 1};

Object* backdrop(eng::Engine& e) {
  Object* cam = e.create("Main Camera");
  cam->local_position = {0, 0, -10};
  cam->camera = std::make_unique<eng::Camera>();
  cam->camera->background = {0.11f, 0.14f, 0.22f, 1};
  Object* canvas = ui::fill(e, "Canvas", nullptr);
  ui::image(e, "bg", canvas, "bg", ui::kCenter, {}, {1080, 1920});
  return canvas;
}

void build_splash(eng::Engine& e) {
  ensure_process_objects(e);
  Object* canvas = backdrop(e);
  Object* logo = ui::image(e, "logo", canvas, "logo", ui::kCenter, {0, 120}, {700, 700}, {1, 1, 1, 0});
  logo->scale = {0.6f, 0.6f, 1};
  ui::text(e, "title", canvas, "LUDO", ui::kCenter, {0, -340}, {900, 180}, 150, {1, 1, 1, 1}, true);
  Object* spin = ui::group(e, "loading", canvas, ui::kBottom, {0, 260}, {120, 120});
  ui::image(e, "loading_arc", spin, "loading", ui::kCenter, {}, {120, 120});
  spin->add<loading>();
  Object* l = e.create("loader");
  l->add<loader>()->logo = logo;
}

void build_main_menu(eng::Engine& e) {
  ensure_process_objects(e);
  Object* canvas = backdrop(e);
  Object* o = e.create("Main_menu");
  auto* mm = o->add<Main_menu>();
  auto* bh = o->add<Button_Handler>();

  Object* ring = ui::image(e, "ring", canvas, "ring", ui::kTop, {0, -520}, {640, 640}, {1, 1, 1, 0.5f});
  ring->add<rotate_ring>();
  ui::image(e, "logo", canvas, "logo", ui::kTop, {0, -520}, {520, 520});
  ui::text(e, "title", canvas, "LUDO", ui::kTop, {0, -900}, {900, 170}, 140, {1, 1, 1, 1}, true);

  ui::button(e, "computer_btn", canvas, "Play vs Computer", ui::kCenter, {0, -170}, {760, 170},
             [bh] { bh->on_computer_play(); }, kOrange);
  ui::button(e, "local_btn", canvas, "Play with Friends", ui::kCenter, {0, -380}, {760, 170},
             [bh] { bh->on_local_setting(); }, kGreen);
  ui::button(e, "rules_btn", canvas, "How to Play", ui::kCenter, {0, -590}, {760, 170}, [bh] { bh->on_rules(); },
             kBlue);

  mm->sound_on = ui::icon_button(e, "sound_on", canvas, "icon_sound_on", ui::kTopRight, {-95, -95}, 120,
                                 [mm] { mm->on_sound(1); });
  mm->sound_off = ui::icon_button(e, "sound_off", canvas, "icon_sound_off", ui::kTopRight, {-95, -95}, 120,
                                  [mm] { mm->on_sound(0); });

  Object* card = nullptr;
  mm->exit_panel = ui::panel(e, "exit_panel", canvas, {860, 640}, &card, "Leaving?");
  ui::text(e, "exit_text", card, "Do you want to quit the game?", ui::kCenter, {0, 60}, {760, 100}, 50, kInk);
  ui::button(e, "exit_yes", card, "Quit", ui::kCenter, {-190, -140}, {330, 140}, [&e] { e.request_quit(); },
             {0.89f, 0.25f, 0.23f, 1});
  ui::button(e, "exit_no", card, "Stay", ui::kCenter, {190, -140}, {330, 140}, [mm] { mm->on_exit_close(); }, kGreen);
}

void build_local_setting(eng::Engine& e) {
  ensure_process_objects(e);
  Object* canvas = backdrop(e);
  Object* o = e.create("local_setting");
  auto* lc = o->add<LOcal>();
  auto* bh = o->add<Button_Handler>();

  ui::text(e, "title", canvas, "Play with Friends", ui::kTop, {0, -200}, {960, 140}, 96, {1, 1, 1, 1}, true);
  Object* card = ui::image(e, "card", canvas, "panel", ui::kCenter, {0, 60}, {940, 1180}, {1, 1, 1, 1}, true);
  ui::text(e, "how_many", card, "Players", ui::kTop, {0, -90}, {800, 90}, 60, kInk, true);
  Object** toggles[3] = {&lc->toggle_2, &lc->toggle_3, &lc->toggle_4};
  for (int i = 0; i < 3; ++i) {
    int n = i + 2;
    *toggles[i] = ui::button(e, "toggle_" + std::to_string(n), card, std::to_string(n), ui::kTop,
                             {-260.0f + 260.0f * static_cast<float>(i), -220}, {200, 130},
                             [lc, n] { lc->on_select(n); }, kBlue);
  }
  const char* colours[] = {"Yellow", "Green", "Red", "Blue"};
  Object** inputs[4] = {&lc->input_1, &lc->input_2, &lc->input_3, &lc->input_4};
  Object** labels[4] = {&lc->txt1, &lc->txt2, &lc->txt3, &lc->txt4};
  for (int i = 0; i < 4; ++i) {
    float y = -400.0f - 165.0f * static_cast<float>(i);
    *labels[i] = ui::text(e, "txt" + std::to_string(i + 1), card, "Player " + std::to_string(i + 1), ui::kTop,
                          {-300, y}, {260, 80}, 46, kInk, true);
    (*labels[i])->ui->align = eng::Align::Left;
    Object* in = ui::element(e, "input_" + std::to_string(i + 1), card, eng::UiKind::Input, ui::kTop, {130, y},
                             {560, 120});
    in->ui->image = "button";
    in->ui->color = {0.93f, 0.94f, 0.97f, 1};
    in->ui->text_color = kInk;
    in->ui->font_size = 50;
    in->ui->placeholder = std::string(colours[i]) + " player's name";
    in->ui->max_chars = 20;
    *inputs[i] = in;
  }
  ui::button(e, "start_btn", canvas, "Start Match", ui::kBottom, {0, 330}, {700, 170}, [lc] { lc->on_submit(); },
             kGreen);
  ui::icon_button(e, "home_btn", canvas, "icon_home", ui::kTopLeft, {95, -95}, 120, [bh] { bh->go_to_home(); });
}

void build_rules(eng::Engine& e) {
  ensure_process_objects(e);
  Object* canvas = backdrop(e);
  Object* o = e.create("rules");
  auto* bh = o->add<Button_Handler>();
  ui::text(e, "title", canvas, "How to Play", ui::kTop, {0, -200}, {960, 140}, 96, {1, 1, 1, 1}, true);
  Object* card = ui::image(e, "card", canvas, "panel", ui::kCenter, {0, -60}, {960, 1380}, {1, 1, 1, 1}, true);
  const char* lines[] = {
      "Roll a 6 to bring a piece out of its yard.",
      "Move a piece as many squares as the die shows.",
      "A 6 gives another roll; a third 6 in a row loses the turn.",
      "Land on a rival piece to send it home and roll again.",
      "Star and start squares are safe: nobody is captured there.",
      "Landing on two rival pieces sends them and yours home.",
      "Pieces finish on the centre with an exact roll.",
      "Bring all four pieces home to finish your game.",
  };
  for (int i = 0; i < 8; ++i)
    ui::text(e, "rule" + std::to_string(i), card, lines[i], ui::kTop, {0, -110.0f - 150.0f * static_cast<float>(i)},
             {860, 130}, 44, kInk);
  ui::icon_button(e, "home_btn", canvas, "icon_home", ui::kTopLeft, {95, -95}, 120, [bh] { bh->go_to_home(); });
}

}  // namespace

void register_shell_scenes() {
  eng::register_scene("splash", build_splash);
  eng::register_scene("Main_menu", build_main_menu);
  eng::register_scene("local_setting", build_local_setting);
  eng::register_scene("rules", build_rules);
}

}  // namespace scenes
