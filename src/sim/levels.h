// ludo-sim --levels: computer seats of chosen levels play each other on the
// rules core alone (no engine, no scenes), the levels rotated round the
// seats from one match to the next, and each level's share of the wins is
// printed with a 95 % Wilson score interval.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rules/computer.h"

namespace sim::levels {

// A seat's player: a computer level, or a mover that picks any legal piece.
struct Player {
  bool random = false;
  rules::Level level = rules::Level::Normal;
  bool operator==(const Player&) const = default;
};

struct Options {
  std::vector<Player> seats;  // 2..4, in the order given
  int matches = 1000;
  uint64_t seed = 1;
  int threads = 1;
  int max_rolls = 5000;  // per match; more means the match does not end
};

struct Tally {
  Player player;
  int seats = 0;  // how many seats it plays
  int64_t wins = 0;
};

struct Result {
  bool ok = true;
  std::string error;
  int matches = 0;
  std::vector<Tally> tallies;  // one per distinct player, in order of first seat
};

// True when the command line asks for this mode.
bool wanted(const std::vector<std::string>& args);
// The command line, without argv[0]. Empty with `err` set on bad flags.
std::optional<Options> parse_args(const std::vector<std::string>& args, std::string& err);
std::optional<Player> parse_player(const std::string& name);
std::string player_name(const Player& p);

// Match k seats player (k + i) % n of the list at seat i. The result does
// not depend on the number of threads.
Result run(const Options& o);
// One line a player: "LEVEL wins W of N (P %, 95 % L-H %)".
std::string report(const Result& r);

struct Interval {
  double low = 0, high = 0;
};
// The 95 % Wilson score interval of `wins` successes in `n`, in percent.
Interval wilson(int64_t wins, int64_t n);

}  // namespace sim::levels
