// Whole matches played by the rules core alone, against today's ludo-sim in
// the same mode, measured in the same run:
//
//   bench_rules [--sim LUDO_SIM] [--seconds S]
//
// Four modes: two and four seats, with random choices and with the
// computer's ladder. The two-seat ladder mode is the match against the
// computer (seat 1 the ladder, seat 0 random), as `ludo-sim --mode computer
// --policy random`; two and four seats random are `--mode local --players N
// --policy random`; four seats with the ladder everywhere has no ludo-sim
// mode of its own and is set against local 4 random (the same rules, the
// choices cheaper). Both sides run on the CPU this program starts on and are
// counted per CPU second (ludo-sim's process, start-up included, playing
// about S seconds of matches). ludo-sim defaults to the one in this
// program's folder. The last line is the smallest ratio, as NNx.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A uniform pick below n (n <= 6) from 64 random bits; the bias is far below
// anything a timing sees.
int below(uint64_t& rng, int n) { return static_cast<int>((splitmix(rng) >> 32) * static_cast<uint64_t>(n) >> 32); }

struct Mode {
  const char* name;
  int seats;
  bool ladder_everywhere;  // else only a computer seat uses it
  bool computer_match;
  std::vector<std::string> sim_args;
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
  uint64_t rng = seed;
  rules::Events ev;
  const rules::MatchState fresh = m.computer_match ? rules::computer_match() : rules::local_match(m.seats);
  const long long allocs0 = g_allocs.load();
  const double t0 = thread_cpu();
  double t = t0;
  while (t - t0 < seconds) {
    for (int batch = 0; batch < 64; ++batch) {
      rules::MatchState s = fresh;
      int guard = 0;
      while (s.phase != rules::Phase::Over) {
        ev.clear();
        if (s.phase == rules::Phase::AwaitingRoll) {
          rules::roll(s, below(rng, 6) + 1, ev);
        } else {
          int piece;
          if (m.ladder_everywhere || s.seats[s.turn].computer) {
            piece = rules::choose(s, s.die);
          } else {
            // The k-th legal piece, k uniform among them.
            static constexpr uint8_t kCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
            unsigned mask = rules::legal_moves(s);
            for (int k = below(rng, kCount[mask & 15]); k > 0; --k) mask &= mask - 1;
            piece = __builtin_ctz(mask);
          }
          rules::move(s, piece, ev);
        }
        ++p.actions;
        if (++guard > 100000) {
          std::fprintf(stderr, "bench_rules: a match did not end\n");
          std::exit(1);
        }
      }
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

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string sim;
  double seconds = 1.0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--sim") && i + 1 < argc) {
      sim = argv[++i];
    } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_rules [--sim LUDO_SIM] [--seconds S]\n");
      return 2;
    }
  }
  if (!(seconds > 0)) seconds = 1.0;
  if (sim.empty()) sim = (fs::canonical("/proc/self/exe").parent_path() / "ludo-sim").string();
  if (access(sim.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_rules: no ludo-sim at %s (build it, or pass --sim)\n", sim.c_str());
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
      {"2 seats, random choices", 2, false, false, {"--mode", "local", "--players", "2", "--policy", "random"},
       "local 2 random"},
      {"2 seats, computer's ladder (vs computer)", 2, false, true, {"--mode", "computer", "--policy", "random"},
       "computer random"},
      {"4 seats, random choices", 4, false, false, {"--mode", "local", "--players", "4", "--policy", "random"},
       "local 4 random"},
      {"4 seats, computer's ladder for every seat", 4, true, false,
       {"--mode", "local", "--players", "4", "--policy", "random"}, "local 4 random: no ladder mode of its own"},
  };
  std::printf("rules core against %s, on CPU %d, matches per CPU second, about %.1f s each side\n", sim.c_str(), g_cpu,
              seconds);
  double smallest = 0;
  long long allocs = 0, actions = 0;
  for (size_t i = 0; i < modes.size(); ++i) {
    const Mode& m = modes[i];
    play(m, seconds / 10, 99);  // warm up
    const Played core = play(m, seconds, 1 + i);
    allocs += core.allocs;
    actions += core.actions;
    const double core_rate = static_cast<double>(core.matches) / core.cpu;
    // ludo-sim: a short run to learn its pace, then about `seconds` of it.
    const long long probe = 20;
    const double probe_cpu = sim_cpu(sim, m.sim_args, probe);
    const long long n = std::max<long long>(probe, static_cast<long long>(seconds * probe / std::max(probe_cpu, 1e-3)));
    const double cpu = sim_cpu(sim, m.sim_args, n);
    const double sim_rate = static_cast<double>(n) / cpu;
    const double ratio = core_rate / sim_rate;
    std::printf("%-44s core %10.0f matches/s (%5.1f ns an action)   ludo-sim (%s) %7.0f matches/s   %6.0fx\n", m.name,
                core_rate, core.cpu / static_cast<double>(core.actions) * 1e9, m.sim_note, sim_rate, ratio);
    smallest = i == 0 ? ratio : std::min(smallest, ratio);
  }
  std::printf("allocations while playing: %lld in %lld actions\n", allocs, actions);
  std::printf("%.0fx\n", smallest);
  return allocs == 0 ? 0 : 1;
}
