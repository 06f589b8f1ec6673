// Whole matches played by the rules core alone, against a ludo-sim in the
// same mode, measured side by side in the same run:
//
//   bench_rules [--base-sim LUDO_SIM] [--seconds S] [--rounds N]
//
// The modes ludo-sim has, each set against it: two and four seats with
// random choices (`--mode local --players N --policy random`) and the match
// against the computer, seat 1 on the computer's ladder and seat 0 random
// (`--mode computer --policy random`). Four seats all on the ladder has no
// ludo-sim mode: it is shown for information, without a ratio. Each mode
// plays N rounds of about S seconds a side, core and ludo-sim in turn, every
// round's ratio taken from the pair side by side; a mode's ratio is the
// median of its rounds. Both sides run on the CPU this program starts on and
// are counted per CPU second (ludo-sim's process, start-up included).
// LUDO_SIM is the build to measure against (a build of the version before
// the rules core); without it, the ludo-sim in this program's folder, and
// the output says so. The last line is the smallest ratio of the compared
// modes, as NNx.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "rules/computer.h"
#include "rules/moves.h"

// Every allocation of the process is counted, to show that playing makes none.
namespace {
std::atomic<long long> g_allocs{0};
}
void* operator new(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

__extension__ using Wide = unsigned __int128;

uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Uniform draws below n (2..6), taken as the digits of one random 64-bit
// fraction: ten from each, so the generator costs little beside the rules
// (the bias, under 6^10 / 2^64, is far below anything a timing sees).
class Draws {
 public:
  explicit Draws(uint64_t seed) : seed_(seed) {}
  int below(int n) {
    if (left_ == 0) {
      fraction_ = splitmix(seed_);
      left_ = 10;
    }
    --left_;
    const Wide x = static_cast<Wide>(fraction_) * static_cast<unsigned>(n);
    fraction_ = static_cast<uint64_t>(x);
    return static_cast<int>(x >> 64);
  }

 private:
  uint64_t seed_, fraction_ = 0;
  int left_ = 0;
};

// Per set of legal pieces and k: the k-th of them.
constexpr auto kKth = [] {
  std::array<std::array<uint8_t, 4>, 16> t{};
  for (unsigned m = 0; m < 16; ++m) {
    int k = 0;
    for (int p = 0; p < 4; ++p)
      if (m >> p & 1u) t[m][static_cast<size_t>(k++)] = static_cast<uint8_t>(p);
  }
  return t;
}();

struct Mode {
  const char* name;
  int seats;
  bool computer_match;
  unsigned ladder_seats;  // by bit: the seats the ladder plays, the others choose at random
  std::vector<std::string> sim_args;  // empty: ludo-sim has no such mode
  const char* sim_note;
};

struct Played {
  long long matches = 0, actions = 0, allocs = 0;
  double cpu = 0;
};

double thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Plays matches for about `seconds` of CPU.
Played play(const Mode& m, double seconds, uint64_t seed) {
  Played p;
  Draws draws(seed);
  rules::Events ev;
  const rules::MatchState fresh = m.computer_match ? rules::computer_match() : rules::local_match(m.seats);
  const long long allocs0 = g_allocs.load();
  const double t0 = thread_cpu();
  double t = t0;
  while (t - t0 < seconds) {
    for (int batch = 0; batch < 64; ++batch) {
      rules::MatchState s = fresh;
      long long actions = 0;
      while (s.phase != rules::Phase::Over) {
        ev.clear();
        if (s.phase == rules::Phase::AwaitingRoll) {
          rules::roll(s, draws.below(6) + 1, ev);
        } else if (m.ladder_seats >> s.turn & 1u) {
          rules::move(s, rules::choose(s, s.die), ev);
        } else {
          const unsigned legal = rules::legal_moves(s);
          rules::move(s, kKth[legal][static_cast<size_t>(draws.below(std::popcount(legal)))], ev);
        }
        if (++actions > 100000) {
          std::fprintf(stderr, "bench_rules: a match did not end\n");
          std::exit(1);
        }
      }
      p.actions += actions;
      ++p.matches;
    }
    t = thread_cpu();
  }
  p.cpu = t - t0;
  p.allocs = g_allocs.load() - allocs0;
  return p;
}

int g_cpu = -1;

// CPU seconds of ludo-sim playing `matches` matches on g_cpu.
double sim_cpu(const std::string& sim, const std::vector<std::string>& args, long long matches) {
  std::vector<std::string> a = {sim};
  a.insert(a.end(), args.begin(), args.end());
  a.insert(a.end(), {"--matches", std::to_string(matches), "--seed", "3"});
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (g_cpu >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(g_cpu, &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(126);
    std::vector<char*> av;
    for (auto& s : a) av.push_back(s.data());
    av.push_back(nullptr);
    execv(av[0], av.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_rules: %s failed (status %d)\n", sim.c_str(), status);
    std::exit(1);
  }
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int usage() {
  std::fprintf(stderr, "usage: bench_rules [--base-sim LUDO_SIM] [--seconds S] [--rounds N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string sim;
  double seconds = 0.5;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (!std::strcmp(argv[i], "--base-sim") && has_value) {
      sim = argv[++i];
    } else if (!std::strcmp(argv[i], "--seconds") && has_value) {
      seconds = std::atof(argv[++i]);
      if (!(seconds > 0 && seconds <= 60)) return usage();
    } else if (!std::strcmp(argv[i], "--rounds") && has_value) {
      rounds = std::atoi(argv[++i]);
      if (rounds < 1 || rounds > 100) return usage();
    } else {
      return usage();
    }
  }
  const bool own = sim.empty();
  if (own) sim = (fs::canonical("/proc/self/exe").parent_path() / "ludo-sim").string();
  if (access(sim.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_rules: no ludo-sim at %s (build it, or pass --base-sim)\n", sim.c_str());
    return 2;
  }
  // This program and every ludo-sim run on one CPU: the pace differs from
  // core to core on this machine.
  g_cpu = sched_getcpu();
  if (g_cpu >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(g_cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
  }

  const std::vector<Mode> modes = {
      {"2 seats, random choices", 2, false, 0, {"--mode", "local", "--players", "2", "--policy", "random"},
       "local 2 random"},
      {"vs computer (seat 1 ladder, seat 0 random)", 2, true, 0b10, {"--mode", "computer", "--policy", "random"},
       "computer random"},
      {"4 seats, random choices", 4, false, 0, {"--mode", "local", "--players", "4", "--policy", "random"},
       "local 4 random"},
      {"4 seats, all on the ladder", 4, false, 0b1111, {}, nullptr},
  };
  std::printf("rules core against %s%s\n", sim.c_str(),
              own ? " (this build's own ludo-sim: no --base-sim given)" : " (--base-sim)");
  std::printf("on CPU %d, matches per CPU second, %d round%s of about %.2f s a side, core and ludo-sim in turn;\n"
              "a mode's figures are the medians of its rounds\n",
              g_cpu, rounds, rounds == 1 ? "" : "s", seconds);
  double smallest = 0;
  bool first = true;
  long long allocs = 0, actions = 0;
  for (size_t i = 0; i < modes.size(); ++i) {
    const Mode& m = modes[i];
    play(m, seconds / 10, 99);  // warm up
    std::vector<double> core_rates, ns, sim_rates, ratios;
    long long sim_matches = 0;
    for (int r = 0; r < rounds; ++r) {
      const Played core = play(m, seconds, 1 + i * 1000 + static_cast<uint64_t>(r));
      allocs += core.allocs;
      actions += core.actions;
      core_rates.push_back(static_cast<double>(core.matches) / core.cpu);
      ns.push_back(core.cpu / static_cast<double>(core.actions) * 1e9);
      if (m.sim_args.empty()) continue;
      if (sim_matches == 0) {  // a short run to learn ludo-sim's pace
        const long long probe = 20;
        const double probe_cpu = sim_cpu(sim, m.sim_args, probe);
        sim_matches = std::max<long long>(probe, static_cast<long long>(seconds * probe / std::max(probe_cpu, 1e-3)));
      }
      sim_rates.push_back(static_cast<double>(sim_matches) / sim_cpu(sim, m.sim_args, sim_matches));
      ratios.push_back(core_rates.back() / sim_rates.back());
    }
    std::printf("%-44s core %9.0f matches/s (%5.1f ns an action)", m.name, median(core_rates), median(ns));
    if (m.sim_args.empty()) {
      std::printf("   ludo-sim has no such mode: no ratio\n");
      continue;
    }
    const double ratio = median(ratios);
    std::printf("   ludo-sim (%s) %6.0f matches/s   %5.0fx\n", m.sim_note, median(sim_rates), ratio);
    smallest = first ? ratio : std::min(smallest, ratio);
    first = false;
  }
  std::printf("allocations while playing: %lld in %lld actions\n", allocs, actions);
  std::printf("the smallest ratio of the three modes ludo-sim has (four seats all on the ladder not included):\n");
  std::printf("%.0fx\n", smallest);
  return allocs == 0 ? 0 : 1;
}
