#pragma once

#include "engine/engine.h"

namespace scenes {

// The process-wide objects (game state, sound, ads) are made by the first
// scene that runs; later scenes make none while those are alive.
void ensure_process_objects(eng::Engine& e);

// The camera and the full-screen background of the menu-like scenes;
// returns the canvas that their layout hangs on.
eng::Object* backdrop(eng::Engine& e);

void register_match_scenes();
void register_shell_scenes();
void register_online_scenes();

}  // namespace scenes
