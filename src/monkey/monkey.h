// ludo-monkey: random taps, drags, wheel turns, pinches, back keys and typed
// text over every scene, headless and seeded, with the engine's invariants
// checked after every frame. A failure names its seed and frame, and the same
// seed replays it exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace monkey {

struct Options {
  uint64_t seed = 1;
  int64_t frames = 100000;      // in all
  int64_t scene_frames = 3000;  // before the next scene is loaded by hand
  std::function<void(const std::string&)> progress;  // a line now and then
};

struct Result {
  bool ok = true;
  int64_t frames = 0;
  int scenes_visited = 0;  // distinct scenes that ran at least one frame
  int64_t match_frames = 0;  // frames with a match on the board
  int64_t rolls = 0;         // dice rolled
  int64_t captures = 0;    // pieces sent home, over all matches
  int64_t finishes = 0;    // pieces that reached the finish
  std::string failure;     // "seed S, frame F, scene X: what"
};

Result run(const Options& o);


}  // namespace monkey
