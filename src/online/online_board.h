// The leaderboard's third list, "Online": the service's rating of online
// matches, as the last leaderboard answer gave it. Values are the
// service's text, as in the other two lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace online {

struct BoardRow {
  std::string name, rating, wins, matches, rank;
};

struct OnlineBoard {
  std::vector<BoardRow> top;  // the ten best, highest rating first
  std::optional<BoardRow> mine;  // none before the device's first rated match
  void clear() {
    top.clear();
    mine.reset();
  }
};

// The one list the game shows; lives for the process.
OnlineBoard& online_board();

}  // namespace online
