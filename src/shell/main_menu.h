// The main menu: the hub every scene returns to. It prepares itself when the
// scene starts and owns its panels (name entry, loading, update, rate-us,
// exit), the sound buttons and sharing.
#pragma once

#include <optional>
#include <string>

#include "engine/engine.h"
#include "match/saved_match.h"

class Main_menu : public eng::Behaviour {
 public:
  static eng::Ref<Main_menu> instance;

  // Set in the scene.
  eng::Object* www_setting = nullptr;   // the name-entry panel
  eng::Object* my_name = nullptr;       // the greeting line
  eng::Object* loading_panel = nullptr;
  eng::Object* loading_text = nullptr;
  eng::Object* update_panel = nullptr;
  eng::Object* update_panel_text = nullptr;
  eng::Object* rateus_panel = nullptr;
  eng::Object* exit_panel = nullptr;
  eng::Object* sound_on_btn = nullptr;
  eng::Object* sound_off_btn = nullptr;
  eng::Object* continue_panel = nullptr;  // "Continue the last match?"
  eng::Object* continue_text = nullptr;   // what that match is
  std::string store_page_link;  // from the settings when empty at start

  bool is_lodding_panel_open = false;
  bool is_update_panel_open = false;
  bool is_rateus_panel_open = false;
  bool is_www_seting_panel_open = false;
  bool is_exit_panel_open = false;
  bool is_continue_panel_open = false;
  // The match the app was killed in, read at the menu's start.
  std::optional<match::SavedMatch> saved_match;

  static constexpr const char* kFetchingText = "Fetching data...";
  static constexpr const char* kConnectingText = "Connecting to server...";
  static constexpr const char* kForcedUpdateText =
      "The installed version of the game is too old. You need to update this game to play. Click on Update to "
      "download the newest version";
  static constexpr const char* kOptionalUpdateText =
      "Update of the game is available. Click on Update to download the newest version";
  static constexpr const char* kStorePath = "/store/apps/details?id=com.tarnwick.brindlequest&hl=en_US";

  void awake() override;
  void start() override;  // the menu preparation
  void on_app_pause(bool paused) override;

  void loading_pnael_up();
  void loading_pnael_down();
  void show_force_update();
  void on_update_cancle();
  void on_update_go();
  void on_rateus_cancle();
  void on_rateus_rateus();
  void on_exit_open();
  void on_exit_close();
  void on_exit();
  void on_share();
  void on_sound_click(int a);
  void leave_game();
  // A room code the app was started with: "Play Online" once the menu
  // allows, then the lobby joins it.
  void play_pending_room();
  void on_continue_yes();       // back into the saved match
  void on_continue_no();        // forgets it
  void close_continue_panel();  // keeps it for the next start

  // One line on the saved match: who plays and how far it is.
  static std::string describe(const match::SavedMatch& m);

  // The store page: the store's address from the settings and the game's
  // own path and query.
  static std::string store_page(eng::Engine& e);

  static constexpr const char* kShareFile = "Bla.png";
  static constexpr const char* kShareSubject = "By Velmora";
  static constexpr const char* kShareTitle = "Saffrel";

  // Hands the picture and the message to the platform's share target.
  static void ShareImage(const std::string& imageFileName, const std::string& subject, const std::string& title,
                         const std::string& message);
};
