// Whole matches played headless on the real scenes and the real match
// controller, at virtual time, tapping the die and the pieces through the
// engine's input as a person would. Reports wins and roll counts, writes an
// optional event trace (one JSON object a line) and stops at the first
// broken rule of the board.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

class BoardController;

namespace sim {

enum class Mode { Local, Computer };
enum class Policy { First, Random };  // which eligible piece a person taps

struct SimOptions {
  Mode mode = Mode::Local;
  int players = 4;  // local match; the computer match always has 2 seats
  int matches = 1;
  // The same matches played this many times over, one after another, for
  // timing runs of a length chosen by the caller (a trace holds each time).
  int repeat = 1;
  uint64_t seed = 1;
  Policy policy = Policy::First;
  int max_rolls = 5000;  // per match; more means the match does not end
  // One engine frame per step, even where nothing is due; otherwise the
  // engine jumps its clock over such frames (the trace is the same).
  bool strict = false;
  // Runs once a match has started, after the sim has hooked the observer;
  // tests use it to break a match on purpose.
  std::function<void(BoardController&)> on_start;
};

struct SimResult {
  bool ok = true;
  std::string error;       // the first broken invariant, with match and time
  int matches = 0;         // matches played to their end panel
  std::vector<int> wins;   // per seat: matches in which it finished first
  int64_t rolls = 0;       // over all matches
  int64_t fallback_taps = 0;  // taps delivered to the behaviour because no screen point reached the target
  int64_t retaps = 0;         // taps made again off a target's covered middle
  double seconds = 0;      // wall clock
};

// Plays `o.matches` matches one after another (`o.repeat` times); `trace`
// may be null.
SimResult run_sim(const SimOptions& o, std::ostream* trace);

// The board check of every event (match/board_check.h).
std::string board_fault(const BoardController& bc);

// The command line, without argv[0]. Empty with `err` set on bad flags.
std::optional<SimOptions> parse_args(const std::vector<std::string>& args, std::string* trace_file, std::string& err);
std::string usage();
// One line: matches, wins per seat, mean rolls, matches per second.
std::string summary(const SimResult& r);

// The engine's seed for match `index` of a run.
uint64_t match_seed(uint64_t seed, int index);

}  // namespace sim
