/*
 * Keeps the level and opponent count picked on the menu's panel and hands them to Game_Manager
 * when play is pressed. open() refreshes both from the store, and the choose methods update the
 * member first and then the store where needed. on_play() reads only the members.
 */
#include "shell/computer_setup.h"

#include "shell/audio_manager.h"
#include "shell/game_manager.h"

eng::Ref<computer_setup> computer_setup::instance;

namespace {
void click() {
  if (auto* a = audio_manager::instance.get()) a->clickPlay();
}
}  // namespace

void computer_setup::awake() { eng::register_instance(instance, this); }

void computer_setup::open() {
  eng::KeyValueStore& st = engine().store();
  level = rules::parse_level(st.get_string(kLevelKey)).value_or(rules::Level::Normal);
  const int n = st.get_int(kOpponentsKey);
  // A stored 3 is kept, while a stored 7 falls back to 1.
  opponents = n >= 1 && n <= 3 ? n : 1;
  if (panel) {
    // Ends a closing tween that may still be running, so that two tweens do not pull the scale in
    // opposite directions.
    engine().cancel_tweens(panel);
    engine().tween(panel, eng::TweenProp::Scale, {1, 1, 1}, 0.25);
  }
  is_open = true;
}

void computer_setup::close() {
  click();
  if (panel) {
    engine().cancel_tweens(panel);
    engine().tween(panel, eng::TweenProp::Scale, {0, 0, 0}, 0.25);
  }
  is_open = false;
}

// Each choice is kept as it is made; the defaults are never written, so a
// player who keeps them leaves the store as it was.
void computer_setup::choose_level(rules::Level l) {
  click();
  level = l;
  eng::KeyValueStore& st = engine().store();
  // Normal is still written once another level has been stored, because the key then exists.
  if (st.get_string(kLevelKey) != rules::level_name(l) && !(l == rules::Level::Normal && !st.has_key(kLevelKey)))
    st.set_string(kLevelKey, rules::level_name(l));
}

void computer_setup::choose_opponents(int n) {
  if (n < 1 || n > 3) return;
  click();
  opponents = n;
  eng::KeyValueStore& st = engine().store();
  if (st.get_int(kOpponentsKey) != n && !(n == 1 && !st.has_key(kOpponentsKey))) st.set_int(kOpponentsKey, n);
}

void computer_setup::on_play() {
  click();
  is_open = false;
  Game_Manager::computer_level = level;
  Game_Manager::resume.reset();
  if (opponents == 1) {
    Game_Manager::computer_opponents = 0;
    engine().load_scene("computer");
    return;
  }
  // Two opponents give no_of_player 3: the extra seat is the person's.
  Game_Manager::computer_opponents = opponents;
  Game_Manager::no_of_player = opponents + 1;
  engine().load_scene("Gameplay");
}
