/*
 * Runs the name entry panel. Each edit goes straight into Game_Manager::my_name and the store, and
 * its length decides whether OK is enabled. on_ok() slides the panel away, updates the greeting
 * and passes the name on; on_name_click() brings the panel back. Both also set the main menu's
 * open flag, which must agree with where the panel is.
 */
#include "shell/www_settings.h"

#include "online/private_services.h"
#include "engine/text_field.h"
#include "shell/audio_manager.h"
#include "shell/game_manager.h"
#include "shell/main_menu.h"

eng::Ref<www_settings> www_settings::instance;

namespace {
void click() {
  if (auto* a = audio_manager::instance.get()) a->clickPlay();
}
// Counts UTF-16 units, not bytes: "Zoé" takes four bytes in UTF-8 but is three units, so it is too
// short.
bool long_enough(const std::string& s) { return eng::text_field::utf16_units(s) >= www_settings::kMinUnits; }
}  // namespace

// The panel belongs to its menu scene: kept across loads it would sit over
// every later scene, and nothing needs it there.
void www_settings::awake() { eng::register_instance(instance, this); }

void www_settings::start() {
  if (input && input->ui) {
    input->ui->value = Game_Manager::my_name;
    input->ui->on_change = [this](const std::string&) { on_value_changed(); };
  }
  // The field already holds the known name here, so a returning player can press OK without
  // typing.
  std::string t = field_text();
  if (!long_enough(t)) set_ok(false);
  if (long_enough(t)) make_connect_interactable_true();
}

std::string www_settings::field_text() const {
  return input && input->ui && input->ui->value ? *input->ui->value : std::string();
}

void www_settings::set_ok(bool on) {
  if (ok && ok->ui) ok->ui->enabled = on;
}

void www_settings::make_connect_interactable_true() {
  if (long_enough(field_text())) set_ok(true);
}

// A name that is too short is stored as well; the length only governs the OK button.
void www_settings::on_value_changed() {
  std::string t = field_text();
  Game_Manager::my_name = t;
  engine().store().set_string("name", t);
  if (long_enough(t))
    make_connect_interactable_true();
  else
    set_ok(false);
}

void www_settings::on_ok() {
  click();
  Game_Manager::list_comp_name.clear();
  Game_Manager::list_comp_score.clear();
  Game_Manager::list_multi_name.clear();
  Game_Manager::list_multi_score.clear();
  if (my_name && my_name->ui) my_name->ui->text = "Hello, " + Game_Manager::my_name;
  if (engine().focused_input() == input) engine().focus_input(nullptr);  // the keyboard goes with the panel
  engine().tween(object(), eng::TweenProp::LocalPosition, {0, kOffScreenY, 0}, 0.75);
  if (Main_menu* mm = Main_menu::instance.get()) mm->is_www_seting_panel_open = false;
  // The confirmed name goes to the web service under this device.
  if (auto* ps = Private_services::instance.get()) ps->add_user_only();
  // The open flag is already false at this point, so the menu sees the panel as closed when it
  // takes up a waiting room code.
  if (Main_menu* mm = Main_menu::instance.get()) mm->play_pending_room();
}

void www_settings::on_name_click() {
  click();
  if (my_name && my_name->ui) my_name->ui->text = "Hello, " + Game_Manager::my_name;
  engine().tween(object(), eng::TweenProp::LocalPosition, {0, 0, 0}, 0.35);
  if (Main_menu* mm = Main_menu::instance.get()) mm->is_www_seting_panel_open = true;
}
