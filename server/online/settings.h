// The clocks of online matches. Times are milliseconds.
#pragma once

#include <cstdint>

namespace ludo_server::online {

struct Settings {
  int64_t turn_ms = 20000;      // a player's time for each roll or move
  int64_t fill_ms = 20000;      // a quick match's wait before the computer fills it
  int64_t away_ms = 60000;      // without a request from its client, a seat is away
  int64_t wait_ms = 25000;      // a held wait returns empty after this
  int64_t computer_ms = 700;    // the computer's pace, for the seats it plays
  int autos_for_away = 3;       // actions in a row made by the clock mark a seat away
  int64_t keep_done_ms = 600000;  // a finished match stays in memory this long
  // Requests a second (on average) and at once, from one peer address and
  // for one device; a rate of 0 turns that limit off. A seat in play sends
  // a wait for each event and an action a turn, so these sit well above the
  // score endpoints' limits.
  int64_t rate_per_address = 200;
  int64_t burst_per_address = 800;
  int64_t rate_per_device = 20;
  int64_t burst_per_device = 80;
};

}  // namespace ludo_server::online
