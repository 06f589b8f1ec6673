/*
 * Starts matches directly and supplies the objects and canvas that scene builders share. A scene
 * must be registered by name before it can be loaded, so both match starters call register_all
 * first. Match settings reach the next scene through Game_Manager's static fields, while player
 * names sit on its instance, which the splash scene makes if there is none.
 */
#include "scenes/scenes.h"

#include "online/private_services.h"
#include "scenes/common.h"
#include "scenes/ui.h"
#include "shell/admob_manager.h"
#include "shell/audio_manager.h"
#include "shell/game_manager.h"

namespace scenes {

// Each object is made only while its instance handle is empty, so every scene builder can call
// this without adding duplicates.
void ensure_process_objects(eng::Engine& e) {
  if (!Game_Manager::instance) e.create("Game_Manager")->add<Game_Manager>();
  if (!audio_manager::instance) e.create("audio_manager")->add<audio_manager>();
  if (!Admob_Manager::instance) e.create("Admob_Manager")->add<Admob_Manager>();
  if (!Private_services::instance) e.create("Private_services")->add<Private_services>();
}

eng::Object* backdrop(eng::Engine& e) {
  eng::Object* cam = e.create("Main Camera");
  cam->local_position = {0, 0, -10};
  cam->camera = std::make_unique<eng::Camera>();
  cam->camera->background = {0.11f, 0.14f, 0.22f, 1};
  eng::Object* canvas = ui::fill(e, "Canvas", nullptr);
  ui::image(e, "bg", canvas, "bg", ui::kCenter, {}, {1080, 1920});
  return canvas;
}

void set_players(eng::Engine& e, int n, const std::array<std::string, 4>& names) {
  Game_Manager::no_of_player = n;
  ensure_process_objects(e);
  if (Game_Manager* gm = Game_Manager::instance.get()) {
    gm->player1_name = names[0];
    gm->player2_name = names[1];
    gm->player3_name = names[2];
    gm->player4_name = names[3];
  }
}

void start_match(eng::Engine& e, int n, const std::array<std::string, 4>& names) {
  register_all();
  Game_Manager::no_of_player = n;
  Game_Manager::computer_opponents = 0;
  Game_Manager::computer_level = rules::Level::Normal;
  Game_Manager::resume.reset();
  e.load_scene_now("splash");
  e.step(1.0 / 60);
  // The names live on the Game_Manager instance, so they are set after the splash has run and
  // before the match scene is built.
  set_players(e, n, names);
  e.load_scene_now(n == 0 ? "computer" : "Gameplay");
}

void start_computer_match(eng::Engine& e, int opponents, const std::string& level) {
  register_all();
  Game_Manager::resume.reset();
  Game_Manager::computer_level = rules::parse_level(level).value_or(rules::Level::Normal);
  // One opponent gives 0 computers, 0 players and the "computer" scene; three give 3 computers, 4
  // players and "Gameplay".
  Game_Manager::computer_opponents = opponents > 1 ? opponents : 0;
  Game_Manager::no_of_player = opponents > 1 ? opponents + 1 : 0;
  e.load_scene_now("splash");
  e.step(1.0 / 60);
  e.load_scene_now(opponents > 1 ? "Gameplay" : "computer");
}

void register_leaderboard_scene();  // scenes/leaderboard_scene.cpp

void register_all() {
  register_match_scenes();
  register_shell_scenes();
  register_leaderboard_scene();
  register_online_scenes();
}

}  // namespace scenes
