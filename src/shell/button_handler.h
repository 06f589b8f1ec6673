// Actions of the menu buttons, and the home action every scene uses. None
// uses state of the handler: the home and play actions also run from
// scenes that have no live handler.
#pragma once

#include "engine/engine.h"

class Button_Handler : public eng::Behaviour {
 public:
  static eng::Ref<Button_Handler> instance;

  void awake() override;

  void on_click_computer();
  void on_click_local_multilayer();
  void open_rules();
  void on_clip_play() { on_clip_play_static(engine()); }
  void go_to_home() { go_to_home_static(engine()); }
  void like_us() { like_us_static(engine()); }
  void on_click_online_mul();
  void show_leader() { show_leader_static(engine()); }

  // Play the click, then load the main menu / the local match.
  static void go_to_home_static(eng::Engine& e);
  static void on_clip_play_static(eng::Engine& e);
  static void like_us_static(eng::Engine& e);
  static void show_leader_static(eng::Engine& e);

  static constexpr const char* kNoInternet = "No Internet";
  static constexpr const char* kLoadingLeaderboard = "Loading leaderboard, please wait.";
};
