// The game's eight sounds, synthesised at start-up: no sound files ship with
// the game. Every sound starts and ends at silence; effects peak near -6 dBFS
// and the music near -14 dBFS, so a few can overlap without clipping.
#pragma once

#include <cstddef>

#include "audio/audio.h"

namespace synth {

// Each sound's length in seconds, known without making it.
namespace seconds {
constexpr double kDice = 0.45, kHop = 0.12, kChime = 0.4, kFanfare = 1.2, kFall = 0.5, kClick = 0.04,
                 kFlourish = 0.8, kMusic = 24;
}  // namespace seconds

// Samples of a sound `s` seconds long, as the sounds below are made.
size_t samples_for(double s);

eng::SoundData dice_rattle();     // ~0.45 s of clicky bursts, slowing and fading
eng::SoundData step_hop();        // < 0.15 s pitched "boop", one per step
eng::SoundData safe_chime();      // ~0.4 s two-note bell
eng::SoundData fanfare();         // ~1.2 s major arpeggio into a held chord
eng::SoundData capture_fall();    // ~0.5 s descending glide
eng::SoundData click();           // ~40 ms soft tick
eng::SoundData start_flourish();  // ~0.8 s rising run
eng::SoundData music_loop();      // 24 s, loops seamlessly (its end joins its start)

}  // namespace synth
