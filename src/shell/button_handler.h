// Actions of the menu buttons, and the home action every scene uses.
#pragma once

#include "platform/engine.h"

class Button_Handler : public eng::Behaviour {
 public:
  void go_to_home() { go_to_home_static(engine()); }
  void on_clip_play() { on_clip_play_static(engine()); }
  void on_computer_play();
  void on_local_setting();
  void on_rules();

  // Play the click, then load the main menu / the local match.
  static void go_to_home_static(eng::Engine& e);
  static void on_clip_play_static(eng::Engine& e);
};
