/*
 * Tracks what would be heard without making sound. play() notes the start time on the engine's
 * clock, and is_playing() compares the time passed with the length that load() worked out, so no
 * step is needed to end a one-shot.
 */
#include "engine/engine.h"
#include "engine/silent_audio.h"

namespace eng {

namespace {
// The virtual clock of the running engine; without one time stands still,
// so a one-shot plays until it is stopped.
double now() {
  Engine* e = Engine::current();
  return e ? e->time() : 0;
}
}  // namespace

// Negative slots share slot 0 and the list grows on demand; the const queries answer false for
// such slots instead.
SilentAudio::Slot& SilentAudio::at(int slot) {
  if (slot < 0) slot = 0;
  if (static_cast<size_t>(slot) >= slots_.size()) slots_.resize(static_cast<size_t>(slot) + 1);
  return slots_[static_cast<size_t>(slot)];
}

void SilentAudio::load(int slot, const SoundData& data) {
  Slot& s = at(slot);
  s.length = static_cast<double>(data.samples.size() + data.silent_frames) / SoundData::kRate;
  s.playing = false;
}

// A one-shot in a slot that was never loaded has length 0 and reads as finished at once.
void SilentAudio::play(int slot, bool loop) {
  Slot& s = at(slot);
  s.loop = loop;
  s.started = now();
  s.playing = true;
}

void SilentAudio::stop(int slot) { at(slot).playing = false; }

void SilentAudio::set_muted(int slot, bool muted) { at(slot).muted = muted; }

bool SilentAudio::is_playing(int slot) const {
  if (slot < 0 || static_cast<size_t>(slot) >= slots_.size()) return false;
  const Slot& s = slots_[static_cast<size_t>(slot)];
  if (!s.playing) return false;
  return s.loop || now() - s.started < s.length;
}

bool SilentAudio::is_muted(int slot) const {
  if (slot < 0 || static_cast<size_t>(slot) >= slots_.size()) return false;
  return slots_[static_cast<size_t>(slot)].muted;
}

}  // namespace eng
