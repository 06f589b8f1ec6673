/*
 * Fills in the version, device id and stored player name while the logo animates, then loads the
 * main menu after a delay.
 */
#include "shell/loader.h"

#include "shell/game_manager.h"

void loader::awake() {
  // start() invokes this step by name, so the two strings must stay the same.
  def("load_scene", [this] { load_scene(); });
}

int loader::GetVersionCode() { return engine().device().version_code(); }

void loader::start() {
  Game_Manager* gm = Game_Manager::instance.get();
  if (gm) gm->game_version = std::to_string(GetVersionCode());
  Game_Manager::unique_no = engine().device().unique_id();
  engine().device().keep_screen_on(true);
  Game_Manager::my_name = engine().store().get_string("name");
  invoke("load_scene", 3);
  if (logo) {
    engine().tween(logo, eng::TweenProp::Scale, {0.8f, 0.8f, 0}, 6);
    engine().tween_color(logo, {255, 255, 255, 1}, 3);
  }
}

void loader::load_scene() { engine().load_scene("Main_menu"); }
