// The front end without a window: fixed 1/60 s frames, for tests and tools.
// It draws nothing itself; pictures come from a capture callback that the
// caller supplies (the SDL off-screen renderer in the program).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/input_script.h"

namespace eng {

constexpr double kHeadlessDt = 1.0 / 60;

struct HeadlessOptions {
  int64_t frames = -1;    // run this many frames (< 0: not set)
  double seconds = -1;    // or this much virtual time (< 0: not set)
  const InputScript* script = nullptr;
  std::string screenshot;  // saved after the last frame
  // Draws the engine's current state into `path`; false with a message.
  std::function<bool(const std::string& path, std::string* error)> capture;
};

// Runs the loop. Returns 0, or 1 if a picture could not be saved; each
// failure adds a line to `errors`.
int run_headless(Engine& e, const HeadlessOptions& o, std::vector<std::string>* errors);

}  // namespace eng
