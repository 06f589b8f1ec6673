/*
 * Plays sounds through SDL2_mixer, with slot n on channel n. open_audio() starts SDL's audio, then
 * the device, and hands back a backend in either case: a silent one if a step fails. Loading
 * converts samples to the device's format once, and playing only starts the stored chunk. Slots
 * and channels grow together when a slot is first loaded, played or muted; stopping or querying an
 * unknown slot does nothing.
 */
#include "platform/sdl/mixer_audio.h"

#include <SDL.h>

#include <cstring>

#include "engine/silent_audio.h"
#include "platform/sdl/mixer_lib.h"

namespace sdl {

MixerAudio::MixerAudio(const MixerLib& mix, int frequency, uint16_t format, int channels)
    : mix_(mix), frequency_(frequency), format_(format), channels_(channels) {}

// Channels stop before their chunks are freed, and chunks go before the device closes. The last
// call pairs with the SDL_InitSubSystem() in open_audio().
MixerAudio::~MixerAudio() {
  mix_.Mix_HaltChannel(-1);
  for (Slot& s : slots_)
    if (s.chunk) mix_.Mix_FreeChunk(s.chunk);
  mix_.Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The reference holds only until the next growth. Growing moves the slots but not their pcm
// buffers, so chunks already pointing into those stay valid.
MixerAudio::Slot& MixerAudio::at(int slot) {
  if (slot < 0) slot = 0;
  if (static_cast<size_t>(slot) >= slots_.size()) slots_.resize(static_cast<size_t>(slot) + 1);
  // An argument of -1 only asks for the current count. Fresh channels know nothing of muting, so
  // the volumes are set again after growing.
  if (mix_.Mix_AllocateChannels(-1) < static_cast<int>(slots_.size())) {
    mix_.Mix_AllocateChannels(static_cast<int>(slots_.size()));
    for (size_t i = 0; i < slots_.size(); ++i)
      mix_.Mix_Volume(static_cast<int>(i), slots_[i].muted ? 0 : MIX_MAX_VOLUME);
  }
  return slots_[static_cast<size_t>(slot)];
}

void MixerAudio::load(int slot, const eng::SoundData& data) {
  Slot& s = at(slot);
  mix_.Mix_HaltChannel(slot);
  if (s.chunk) mix_.Mix_FreeChunk(s.chunk);
  s.chunk = nullptr;

  // Our sounds are mono 16-bit at 44100 Hz; the device may want stereo or
  // another format, so convert once here rather than while mixing.
  const int bytes = static_cast<int>(data.samples.size() * sizeof(int16_t));
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, 1, eng::SoundData::kRate, format_, static_cast<Uint8>(channels_),
                        frequency_) < 0)
    return;
  // SDL converts in place, so the buffer needs room for the largest stage: going from mono to
  // stereo alone turns 1000 bytes into 2000.
  s.pcm.assign(static_cast<size_t>(bytes) * static_cast<size_t>(cvt.len_mult), 0);
  if (bytes > 0) std::memcpy(s.pcm.data(), data.samples.data(), static_cast<size_t>(bytes));
  int len = bytes;
  if (cvt.needed) {
    cvt.buf = s.pcm.data();
    cvt.len = bytes;
    if (SDL_ConvertAudio(&cvt) < 0) return;
    len = cvt.len_cvt;
  }
  // The chunk refers to pcm without copying it, so pcm must not be resized or freed while the
  // chunk exists. An empty sound leaves the chunk null.
  s.pcm.resize(static_cast<size_t>(len));
  if (len > 0) s.chunk = mix_.Mix_QuickLoad_RAW(s.pcm.data(), static_cast<Uint32>(len));
}

void MixerAudio::play(int slot, bool loop) {
  Slot& s = at(slot);
  // Nothing was loaded, the sound was empty or its conversion failed: stay quiet.
  if (!s.chunk) return;
  mix_.Mix_Volume(slot, s.muted ? 0 : MIX_MAX_VOLUME);
  // A busy channel is halted and restarted.
  mix_.Mix_PlayChannelTimed(slot, s.chunk, loop ? -1 : 0, -1);
}

void MixerAudio::stop(int slot) {
  if (valid(slot)) mix_.Mix_HaltChannel(slot);
}

void MixerAudio::set_muted(int slot, bool muted) {
  Slot& s = at(slot);
  s.muted = muted;
  // Volume only: a muted sound keeps its place, so the music goes on.
  mix_.Mix_Volume(slot, muted ? 0 : MIX_MAX_VOLUME);
}

bool MixerAudio::is_playing(int slot) const { return valid(slot) && mix_.Mix_Playing(slot) != 0; }

bool MixerAudio::is_muted(int slot) const { return valid(slot) && slots_[static_cast<size_t>(slot)].muted; }

std::unique_ptr<MixerAudio> open_mixer(const MixerLib& mix, std::string* reason) {
  // Ask for 44100 Hz stereo 16-bit and let SDL convert to whatever the
  // hardware really wants.
  if (mix.Mix_OpenAudioDevice(eng::SoundData::kRate, AUDIO_S16SYS, 2, 1024, nullptr, 0) < 0) {
    if (reason) *reason = SDL_GetError();  // SDL2_mixer's errors are SDL's
    return nullptr;
  }
  int frequency = 0, channels = 0;
  Uint16 format = 0;
  mix.Mix_QuerySpec(&frequency, &format, &channels);
  return std::make_unique<MixerAudio>(mix, frequency, format, channels);
}

std::unique_ptr<eng::AudioBackend> open_audio(std::string* message) { return open_audio(message, mixer_lib()); }

std::unique_ptr<eng::AudioBackend> open_audio(std::string* message, const MixerLib& mix) {
  auto fail = [&](const std::string& reason) -> std::unique_ptr<eng::AudioBackend> {
    if (message) *message = "sound is off: no audio device (" + reason + ")";
    return std::make_unique<eng::SilentAudio>();
  };
  if (message) message->clear();
  if (!mix.ok()) return fail(mix.error);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) return fail(SDL_GetError());
  std::string reason;
  std::unique_ptr<MixerAudio> a = open_mixer(mix, &reason);
  if (!a) {
    // open_mixer() leaves SDL's audio up on failure, and no MixerAudio exists to shut it down.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return fail(reason);
  }
  return a;
}

}  // namespace sdl
