/*
 * Holds the values that scenes pass to one another through statics, and routes the back key. In
 * update() a showing full-screen ad takes the press first; after that the scene name picks the
 * branch, and in a match or on the menu the open panel decides the action. IsInternetAvailable()
 * needs no registered object and remembers its last answer in isConnected.
 */
#include "shell/game_manager.h"

#include "match/board_controller.h"
#include "ads/house_ads.h"
#include "shell/audio_manager.h"
#include "shell/admob_manager.h"
#include "shell/button_handler.h"
#include "match/online_board.h"
#include "shell/computer_setup.h"
#include "shell/online_rejoin.h"
#include "shell/main_menu.h"
#include "shell/online_lobby.h"

eng::Ref<Game_Manager> Game_Manager::instance;
int Game_Manager::no_of_player = 0;
std::string Game_Manager::my_name;
std::string Game_Manager::unique_no;
bool Game_Manager::isConnected = false;
int Game_Manager::vscomputer_banner = 0;
int Game_Manager::quite_inter = 0;
int Game_Manager::Main_menu_banner = 0;
int Game_Manager::online_banner = 0;
int Game_Manager::orvik_ads = 0;

namespace {
// Created once at class initialisation and never replaced.
std::vector<std::string> g_comp_name, g_comp_score, g_multi_name, g_multi_score;
}  // namespace
// A reference cannot be rebound, so even assigning to one of these names copies the contents into
// the same vector.
std::vector<std::string>& Game_Manager::list_comp_name = g_comp_name;
std::vector<std::string>& Game_Manager::list_comp_score = g_comp_score;
std::vector<std::string>& Game_Manager::list_multi_name = g_multi_name;
std::vector<std::string>& Game_Manager::list_multi_score = g_multi_score;
std::string Game_Manager::my_rank_vscomputer;
std::string Game_Manager::my_score_vscomputer;
std::string Game_Manager::my_rank_vsmulti;
std::string Game_Manager::my_score_vsmulti;
rules::Level Game_Manager::computer_level = rules::Level::Normal;
int Game_Manager::computer_opponents = 0;
std::optional<match::OnlineStart> Game_Manager::online_start;
match::SeatLink* Game_Manager::online_link = nullptr;
std::optional<match::SavedMatch> Game_Manager::resume;

void Game_Manager::awake() {
  // A copy that register_instance() turns down is not kept across loads, and update() ignores the
  // key for any object other than the registered one.
  if (eng::register_instance(instance, this)) object()->keep_across_loads();
}

void Game_Manager::update() {
  if (instance.get() != this || !engine().input().back) return;
  // A full-screen ad takes the back key for itself, as the ad network's screen would.
  if (eng::house_ads().interstitial_showing()) {
    // Returning here spends the press on the ad, so it does not also reach the panel or match
    // underneath.
    eng::house_ads().close_interstitial();
    return;
  }
  const std::string& scene = engine().scene_name();
  if (scene == "computer" || scene == "Gameplay" || scene == "online_match") {
    if (auto* a = audio_manager::instance.get()) a->click.play();
    BoardController* bc = BoardController::instance.get();
    if (!bc) return;
    online_board* ob = online_board::instance.get();
    // The order matters when several flags are set: with the leave question open over a paused
    // board, the press reaches cancel_leave() alone and close_paused() is not called. With no flag
    // set, the press opens the pause panel.
    if (ob && ob->is_confirm_open)
      ob->cancel_leave();
    else if (bc->is_paused)
      bc->close_paused();
    else if (bc->is_gameover_open || bc->is_left_panel_open || bc->is_disconect_panel_open)
      bc->go_to_intro();
    else
      bc->opn_paused();
  } else if (scene == "Main_menu") {
    if (auto* a = audio_manager::instance.get()) a->click.play();
    Main_menu* mm = Main_menu::instance.get();
    if (!mm) return;
    // The panels over the menu's buttons close first; a closed offer to
    // continue stays for the next start.
    if (Online_rejoin* rj = Online_rejoin::instance.get(); rj && rj->is_open) {
      rj->close();
      return;
    }
    if (mm->is_continue_panel_open) {
      mm->close_continue_panel();
      return;
    }
    if (computer_setup* cs = computer_setup::instance.get(); cs && cs->is_open) {
      cs->close();
      return;
    }
    // Each panel check returns, so one press closes one panel; with the rating and update panels
    // both open, the update panel waits for the next press.
    if (mm->is_rateus_panel_open) {
      mm->on_rateus_cancle();
      return;
    }
    if (mm->is_update_panel_open) {
      mm->on_update_cancle();
      return;
    }
    if (mm->is_lodding_panel_open) {
      // If the flag stayed set, the next loading_pnael_up() would show the fetching text even for
      // an online match.
      if (show_leaderboard) show_leaderboard = false;
      mm->loading_pnael_down();
      return;
    }
    mm->on_exit_open();
    if (auto* ads = Admob_Manager::instance.get()) ads->show_interstitial_quite();
  } else if (scene == Online_lobby::kScene) {
    if (Online_lobby* lb = Online_lobby::instance.get()) lb->on_back();
  } else if (scene == "leaderboard" || scene == "local_setting" || scene == "rules") {
    // This call plays the click itself, which is why the branch has no sound of its own.
    Button_Handler::go_to_home_static(engine());
  }
}

bool Game_Manager::IsInternetAvailable() {
  eng::Engine* e = eng::Engine::current();
  if (!e) return isConnected;
  switch (e->device().reachability()) {
    case eng::Device::Reach::None: isConnected = false; break;
    case eng::Device::Reach::Carrier:
    case eng::Device::Reach::Lan: isConnected = true; break;
    // This answer settles nothing, so the previous one stands: Lan followed by Other still gives
    // true, None followed by Other gives false.
    case eng::Device::Reach::Other: break;
  }
  return isConnected;
}
