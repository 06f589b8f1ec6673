#include "shell/audio_manager.h"

#include <array>

#include "platform/audio/synth.h"

eng::Ref<audio_manager> audio_manager::instance;

void SoundPlayer::play() {
  if (auto* b = backend()) b->play(slot_, loop_);
}
void SoundPlayer::stop() {
  if (auto* b = backend()) b->stop(slot_);
}
void SoundPlayer::mute() {
  if (auto* b = backend()) b->set_muted(slot_, true);
}
void SoundPlayer::unmute() {
  if (auto* b = backend()) b->set_muted(slot_, false);
}
bool SoundPlayer::is_playing() const {
  auto* b = backend();
  return b && b->is_playing(slot_);
}
bool SoundPlayer::is_muted() const {
  auto* b = backend();
  return b && b->is_muted(slot_);
}

namespace {

// Synthesised once per process (the music takes a good part of a second).
const std::array<eng::SoundData, audio_manager::kSlotCount>& sounds() {
  static const std::array<eng::SoundData, audio_manager::kSlotCount> all = [] {
    std::array<eng::SoundData, audio_manager::kSlotCount> a;
    a[audio_manager::kClick] = synth::click();
    a[audio_manager::kMusic] = synth::music_loop();
    a[audio_manager::kStartGame] = synth::start_flourish();
    a[audio_manager::kDice] = synth::dice_rattle();
    a[audio_manager::kJump] = synth::step_hop();
    a[audio_manager::kSafe] = synth::safe_chime();
    a[audio_manager::kWin] = synth::fanfare();
    a[audio_manager::kDie] = synth::capture_fall();
    return a;
  }();
  return all;
}

}  // namespace

void audio_manager::awake() {
  eng::Engine* e = &engine();
  click = SoundPlayer(e, kClick, false);
  music = SoundPlayer(e, kMusic, true);
  start_game = SoundPlayer(e, kStartGame, false);
  dice = SoundPlayer(e, kDice, false);
  jump = SoundPlayer(e, kJump, false);
  safe = SoundPlayer(e, kSafe, false);
  win = SoundPlayer(e, kWin, false);
  die = SoundPlayer(e, kDie, false);

  def("clickPlay", [this] { clickPlay(); });
  def("jump_sound", [this] { jump_sound(); });
  def("safe_sound", [this] { safe_sound(); });
  def("safe_sound_0_5", [this] { safe_sound_0_5(); });
  def("start_gameplay", [this] { start_gameplay(); });
  def("winPlay", [this] { winPlay(); });
  def("playDie", [this] { playDie(); });
  def("stopdie", [this] { stopdie(); });
  def("playdice", [this] { playdice(); });
  def("musicPlay", [this] { musicPlay(); });
  def("Musicstop", [this] { Musicstop(); });
  def("mute", [this] { mute(); });
  def("unmute", [this] { unmute(); });
  def("play_safe", [this] { safe.play(); });

  if (!eng::register_instance(instance, this)) return;
  object()->keep_across_loads();
  // Only the registered copy loads: a later copy shares its slots.
  const auto& all = sounds();
  for (int s = 0; s < kSlotCount; ++s) e->audio().load(s, all[static_cast<size_t>(s)]);
}

void audio_manager::clickPlay() { click.play(); }
void audio_manager::jump_sound() { jump.play(); }

void audio_manager::safe_sound() {
  jump.stop();
  cancel_invoke("play_safe");  // one sound player, one start: this one wins
  safe.play();
}

void audio_manager::safe_sound_0_5() {
  jump.stop();
  // A second call restarts the wait, like a player's delayed start.
  cancel_invoke("play_safe");
  invoke("play_safe", kSafeDelay);
}

void audio_manager::start_gameplay() { start_game.play(); }
void audio_manager::winPlay() { win.play(); }
void audio_manager::playDie() { die.play(); }
void audio_manager::stopdie() { die.stop(); }
void audio_manager::playdice() { dice.play(); }
void audio_manager::musicPlay() { music.play(); }
void audio_manager::Musicstop() { music.stop(); }

void audio_manager::mute() {
  for (SoundPlayer* p : {&music, &jump, &safe, &click, &win, &die, &dice, &start_game}) p->mute();
}

void audio_manager::unmute() {
  for (SoundPlayer* p : {&jump, &safe, &click, &music, &win, &die, &dice, &start_game}) p->unmute();
}
