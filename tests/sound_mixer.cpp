/*
 * Opens audio through sdl::open_audio twice: with SDL's dummy driver, to check play, mute and stop
 * slot by slot, and with a driver name that cannot be opened, where the object must say why and
 * still track state. The driver comes from an environment variable, so it is set before each open.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/sdl/mixer_audio.h"

namespace {

eng::SoundData tone(double seconds) {
  eng::SoundData d;
  d.samples.assign(static_cast<size_t>(seconds * eng::SoundData::kRate), 1000);
  return d;
}

TEST(MixerAudio, SlotsRestartOverlapAndKeepPlayingWhenMuted) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string msg;
  auto a = sdl::open_audio(&msg);
  if (!a->available()) GTEST_SKIP() << msg;
  EXPECT_TRUE(msg.empty());
  a->load(0, tone(2));
  a->load(9, tone(2));  // beyond the mixer's default channels
  a->play(0, false);
  a->play(9, true);
  EXPECT_TRUE(a->is_playing(0));
  EXPECT_TRUE(a->is_playing(9));
  a->play(0, false);  // restart, not a second voice
  EXPECT_TRUE(a->is_playing(0));
  a->set_muted(9, true);
  EXPECT_TRUE(a->is_playing(9));
  EXPECT_TRUE(a->is_muted(9));
  a->set_muted(9, false);
  EXPECT_FALSE(a->is_muted(9));
  a->stop(0);
  EXPECT_FALSE(a->is_playing(0));
  EXPECT_TRUE(a->is_playing(9));
  EXPECT_FALSE(a->is_playing(5));  // never loaded
}

TEST(MixerAudio, WithoutADeviceSoundIsOffAndSaysWhy) {
  const char* old = std::getenv("SDL_AUDIODRIVER");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  std::string keep = old ? old : "";
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  std::string msg;
  auto a = sdl::open_audio(&msg);
  if (old)
    setenv("SDL_AUDIODRIVER", keep.c_str(), 1);
  else
    unsetenv("SDL_AUDIODRIVER");
  EXPECT_FALSE(a->available());
  // With position 0, rfind is a prefix test; the reason inside the brackets is left open.
  EXPECT_EQ(msg.rfind("sound is off: no audio device (", 0), 0u) << msg;
  EXPECT_EQ(msg.back(), ')');
  // The fallback still keeps state.
  a->load(0, tone(1));
  a->play(0, true);
  EXPECT_TRUE(a->is_playing(0));
}

}  // namespace
