// bench_levels [MATCHES]: Hard's time per choice, on one core, over the
// positions of MATCHES matches (default 300) of two and of four seats whose
// pieces are moved half by Hard and half at random, so every kind of
// position comes up. Prints the mean and worst time a choice for each seat
// count, as the CPU time of this thread (what the choice costs, without the
// waits of a busy machine) and as the wall clock, and exits 1 when the worst
// CPU time is over the 20 ms a choice may take.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "rules/computer.h"
#include "rules/moves.h"

namespace {

uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

constexpr double kGoalMs = 20;

struct Times {
  long choices = 0;
  double total_ms = 0, worst_ms = 0, worst_wall_ms = 0;
};

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

rules::MatchState fresh(int seats) {
  rules::MatchState s = seats == 2 ? rules::computer_match() : rules::local_match(seats);
  s.mode = rules::Mode::Computer;
  return s;
}

void play(int seats, int matches, Times& t) {
  uint64_t x = 12345 + static_cast<uint64_t>(seats);
  for (int m = 0; m < matches; ++m) {
    rules::MatchState s = fresh(seats);
    rules::Events ev;
    for (int rolls = 0; rolls < 5000 && s.phase != rules::Phase::Over; ++rolls) {
      ev.clear();
      rules::roll(s, 1 + static_cast<int>(splitmix(x) % 6), ev);
      if (s.phase != rules::Phase::AwaitingMove) continue;
      const auto start = std::chrono::steady_clock::now();
      const double cpu = cpu_ms();
      const int hard = rules::choose(s, s.die, rules::Level::Hard);
      const double ms = cpu_ms() - cpu;
      const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      ++t.choices;
      t.total_ms += ms;
      t.worst_ms = std::max(t.worst_ms, ms);
      t.worst_wall_ms = std::max(t.worst_wall_ms, wall);
      // Half the moves are Hard's own, half at random: positions of both kinds.
      const uint8_t legal = rules::legal_moves(s);
      int piece = hard;
      if (splitmix(x) & 1) {
        do piece = static_cast<int>(splitmix(x) % rules::kPieces);
        while (!(legal >> piece & 1u));
      }
      ev.clear();
      if (rules::move(s, piece, ev) != rules::Result::Ok) {
        std::fprintf(stderr, "bench_levels: piece %d may not move\n", piece);
        std::exit(2);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int matches = argc > 1 ? std::atoi(argv[1]) : 300;
  if (matches < 1) {
    std::fprintf(stderr, "usage: bench_levels [MATCHES]\n");
    return 2;
  }
  bool over = false;
  for (int seats : {2, 4}) {
    Times t;
    play(seats, matches, t);
    std::printf("hard, %d seats: %ld choices, mean %.3f ms, worst %.3f ms a choice (at most %.0f ms); worst wall clock %.3f ms\n",
                seats, t.choices, t.choices ? t.total_ms / double(t.choices) : 0.0, t.worst_ms, kGoalMs, t.worst_wall_ms);
    over = over || t.worst_ms > kGoalMs;
  }
  return over ? 1 : 0;
}
