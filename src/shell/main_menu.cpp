#include "shell/main_menu.h"

#include "shell/admob_manager.h"
#include "shell/audio_manager.h"

eng::Ref<Main_menu> Main_menu::instance;

void Main_menu::awake() { eng::register_instance(instance, this); }

void Main_menu::start() {
  if (auto* ads = Admob_Manager::instance.get()) ads->remove_banner_main_menu();
  bool on = engine().store().get_int("sound") != 0;
  if (sound_on) sound_on->set_active(on);
  if (sound_off) sound_off->set_active(!on);
  if (auto* a = audio_manager::instance.get()) {
    on ? a->unmute() : a->mute();
    if (!a->music.is_playing()) a->music.play();
  }
}

void Main_menu::on_exit_open() {
  if (exit_panel) engine().tween(exit_panel, eng::TweenProp::Scale, {1, 1, 1}, 0.25);
  is_exit_panel_open = true;
}

void Main_menu::on_exit_close() {
  if (auto* a = audio_manager::instance.get()) a->click.play();
  if (exit_panel) engine().tween(exit_panel, eng::TweenProp::Scale, {0, 0, 0}, 0.25);
  is_exit_panel_open = false;
}

void Main_menu::on_sound(int a) {
  audio_manager* s = audio_manager::instance.get();
  if (a == 1) {
    engine().store().set_int("sound", 0);
    if (s) s->mute();
  } else {
    if (s) s->click.play();
    engine().store().set_int("sound", 1);
    if (s) s->unmute();
  }
  bool on = a != 1;
  if (sound_on) sound_on->set_active(on);
  if (sound_off) sound_off->set_active(!on);
}
