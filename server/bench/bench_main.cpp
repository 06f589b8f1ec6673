// ludo-server-bench: fills a database with players and times the rank query.
//
//   ludo-server-bench fill DATABASE PLAYERS
//   ludo-server-bench rank DATABASE PLAYERS [QUERIES]
//
// Players are "bench-0" ... with names "Player N"; about a tenth have no
// score in a table, the rest a long-tailed score, as wins are.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "sqlite_storage.h"
#include "storage.h"

using namespace ludo_server;

namespace {

int64_t wins(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  if (u(rng) < 0.1) return 0;
  return 1 + static_cast<int64_t>(-std::log(1.0 - u(rng)) * 40.0 * (1.0 + 9.0 * u(rng)));
}

int fill(Storage& s, int64_t players) {
  std::mt19937_64 rng(42);
  const int64_t batch = 100000;
  for (int64_t at = 0; at < players; at += batch) {
    std::vector<PlayerRecord> rows;
    for (int64_t i = at; i < std::min(players, at + batch); ++i)
      rows.push_back({"bench-" + std::to_string(i), "Player " + std::to_string(i), wins(rng), wins(rng)});
    s.import_players(rows);
    std::fprintf(stderr, "\r%lld players", static_cast<long long>(std::min(players, at + batch)));
  }
  std::fprintf(stderr, "\n");
  return 0;
}

int rank(Storage& s, int64_t players, int queries) {
  std::mt19937_64 rng(7);
  using clock = std::chrono::steady_clock;
  // The whole leaderboard read (two top tens, the caller, two ranks), then
  // the rank query alone on the SQLite backend.
  std::vector<double> lb_us, rank_us;
  for (int q = 0; q < queries; ++q) {
    std::string u = "bench-" + std::to_string(rng() % players);
    auto t0 = clock::now();
    Leaderboard lb = s.leaderboard(u, 10);
    lb_us.push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count());
  }
  if (auto* sq = dynamic_cast<SqliteStorage*>(&s)) {
    for (int q = 0; q < queries; ++q) {
      std::mt19937_64 r2(q);
      int64_t score = wins(r2) + 1;
      auto t0 = clock::now();
      volatile int64_t n = sq->count_above(Board::computer, score);
      (void)n;
      rank_us.push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count());
    }
  }
  auto report = [&](const char* what, std::vector<double>& v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    std::printf("players=%lld %s queries=%zu mean_us=%.1f p50_us=%.1f p99_us=%.1f\n", static_cast<long long>(players),
                what, v.size(), sum / static_cast<double>(v.size()), v[v.size() / 2], v[v.size() * 99 / 100]);
  };
  report("rank_query", rank_us);
  report("leaderboard_read", lb_us);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: ludo-server-bench fill|rank DATABASE PLAYERS [QUERIES]\n");
    return 2;
  }
  std::string cmd = argv[1];
  int64_t players = std::atoll(argv[3]);
  try {
    std::unique_ptr<Storage> s = open_storage(argv[2]);
    if (cmd == "fill") return fill(*s, players);
    if (cmd == "rank") return rank(*s, players, argc > 4 ? std::atoi(argv[4]) : 20000);
  } catch (const StorageError& e) {
    std::fprintf(stderr, "ludo-server-bench: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
  return 2;
}
