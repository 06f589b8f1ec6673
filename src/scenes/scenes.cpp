#include "scenes/scenes.h"

#include "scenes/common.h"
#include "shell/admob_manager.h"
#include "shell/audio_manager.h"
#include "shell/game_manager.h"

namespace scenes {

void ensure_process_objects(eng::Engine& e) {
  if (!Game_Manager::instance) e.create("Game_Manager")->add<Game_Manager>();
  if (!audio_manager::instance) e.create("audio_manager")->add<audio_manager>();
  if (!Admob_Manager::instance) e.create("Admob_Manager")->add<Admob_Manager>();
}

void register_all() {
  register_match_scenes();
  register_shell_scenes();
}

}  // namespace scenes
