#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/synth.h"

namespace {

constexpr double kFull = 32768.0;

double seconds(const eng::SoundData& d) { return d.samples.size() / double(eng::SoundData::kRate); }

double peak(const eng::SoundData& d) {
  int top = 0;
  for (int16_t s : d.samples) top = std::max(top, std::abs(int(s)));
  return top / kFull;
}

double mean(const eng::SoundData& d) {
  double sum = 0;
  for (int16_t s : d.samples) sum += s;
  return sum / kFull / double(d.samples.size());
}

// The largest jump between neighbours over the first or last `n` samples.
double edge(const eng::SoundData& d, bool tail, size_t n = 32) {
  int top = 0;
  for (size_t i = 0; i < n; ++i) {
    int16_t s = d.samples[tail ? d.samples.size() - 1 - i : i];
    top = std::max(top, std::abs(int(s)));
  }
  return top / kFull;
}

const eng::SoundData& music() {
  static const eng::SoundData m = synth::music_loop();
  return m;
}

struct Effect {
  const char* name;
  eng::SoundData (*make)();
  double min_s, max_s;
};

const Effect kEffects[] = {
    {"dice_rattle", synth::dice_rattle, 0.35, 0.55},  {"step_hop", synth::step_hop, 0.05, 0.149},
    {"safe_chime", synth::safe_chime, 0.3, 0.5},      {"fanfare", synth::fanfare, 1.0, 1.4},
    {"capture_fall", synth::capture_fall, 0.4, 0.6},  {"click", synth::click, 0.02, 0.06},
    {"start_flourish", synth::start_flourish, 0.6, 1.0},
};

TEST(Synth, EffectsHaveTheirLengthsAndSaneLevels) {
  const double music_peak = peak(music());
  for (const Effect& e : kEffects) {
    SCOPED_TRACE(e.name);
    eng::SoundData d = e.make();
    ASSERT_FALSE(d.samples.empty());
    EXPECT_GE(seconds(d), e.min_s);
    EXPECT_LE(seconds(d), e.max_s);
    // Audible, with headroom for overlapping sounds, and louder than the music.
    EXPECT_GT(peak(d), 0.2);
    EXPECT_LE(peak(d), 0.55);
    EXPECT_GT(peak(d), music_peak);
    EXPECT_LT(std::abs(mean(d)), 0.002);
    // Envelopes: no click at either end.
    EXPECT_LT(edge(d, false, 1), 0.002);
    EXPECT_LT(edge(d, false, 4), 0.03);
    EXPECT_LT(edge(d, true), 0.005);
  }
}

TEST(Synth, SoundsAreTheSameEveryStart) {
  EXPECT_EQ(synth::dice_rattle().samples, synth::dice_rattle().samples);
  EXPECT_EQ(synth::music_loop().samples, music().samples);
}

TEST(Synth, MusicIsAQuietSeamlessLoopOfAtLeastTwentySeconds) {
  const eng::SoundData& m = music();
  EXPECT_GE(seconds(m), 20.0);
  EXPECT_GT(peak(m), 0.05);
  EXPECT_LE(peak(m), 0.25);
  EXPECT_LT(std::abs(mean(m)), 0.002);
  // Something plays all the way through: no silent gap of a whole beat.
  const size_t beat = eng::SoundData::kRate / 2;
  for (size_t i = 0; i + beat <= m.samples.size(); i += beat) {
    int top = 0;
    for (size_t j = i; j < i + beat; ++j) top = std::max(top, std::abs(int(m.samples[j])));
    EXPECT_GT(top / kFull, 0.01) << "silent beat at " << i / double(eng::SoundData::kRate) << " s";
  }
  // The wrap from the last sample to the first is no bigger a step than
  // almost every step inside the loop.
  std::vector<int> steps;
  for (size_t i = 1; i < m.samples.size(); ++i) steps.push_back(std::abs(m.samples[i] - m.samples[i - 1]));
  std::nth_element(steps.begin(), steps.begin() + steps.size() * 99 / 100, steps.end());
  const int p99 = steps[steps.size() * 99 / 100];
  EXPECT_LE(std::abs(m.samples.front() - m.samples.back()), p99);
}

}  // namespace
