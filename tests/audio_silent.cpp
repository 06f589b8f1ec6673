/*
 * Checks that silent audio reports playing and muted slots as real playback would, timed by the
 * engine's virtual clock. The audio is never handed an engine: it follows the current one, so each
 * timed test makes an engine first and moves time with run_for.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/silent_audio.h"

namespace {

// Only the length matters, so the samples are all zero.
eng::SoundData of_seconds(double s) {
  eng::SoundData d;
  d.samples.assign(static_cast<size_t>(s * eng::SoundData::kRate), 0);
  return d;
}

TEST(SilentAudio, OneShotPlaysForItsLengthInVirtualTime) {
  eng::Engine e;
  eng::SilentAudio a;
  a.load(2, of_seconds(0.5));
  EXPECT_FALSE(a.is_playing(2));
  a.play(2, false);
  EXPECT_TRUE(a.is_playing(2));
  e.run_for(0.4);
  EXPECT_TRUE(a.is_playing(2));
  a.play(2, false);  // restart: a full length again from now
  // Now at 0.8 s: the first play would have ended at 0.5, while the restarted one lasts until 0.9.
  e.run_for(0.4);
  EXPECT_TRUE(a.is_playing(2));
  e.run_for(0.2);
  EXPECT_FALSE(a.is_playing(2));
}

TEST(SilentAudio, LoopPlaysUntilStoppedAndMuteKeepsItPlaying) {
  eng::Engine e;
  eng::SilentAudio a;
  a.load(0, of_seconds(0.1));
  a.load(1, of_seconds(0.1));
  a.play(1, true);
  a.set_muted(1, true);
  e.run_for(5);
  EXPECT_TRUE(a.is_playing(1));
  EXPECT_TRUE(a.is_muted(1));
  EXPECT_FALSE(a.is_muted(0));
  EXPECT_FALSE(a.is_playing(0));  // slots are independent
  a.set_muted(1, false);
  EXPECT_TRUE(a.is_playing(1));
  a.stop(1);
  EXPECT_FALSE(a.is_playing(1));
  // Slots nobody loaded read as silent and idle.
  EXPECT_FALSE(a.is_playing(7));
  EXPECT_FALSE(a.is_muted(-1));
}

TEST(SilentAudio, WithoutAnEngineTimeStandsStill) {
  // An engine still alive here would let time pass and void the test.
  ASSERT_EQ(eng::Engine::current(), nullptr);
  eng::SilentAudio a;
  a.load(0, of_seconds(0.1));
  a.play(0, false);
  EXPECT_TRUE(a.is_playing(0));
  a.stop(0);
  EXPECT_FALSE(a.is_playing(0));
}

}  // namespace
