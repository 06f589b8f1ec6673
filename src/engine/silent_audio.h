// The audio backend the engine starts with: no sound card, its time the
// engine's virtual clock.
#pragma once

#include <vector>

#include "audio/audio.h"

namespace eng {

// Keeps play / stop / mute state with no sound card. A looping slot plays
// until stopped; a one-shot slot plays for its length in virtual time.
class SilentAudio : public AudioBackend {
 public:
  bool available() const override { return false; }
  void load(int slot, const SoundData& data) override;
  void play(int slot, bool loop) override;
  void stop(int slot) override;
  void set_muted(int slot, bool muted) override;
  bool is_playing(int slot) const override;
  bool is_muted(int slot) const override;

 private:
  struct Slot {
    double length = 0;
    double started = -1;
    bool loop = false;
    bool playing = false;
    bool muted = false;
  };
  std::vector<Slot> slots_;
  Slot& at(int slot);
};

}  // namespace eng
