// Sound through SDL2_mixer: one mixer channel per sound slot.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/audio.h"

struct Mix_Chunk;

namespace sdl {

struct MixerLib;

class MixerAudio : public eng::AudioBackend {
 public:
  // Use open_audio(); the device is already open when this is made, through
  // `mix`, which outlives this.
  MixerAudio(const MixerLib& mix, int frequency, uint16_t format, int channels);
  ~MixerAudio() override;
  MixerAudio(const MixerAudio&) = delete;
  MixerAudio& operator=(const MixerAudio&) = delete;

  bool available() const override { return true; }
  void load(int slot, const eng::SoundData& data) override;
  // Restarts a slot that is playing; a muted slot plays at volume 0.
  void play(int slot, bool loop) override;
  void stop(int slot) override;
  void set_muted(int slot, bool muted) override;
  bool is_playing(int slot) const override;
  bool is_muted(int slot) const override;

 private:
  struct Slot {
    std::vector<uint8_t> pcm;  // in the device's format
    Mix_Chunk* chunk = nullptr;
    bool muted = false;
  };
  Slot& at(int slot);
  bool valid(int slot) const { return slot >= 0 && static_cast<size_t>(slot) < slots_.size(); }

  const MixerLib& mix_;
  int frequency_;
  uint16_t format_;
  int channels_;
  std::vector<Slot> slots_;
};

// Opens the default audio device at 44100 Hz through SDL2_mixer, once SDL's
// audio is up; null, with the reason, when it does not open (SDL's audio is
// left up then).
std::unique_ptr<MixerAudio> open_mixer(const MixerLib& mix, std::string* reason);

// Starts SDL's audio and opens the device. Without a device, or without
// SDL2_mixer, it returns a SilentAudio and sets `message` ("sound is off: no
// audio device (REASON)") for the caller to print once; on success `message`
// is left empty. The first form uses mixer_lib().
std::unique_ptr<eng::AudioBackend> open_audio(std::string* message);
std::unique_ptr<eng::AudioBackend> open_audio(std::string* message, const MixerLib& mix);

}  // namespace sdl
