// A match driven headless as players would, through the one match driver:
// taps the die of the seat whose turn it is, taps eligible pieces, and
// advances frames. Die values are forced through the engine's random source.
#pragma once

#include <gtest/gtest.h>

#include "match/board_controller.h"
#include "pieces/records.h"
#include "scenes/scenes.h"
#include "shell/game_manager.h"
#include "sim/driver.h"

struct MatchDriver : sim::Driver {
  // Starts "Gameplay" with n players, or "computer" when n is 0.
  explicit MatchDriver(int n) : sim::Driver(7, n, {"Ann", "Ben", "Cy", "Dee"}) {}
};
