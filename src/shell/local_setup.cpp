/*
 * Prepares a match between two, three or four people sharing the device. start() puts the form in
 * its two-player state, on_select() changes the count, and on_submit() copies the names to
 * Game_Manager before loading the match. The count is stored as soon as it is selected, so
 * on_submit() does not set it.
 */
#include "shell/local_setup.h"

#include "shell/audio_manager.h"
#include "shell/button_handler.h"
#include "shell/game_manager.h"

namespace {
void enable(eng::Object* o, bool on) {
  if (o && o->ui) o->ui->enabled = on;
}
void set_alpha(eng::Object* o, float a) {
  if (o && o->ui) o->ui->text_color.a = a;
}
}  // namespace

void LOcal::start() {
  const char* defaults[] = {"Player 1", "Player 2", "Player 3", "Player 4"};
  eng::Object* inputs[] = {input_1, input_2, input_3, input_4};
  for (int i = 0; i < 4; ++i)
    if (inputs[i] && inputs[i]->ui) inputs[i]->ui->value = defaults[i];
  enable(input_3, false);
  enable(input_4, false);
  enable(input_1, true);
  enable(input_2, true);
  Game_Manager::no_of_player = 2;
  Game_Manager::computer_opponents = 0;  // people in every seat
  enable(toggle_2, false);
  enable(toggle_3, true);
  enable(toggle_4, true);
  set_alpha(txt3, 0.35f);
  set_alpha(txt4, 0.35f);
}

void LOcal::on_select(int a) {
  if (auto* s = audio_manager::instance.get()) s->click.play();
  if (a < 2 || a > 4) return;
  enable(input_3, a >= 3);
  enable(input_4, a == 4);
  enable(input_1, true);
  enable(input_2, true);
  Game_Manager::no_of_player = a;
  // The toggle of the current count is disabled and the other two stay enabled. For a = 3, inputs
  // 1 to 3 are on, toggle_3 is off, txt3 has full alpha and txt4 has 0.35.
  enable(toggle_2, a != 2);
  enable(toggle_3, a != 3);
  enable(toggle_4, a != 4);
  set_alpha(txt3, a >= 3 ? 1 : 0.35f);
  set_alpha(txt4, a == 4 ? 1 : 0.35f);
}

void LOcal::on_submit() {
  if (auto* s = audio_manager::instance.get()) s->click.play();
  Game_Manager* gm = Game_Manager::instance.get();
  const char* defaults[] = {"Player 1", "Player 2", "Player 3", "Player 4"};
  eng::Object* inputs[] = {input_1, input_2, input_3, input_4};
  if (gm) {
    std::string* names[] = {&gm->player1_name, &gm->player2_name, &gm->player3_name, &gm->player4_name};
    for (int i = 0; i < 4; ++i) {
      // A default name stands in where the input is missing or holds no value. All four names are
      // written even for two players, so none is left from an earlier match.
      const auto& v = inputs[i] && inputs[i]->ui ? inputs[i]->ui->value : std::optional<std::string>{};
      *names[i] = v ? *v : defaults[i];
    }
  }
  Button_Handler::on_clip_play_static(engine());
}
