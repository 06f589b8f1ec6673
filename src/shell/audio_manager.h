// The process-wide sound player: eight sounds, each on its own slot of the
// engine's audio backend, and the operations the scenes call on them.
#pragma once

#include "engine/engine.h"

// Plays one sound on one slot of the engine's audio backend. Playing it
// while it plays restarts it; muting leaves it playing silently.
class SoundPlayer {
 public:
  SoundPlayer() = default;
  SoundPlayer(eng::Engine* engine, int slot, bool loop) : engine_(engine), slot_(slot), loop_(loop) {}

  void play();
  void stop();
  void mute();
  void unmute();
  bool is_playing() const;
  bool is_muted() const;
  int slot() const { return slot_; }
  bool loops() const { return loop_; }

 private:
  eng::AudioBackend* backend() const { return engine_ ? &engine_->audio() : nullptr; }
  eng::Engine* engine_ = nullptr;
  int slot_ = -1;
  bool loop_ = false;
};

class audio_manager : public eng::Behaviour {
 public:
  static eng::Ref<audio_manager> instance;

  // Backend slots of the sounds.
  enum Slot { kClick, kMusic, kStartGame, kDice, kJump, kSafe, kWin, kDie, kSlotCount };

  SoundPlayer click, music, start_game, dice, jump, safe, win, die;

  // Registers the first copy, keeps it across loads and loads the sounds
  // into the engine's audio backend (set the backend before this runs).
  void awake() override;

  void clickPlay();
  void jump_sound();
  void safe_sound();
  void safe_sound_0_5();
  void start_gameplay();
  void winPlay();
  void playDie();
  void stopdie();
  void playdice();
  void musicPlay();
  void Musicstop();
  void mute();
  void unmute();

  static constexpr double kSafeDelay = 0.35;
};
