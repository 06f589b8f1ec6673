// ludo-sim: plays whole matches headless; see sim/sim.h.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "sim/levels.h"
#include "sim/sim.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help is looked for before any parsing, so it works even beside bad flags.
  for (const std::string& a : args)
    if (a == "-h" || a == "--help") {
      std::cout << sim::usage();
      return 0;
    }
  std::string trace_file, err;
  // Exit codes are the same in both modes: 2 for a bad command line, 1 for a failed match and 0
  // for success.
  if (sim::levels::wanted(args)) {
    auto lo = sim::levels::parse_args(args, err);
    if (!lo) {
      std::cerr << "ludo-sim: " << err << "\n" << sim::usage();
      return 2;
    }
    sim::levels::Result r = sim::levels::run(*lo);
    if (!r.ok) {
      std::cerr << "ludo-sim: " << r.error << "\n";
      return 1;
    }
    std::cout << sim::levels::report(r) << std::flush;
    return 0;
  }
  auto opts = sim::parse_args(args, &trace_file, err);
  if (!opts) {
    std::cerr << "ludo-sim: " << err << "\n" << sim::usage();
    return 2;
  }
  std::ofstream trace;
  // The trace file is opened before the first match, so a path that cannot be written stops the
  // run at once, also with code 2.
  if (!trace_file.empty()) {
    trace.open(trace_file);
    if (!trace) {
      std::cerr << "ludo-sim: cannot write " << trace_file << "\n";
      return 2;
    }
  }
  sim::SimResult r = sim::run_sim(*opts, trace_file.empty() ? nullptr : &trace);
  // The summary is printed before the failure test, so a failed run still shows the matches
  // counted up to then.
  std::cout << sim::summary(r) << std::endl;
  if (!r.ok) {
    std::cerr << "ludo-sim: " << r.error << "\n";
    return 1;
  }
  return 0;
}
