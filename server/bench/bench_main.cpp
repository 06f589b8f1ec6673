// ludo-server-bench: fills a database with players and times the rank query.
//
//   ludo-server-bench fill DATABASE PLAYERS
//   ludo-server-bench rank SMALL_DB SMALL_PLAYERS BIG_DB BIG_PLAYERS [QUERIES]
//   ludo-server-bench load URL PATH PLAYERS REQUESTS CONNECTIONS
//
// `load` sends a fixed count of requests over CONNECTIONS keep-alive
// connections, for random stored players: /leaderboard and /get_score
// fetch, /update_score stores one more than the player's stored score, as
// a won match does (a real write each time). It prints throughput, latency percentiles and the count of
// answers that were not a success.
//
// Faults, driven by scale.sh:
//   ludo-server-bench kill-writes URL CONNECTIONS OUT_FILE
//     registers one player per connection and stores rising scores until the
//     server stops answering; writes each player's highest answered score.
//   ludo-server-bench verify URL IN_FILE
//     checks that every answered score is stored.
//   ludo-server-bench outage URL PLAYERS CONNECTIONS SECONDS
//     leaderboard and score requests for SECONDS while the database is
//     restarted; counts successes, clean errors (503 with "status" 0) and
//     anything else, and when the errors began and ended.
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

#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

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

struct Timings {
  std::vector<double> rank_us, read_us;
};

// One round of rank queries and leaderboard reads on `s`.
void time_round(Storage& s, int64_t players, int queries, std::mt19937_64& rng, Timings& out) {
  using clock = std::chrono::steady_clock;
  for (int q = 0; q < queries; ++q) {
    int64_t score = wins(rng) + 1;
    auto t0 = clock::now();
    volatile int64_t n = s.count_above(Board::computer, score);
    (void)n;
    out.rank_us.push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count());
    std::string u = "bench-" + std::to_string(rng() % static_cast<uint64_t>(players));
    t0 = clock::now();
    Leaderboard lb = s.leaderboard(u, 10);
    out.read_us.push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count());
  }
}

double report(int64_t players, const char* what, std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  std::printf("players=%lld %s queries=%zu mean_us=%.1f p50_us=%.1f p99_us=%.1f\n", static_cast<long long>(players), what,
              v.size(), sum / static_cast<double>(v.size()), v[v.size() / 2], v[v.size() * 99 / 100]);
  return v[v.size() / 2];
}

// The rank query (and the whole leaderboard read) on a small and a big
// database, in alternating rounds so both see the same machine.
int rank_compare(Storage& small, int64_t small_n, Storage& big, int64_t big_n, int queries) {
  std::mt19937_64 rng(7);
  Timings ts, tb;
  for (int done = 0; done < queries; done += 500) {
    time_round(small, small_n, 500, rng, ts);
    time_round(big, big_n, 500, rng, tb);
  }
  double rs = report(small_n, "rank_query", ts.rank_us), rb = report(big_n, "rank_query", tb.rank_us);
  double ls = report(small_n, "leaderboard_read", ts.read_us), lb = report(big_n, "leaderboard_read", tb.read_us);
  std::printf("p50 ratio %lld/%lld players: rank_query %.2f, leaderboard_read %.2f\n", static_cast<long long>(big_n),
              static_cast<long long>(small_n), rb / rs, lb / ls);
  return 0;
}

int load(const std::string& url, const std::string& path, int64_t players, int64_t requests, int connections) {
  std::string host = url;
  if (host.rfind("http://", 0) == 0) host = host.substr(7);
  size_t colon = host.rfind(':');
  int port = std::atoi(host.c_str() + colon + 1);
  host = host.substr(0, colon);
  std::atomic<int64_t> failures{0};
  std::mutex mu;
  std::vector<double> all_ms;
  // What each player's registration answered, shared: a player's first
  // registration takes its token, and every connection sends that one.
  std::mutex tokens_mu;
  std::map<std::string, std::string> tokens;
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> ts;
  for (int t = 0; t < connections; ++t) {
    ts.emplace_back([&, t] {
      httplib::Client c(host, port);
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      c.set_read_timeout(30);
      std::mt19937_64 rng(static_cast<uint64_t>(t) + 1);
      std::vector<double> ms;
      int64_t mine = requests / connections + (t < requests % connections ? 1 : 0);
      for (int64_t i = 0; i < mine; ++i) {
        std::string u = "bench-" + std::to_string(rng() % static_cast<uint64_t>(players));
        nlohmann::json body{{"unique", u}};
        // A won match: one more than the stored score, so each store is a
        // write (the fetch before it is not timed).
        if (path == "/update_score") {
          auto f = c.Post("/get_score", body.dump(), "application/x-www-form-urlencoded");
          auto j = f ? nlohmann::json::parse(f->body, nullptr, false) : nlohmann::json();
          body["score"] = (j.is_object() ? j.value("score", int64_t{0}) : int64_t{0}) + 1;
          // A filled player has no token yet: its first registration takes one.
          std::lock_guard<std::mutex> lock(tokens_mu);
          std::string& token = tokens[u];
          if (token.empty()) {
            auto g = c.Post("/register", nlohmann::json{{"unique", u}, {"name", "Bench"}}.dump(),
                            "application/x-www-form-urlencoded");
            auto k = g ? nlohmann::json::parse(g->body, nullptr, false) : nlohmann::json();
            if (k.is_object() && k.contains("token") && k["token"].is_string()) token = k["token"];
          }
          body["token"] = token;
        }
        auto s0 = std::chrono::steady_clock::now();
        auto r = c.Post(path, body.dump(), "application/x-www-form-urlencoded");
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count());
        bool good = r && r->status == 200;
        if (good) {
          auto j = nlohmann::json::parse(r->body, nullptr, false);
          good = j.is_object() && j.value("status", 0) == 1;
        }
        if (!good) ++failures;
      }
      std::lock_guard<std::mutex> lock(mu);
      all_ms.insert(all_ms.end(), ms.begin(), ms.end());
    });
  }
  for (auto& th : ts) th.join();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::sort(all_ms.begin(), all_ms.end());
  auto pct = [&](double p) { return all_ms.empty() ? 0.0 : all_ms[std::min(all_ms.size() - 1, static_cast<size_t>(p * static_cast<double>(all_ms.size())))]; };
  std::printf("%s requests=%zu connections=%d failures=%lld seconds=%.2f rps=%.0f p50_ms=%.2f p99_ms=%.2f max_ms=%.2f\n",
              path.c_str(), all_ms.size(), connections, static_cast<long long>(failures.load()), secs,
              static_cast<double>(all_ms.size()) / secs, pct(0.50), pct(0.99), all_ms.empty() ? 0.0 : all_ms.back());
  return failures == 0 ? 0 : 1;
}

struct Endpoint {
  std::string host;
  int port = 0;
};

Endpoint split_url(std::string url) {
  if (url.rfind("http://", 0) == 0) url = url.substr(7);
  size_t colon = url.rfind(':');
  return {url.substr(0, colon), std::atoi(url.c_str() + colon + 1)};
}

httplib::Client client_for(const Endpoint& e) {
  httplib::Client c(e.host, e.port);
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  c.set_connection_timeout(2);
  c.set_read_timeout(30);
  return c;
}

int status_of(const httplib::Result& r) {
  if (!r) return -1;
  auto j = nlohmann::json::parse(r->body, nullptr, false);
  return j.is_object() ? j.value("status", -1) : -1;
}

int kill_writes(const std::string& url, int connections, const std::string& out) {
  Endpoint e = split_url(url);
  std::vector<int64_t> best(static_cast<size_t>(connections), 0);
  std::atomic<int64_t> answered{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < connections; ++t) {
    ts.emplace_back([&, t] {
      httplib::Client c = client_for(e);
      std::string u = "fault-" + std::to_string(t);
      auto reg = c.Post("/register", nlohmann::json{{"unique", u}, {"name", "Fault " + std::to_string(t)}}.dump(),
                        "application/x-www-form-urlencoded");
      if (status_of(reg) != 1) return;
      std::string token = nlohmann::json::parse(reg->body, nullptr, false).value("token", std::string());
      for (int64_t score = 1;; ++score) {
        auto r = c.Post("/update_score", nlohmann::json{{"unique", u}, {"score", score}, {"token", token}}.dump(),
                        "application/x-www-form-urlencoded");
        if (status_of(r) != 1) return;
        best[static_cast<size_t>(t)] = score;
        ++answered;
      }
    });
  }
  for (auto& th : ts) th.join();
  FILE* f = std::fopen(out.c_str(), "w");
  if (!f) return 1;
  for (int t = 0; t < connections; ++t) std::fprintf(f, "fault-%d %lld\n", t, static_cast<long long>(best[static_cast<size_t>(t)]));
  std::fclose(f);
  std::printf("kill-writes answered=%lld players=%d\n", static_cast<long long>(answered.load()), connections);
  return 0;
}

int verify(const std::string& url, const std::string& in) {
  Endpoint e = split_url(url);
  httplib::Client c = client_for(e);
  FILE* f = std::fopen(in.c_str(), "r");
  if (!f) return 1;
  char u[128];
  long long want = 0;
  int players = 0, lost = 0;
  long long writes = 0;
  while (std::fscanf(f, "%127s %lld", u, &want) == 2) {
    ++players;
    writes += want;
    auto r = c.Post("/get_score", nlohmann::json{{"unique", u}}.dump(), "application/x-www-form-urlencoded");
    auto j = r ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json();
    long long have = j.is_object() ? j.value("score", -1LL) : -1LL;
    if (have < want) ++lost;
  }
  std::fclose(f);
  std::printf("verify players=%d answered_writes=%lld players_missing_an_answered_write=%d\n", players, writes, lost);
  return lost == 0 ? 0 : 1;
}

int outage(const std::string& url, int64_t players, int connections, double seconds) {
  Endpoint e = split_url(url);
  using clock = std::chrono::steady_clock;
  auto t0 = clock::now();
  std::atomic<int64_t> ok{0}, clean{0}, other{0};
  std::mutex mu;
  double first_err = -1, last_err = -1;
  std::vector<std::thread> ts;
  for (int t = 0; t < connections; ++t) {
    ts.emplace_back([&, t] {
      httplib::Client c = client_for(e);
      std::mt19937_64 rng(static_cast<uint64_t>(t) + 99);
      for (int64_t i = 0;; ++i) {
        double at = std::chrono::duration<double>(clock::now() - t0).count();
        if (at > seconds) return;
        std::string u = "bench-" + std::to_string(rng() % static_cast<uint64_t>(players));
        nlohmann::json body{{"unique", u}};
        const char* path = i % 2 ? "/leaderboard" : "/get_score";
        auto r = c.Post(path, body.dump(), "application/x-www-form-urlencoded");
        int st = status_of(r);
        if (r && r->status == 200 && st == 1) {
          ++ok;
          continue;
        }
        if (r && r->status == 503 && st == 0) {
          ++clean;
        } else {
          ++other;
        }
        std::lock_guard<std::mutex> lock(mu);
        if (first_err < 0) first_err = at;
        last_err = std::max(last_err, at);
      }
    });
  }
  for (auto& th : ts) th.join();
  std::printf("outage ok=%lld clean_errors=%lld other=%lld errors_from_s=%.2f errors_until_s=%.2f\n",
              static_cast<long long>(ok.load()), static_cast<long long>(clean.load()), static_cast<long long>(other.load()),
              first_err, last_err);
  return other == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "kill-writes") return kill_writes(argv[2], std::atoi(argv[3]), argv[4]);
  if (argc >= 4 && std::string(argv[1]) == "verify") return verify(argv[2], argv[3]);
  if (argc >= 6 && std::string(argv[1]) == "outage")
    return outage(argv[2], std::atoll(argv[3]), std::atoi(argv[4]), std::atof(argv[5]));
  if (argc >= 7 && std::string(argv[1]) == "load")
    return load(argv[2], argv[3], std::atoll(argv[4]), std::atoll(argv[5]), std::atoi(argv[6]));
  if (argc < 4) {
    std::fprintf(stderr, "usage: see the top of server/bench/bench_main.cpp\n");
    return 2;
  }
  std::string cmd = argv[1];
  int64_t players = std::atoll(argv[3]);
  try {
    std::unique_ptr<Storage> s = open_storage(argv[2]);
    if (cmd == "fill") return fill(*s, players);
    if (cmd == "rank" && argc >= 6) {
      std::unique_ptr<Storage> big = open_storage(argv[4]);
      return rank_compare(*s, players, *big, std::atoll(argv[5]), argc > 6 ? std::atoi(argv[6]) : 20000);
    }
  } catch (const StorageError& e) {
    std::fprintf(stderr, "ludo-server-bench: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
  return 2;
}
