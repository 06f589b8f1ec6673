#include "shell/button_handler.h"

#include "shell/audio_manager.h"

namespace {
void click() {
  if (auto* a = audio_manager::instance.get()) a->click.play();
}
}  // namespace

void Button_Handler::go_to_home_static(eng::Engine& e) {
  click();
  e.load_scene("Main_menu");
}

void Button_Handler::on_clip_play_static(eng::Engine& e) {
  click();
  e.load_scene("Gameplay");
}

void Button_Handler::on_computer_play() {
  click();
  engine().load_scene("computer");
}

void Button_Handler::on_local_setting() {
  click();
  engine().load_scene("local_setting");
}

void Button_Handler::on_rules() {
  click();
  engine().load_scene("rules");
}
