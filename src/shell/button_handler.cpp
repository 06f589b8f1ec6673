/*
 * Answers the menu buttons: each action plays the click, then loads a scene, opens the store page
 * or starts an online step. The static functions take the engine as an argument, so they work with
 * no registered handler. The online and leaderboard actions stop with a toast when there is no
 * network; otherwise they rely on Main_menu's loading panel to show that work is under way.
 */
#include "shell/button_handler.h"

#include "online/private_services.h"
#include "engine/text_field.h"
#include "shell/audio_manager.h"
#include "shell/computer_setup.h"
#include "shell/game_manager.h"
#include "shell/main_menu.h"
#include "shell/toast.h"

eng::Ref<Button_Handler> Button_Handler::instance;

namespace {
void click() {
  if (auto* a = audio_manager::instance.get()) a->clickPlay();
}
}  // namespace

void Button_Handler::awake() { eng::register_instance(instance, this); }

void Button_Handler::go_to_home_static(eng::Engine& e) {
  click();
  e.load_scene("Main_menu");
}

void Button_Handler::on_clip_play_static(eng::Engine& e) {
  click();
  e.load_scene("Gameplay");
}

// The computer's level and count come first, on the menu's panel.
void Button_Handler::on_click_computer() {
  if (computer_setup* cs = computer_setup::instance.get()) {
    click();
    cs->open();
    return;
  }
  click();
  engine().load_scene("computer");
}

void Button_Handler::on_click_local_multilayer() {
  click();
  engine().load_scene("local_setting");
}

void Button_Handler::open_rules() {
  click();
  engine().load_scene("rules");
}

void Button_Handler::like_us_static(eng::Engine& e) {
  click();
  e.device().open_url(Main_menu::store_page(e));
}

void Button_Handler::on_click_online_mul() {
  click();
  if (!Game_Manager::IsInternetAvailable()) {
    Toast::show(engine(), kNoInternet, true);
    return;
  }
  // A name such as "Al" counts 2 units and ends the action here, before the panel opens or the
  // settings are requested.
  if (eng::text_field::utf16_units(Game_Manager::my_name) < 3) return;
  if (Main_menu* mm = Main_menu::instance.get()) mm->loading_pnael_up();
  // With the panel open, the settings answer decides what it does next.
  if (auto* ps = Private_services::instance.get()) ps->ads_settings_for_play();
}

void Button_Handler::show_leader_static(eng::Engine& e) {
  click();
  if (!Game_Manager::IsInternetAvailable()) {
    Toast::show(e, kNoInternet, true);
    return;
  }
  Game_Manager* gm = Game_Manager::instance.get();
  // Set before loading_pnael_up() runs, since that method reads the flag to choose the fetching
  // text and the quicker opening.
  if (gm) gm->show_leaderboard = true;
  const std::string& scene = e.scene_name();
  if (scene == "main_menu" || scene == "Main_menu") {
    if (Main_menu* mm = Main_menu::instance.get()) mm->loading_pnael_up();
  } else {
    Toast::show(e, kLoadingLeaderboard, false);
  }
}
