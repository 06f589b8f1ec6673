// Every named scene of the game, built by code the way a scene file would.
#pragma once

namespace scenes {

// Registers "splash", "Main_menu", "computer", "Gameplay", "local_setting", ...
// with the engine's scene table. Safe to call more than once.
void register_all();

// The scene a fresh start opens.
inline constexpr const char* kFirstScene = "splash";

}  // namespace scenes
