// Every named scene of the game, built by code the way a scene file would.
#pragma once

#include <array>
#include <string>

namespace eng {
class Engine;
}

namespace scenes {

// Registers "splash", "Main_menu", "computer", "Gameplay", "local_setting", ...
// with the engine's scene table. Safe to call more than once.
void register_all();

// The players of a local match and their names, as the setup screen leaves
// them; makes the process objects that hold them if there are none yet.
void set_players(eng::Engine& e, int n, const std::array<std::string, 4>& names);

// Starts a match as the menus would: the splash makes the process objects,
// then the match scene loads with n players, or the computer match for 0.
void start_match(eng::Engine& e, int n, const std::array<std::string, 4>& names);

// A match against the computer as the menu's panel starts it: one to three
// opponents at a level ("easy", "normal", "hard"), the person in seat 0.
void start_computer_match(eng::Engine& e, int opponents, const std::string& level);

// The scene a fresh start opens.
inline constexpr const char* kFirstScene = "splash";

}  // namespace scenes
