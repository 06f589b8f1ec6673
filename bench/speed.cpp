// The three speed figures, each against its floor measured in the same run:
//
//   bench_speed --base-sim BASE_LUDO_SIM [--runs N] [--matches M] [--only sim|startup|frames]
//
// - ludo-sim matches per second (--policy random) in computer, local 2 and
//   local 4 mode, beside BASE_LUDO_SIM (a build of an earlier version),
//   interleaved sample by sample, counted per CPU second of each process.
//   Both play the same runs of M matches; a sample of this build is one
//   process playing its run as many times over as make about one run of
//   the base, so the two are timed as processes of the same length, and
//   the ratio is the median of the ratios of samples taken side by side.
//   Every simulator run is held to the one CPU the benchmark starts on. The
//   rules-only model is a fixed figure: a rules-only Python model of the
//   game was measured on this machine at 1 / 0.16, 1 / 0.04 and 1 / 0.04
//   times the version this work started from, so its figure here is the
//   base's figure times those factors (fair when the base is that version).
// - start-up: wall time to the first frame of `ludo --scene computer
//   --frames 1` against bench_minimal_sdl drawing one frame.
// - frames: CPU per frame of a four-player match (`ludo --scene Gameplay
//   --players 4`) against bench_minimal_sdl drawing 225 quads, both at
//   540 x 960, from the difference of a long and a short run.
//
// --only runs one of the three (the other two need no ludo-sim then).
// ludo, ludo-sim and bench_minimal_sdl are taken from this program's folder.
// Without a display, run it with SDL_VIDEODRIVER=offscreen.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Cost {
  double wall = 0, cpu = 0;  // seconds
};

// Runs argv with stdout to `out` (empty: discarded), on CPU `cpu` alone
// when it is not -1; the child's wall and CPU time.
Cost run(const std::vector<std::string>& args, std::string* out = nullptr, int cpu = -1) {
  int pipefd[2] = {-1, -1};
  if (out && pipe(pipefd) != 0) return {};
  std::fflush(stdout);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (cpu >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    if (out) {
      dup2(pipefd[1], 1);
      close(pipefd[0]);
    } else {
      freopen("/dev/null", "w", stdout);
    }
    freopen("/dev/null", "w", stderr);
    std::vector<char*> av;
    for (auto& a : args) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    execv(av[0], av.data());
    _exit(127);
  }
  if (out) {
    close(pipefd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  Cost c;
  c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  c.cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_speed: %s failed\n", args[0].c_str());
    std::exit(1);
  }
  return c;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The CPU every simulator run is held to: both sides of a pair then run on
// the same core, wherever the machine's own scheduling would put them.
int sim_core = -1;

// CPU seconds of one process playing the same matches `times` over (the
// base is always asked for one time, which any version understands).
double sim_cpu(const std::string& sim, const std::vector<std::string>& mode, int matches, int times = 1) {
  std::vector<std::string> a = {sim};
  a.insert(a.end(), mode.begin(), mode.end());
  a.insert(a.end(), {"--matches", std::to_string(matches), "--policy", "random", "--seed", "3"});
  if (times > 1) a.insert(a.end(), {"--repeat", std::to_string(times)});
  std::string out;
  // Per CPU second of the whole process (start-up included), so other
  // load on the machine counts for neither side.
  return run(a, &out, sim_core).cpu;
}

}  // namespace

int main(int argc, char** argv) {
  std::string base, only;
  int runs = 5, matches = 100;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--base-sim")) base = argv[i + 1];
    if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--matches")) matches = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
  }
  if (!only.empty() && only != "sim" && only != "startup" && only != "frames") {
    std::fprintf(stderr, "bench_speed: --only takes sim, startup or frames, got '%s'\n", only.c_str());
    return 2;
  }
  auto section = [&only](const char* name) { return only.empty() || only == name; };
  const fs::path dir = fs::canonical("/proc/self/exe").parent_path();
  const std::string ludo = (dir / "ludo").string(), sim = (dir / "ludo-sim").string(),
                    floor = (dir / "bench_minimal_sdl").string();
  std::string tmpl = (fs::temp_directory_path() / "bench_speed_XXXXXX").string();
  const char* data = mkdtemp(tmpl.data());
  if (!data) return 1;

  if (section("sim")) {
    std::printf("== ludo-sim, --policy random, runs of %d matches, matches per CPU second, medians of %d interleaved "
                "samples; the ratio is the median of the samples' pairwise ratios\n",
                matches, runs);
    // This machine's pace comes and goes within a second, and one run of a
    // fast build is over in a fraction of that; a new process also starts
    // slow here (short processes play at about half the pace of long ones
    // now and then). So a sample of this build is one process playing the
    // same matches over until it has run about as long as one run of the
    // base: both are measured as processes of the same length.
    sim_core = sched_getcpu();
    std::printf("   (a sample of this build is one process playing the run the times shown; of the base, one run;\n"
                "   every run on CPU %d)\n",
                sim_core);
    struct Mode {
      const char* name;
      std::vector<std::string> args;
      double model_factor, goal;
    };
    const Mode modes[] = {{"computer", {"--mode", "computer"}, 1 / 0.16, 6},
                          {"local 2", {"--mode", "local", "--players", "2"}, 1 / 0.04, 17},
                          {"local 4", {"--mode", "local", "--players", "4"}, 1 / 0.04, 25}};
    for (const Mode& m : modes) {
      std::vector<double> ours, theirs;
      // How many of our runs make one sample, from a first run of each.
      int times = 1;
      if (!base.empty()) {
        const double one = sim_cpu(sim, m.args, matches), other = sim_cpu(base, m.args, matches);
        if (one > 0) times = std::clamp(static_cast<int>(other / one + 0.5), 1, 40);
      }
      for (int r = 0; r < runs; ++r) {
        const double cpu = sim_cpu(sim, m.args, matches, times);
        ours.push_back(cpu > 0 ? matches * times / cpu : 0);
        if (!base.empty()) {
          const double b = sim_cpu(base, m.args, matches);
          theirs.push_back(b > 0 ? matches / b : 0);
        }
      }
      double o = median(ours);
      if (base.empty()) {
        std::printf("%-9s %8.1f matches/s (no --base-sim: no ratio)\n", m.name, o);
        continue;
      }
      // Each pair of samples ran side by side, under the same load: the
      // ratio is the median of the pairs' ratios.
      std::vector<double> pairs;
      for (size_t k = 0; k < ours.size() && k < theirs.size(); ++k)
        if (theirs[k] > 0) pairs.push_back(ours[k] / theirs[k]);
      const double ratio = median(pairs);
      double b = median(theirs), model = b * m.model_factor;
      // The machine's pace drifts between samples: the fastest of each side
      // is shown too.
      const double o_best = *std::max_element(ours.begin(), ours.end());
      const double b_best = *std::max_element(theirs.begin(), theirs.end());
      std::printf(
          "%-9s %8.1f matches/s (%2d times a sample)  base %7.1f  ratio %5.2fx (goal %gx)  vs rules-only model "
          "(fixed: base x %.2f) %5.2fx; fastest samples %.2fx\n",
          m.name, o, times, b, ratio, m.goal, m.model_factor, o / model, o_best / b_best);
    }
  }

  if (section("startup")) {
    std::printf("== start-up to the first frame, median wall of %d interleaved runs\n", runs);
    std::vector<double> game, bare;
    const std::vector<std::string> first = {ludo, "--scene",    "computer", "--frames",
                                            "1",  "--data-dir", data,       "--offline"};
    // Timed with a warm picture cache: the data folder has been used once.
    run(first);
    for (int r = 0; r < runs; ++r) {
      game.push_back(run(first).wall);
      bare.push_back(run({floor, "--frames", "1"}).wall);
    }
    std::printf("ludo %.1f ms  minimal SDL2 %.1f ms  ratio %.2fx (goal 1.5x); fastest runs %.1f / %.1f ms\n",
                median(game) * 1e3, median(bare) * 1e3, median(game) / median(bare),
                *std::min_element(game.begin(), game.end()) * 1e3, *std::min_element(bare.begin(), bare.end()) * 1e3);
  }

  if (section("frames")) {
    std::printf("== a four-player match frame, CPU per frame from 300 and 60 frame runs, median of %d\n", runs);
    std::vector<double> gf, bf;
    auto match = [&](int n) {
      return run({ludo, "--scene", "Gameplay", "--players", "4", "--frames", std::to_string(n), "--data-dir", data,
                  "--offline"})
          .cpu;
    };
    auto quads = [&](int n) { return run({floor, "--frames", std::to_string(n), "--quads", "225"}).cpu; };
    for (int r = 0; r < runs; ++r) {
      gf.push_back((match(300) - match(60)) / 240);
      bf.push_back((quads(300) - quads(60)) / 240);
    }
    std::printf("ludo %.3f ms  minimal SDL2 with 225 quads %.3f ms  ratio %.2fx (goal 1.1x)\n", median(gf) * 1e3,
                median(bf) * 1e3, median(gf) / median(bf));
  }
  fs::remove_all(data);
  return 0;
}
