// Plays a match for the picture tools through the one match driver: taps
// on the die and the pieces, with the dice forced per seat and chosen
// pieces where a seat has a choice, two frames a step.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "match/board_controller.h"
#include "pieces/records.h"
#include "scenes/scenes.h"
#include "sim/driver.h"

struct ShotPlayer : sim::Driver {
  static constexpr double kDt = kFrame;

  ShotPlayer(uint64_t seed, int n, const std::array<std::string, 4>& names) : sim::Driver(seed, n, names) {
    default_roll = 4;
    idle_frames = 2;
    stop_at_panel = false;
  }
  template <class F>
  void until(F done) {
    for (int i = 0; i < 200000 && !done(); ++i) act();
  }
  // Plays out the forced rolls, then lets the last move come to rest.
  void settle() {
    until([&] {
      for (auto& [s, q] : rolls)
        if (!q.empty()) return false;
      return !bc->is_dieRolled;
    });
    e.run_for(0.4);
  }
};
