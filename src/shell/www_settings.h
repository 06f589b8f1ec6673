// The name entry of the main menu: the player types a name of at least four
// characters (UTF-16 code units); every change is stored at once.
#pragma once

#include "engine/engine.h"

class www_settings : public eng::Behaviour {
 public:
  static eng::Ref<www_settings> instance;

  // Set in the scene.
  eng::Object* input = nullptr;    // the text field
  eng::Object* ok = nullptr;       // enabled while the name is long enough
  eng::Object* back = nullptr;     // present; no operation acts on it
  eng::Object* my_name = nullptr;  // the menu's greeting line

  static constexpr int kMinUnits = 4;
  static constexpr float kOffScreenY = -3040;

  void awake() override;
  void start() override;

  void on_value_changed();
  void make_connect_interactable_true();
  void on_ok();
  void on_name_click();

 private:
  void set_ok(bool on);
  std::string field_text() const;
};
