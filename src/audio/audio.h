// The sound service's interface. The game sees only this; the silent
// backend is the engine's (engine/silent_audio.h) and the SDL mixer's lives
// with the SDL front end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace eng {

// Mono 16-bit PCM at 44100 Hz.
struct SoundData {
  std::vector<int16_t> samples;
  // For backends that play nothing: the length of a sound, without its samples.
  size_t silent_frames = 0;
  static constexpr int kRate = 44100;
};

// One channel per sound player: playing a slot again restarts it, different
// slots overlap, a muted slot keeps playing silently.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual bool available() const = 0;
  virtual void load(int slot, const SoundData& data) = 0;
  virtual void play(int slot, bool loop) = 0;
  virtual void stop(int slot) = 0;
  virtual void set_muted(int slot, bool muted) = 0;
  virtual bool is_playing(int slot) const = 0;
  virtual bool is_muted(int slot) const = 0;
};

}  // namespace eng
