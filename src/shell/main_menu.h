// The main menu: the hub every scene returns to.
#pragma once

#include "platform/engine.h"

class Main_menu : public eng::Behaviour {
 public:
  static eng::Ref<Main_menu> instance;
  eng::Object *sound_on = nullptr, *sound_off = nullptr;
  eng::Object* exit_panel = nullptr;
  bool is_rateus_panel_open = false;
  bool is_update_panel_open = false;
  bool is_lodding_panel_open = false;
  bool is_exit_panel_open = false;

  void awake() override;
  void start() override;
  void on_exit_open();
  void on_exit_close();
  void on_sound(int a);
};
