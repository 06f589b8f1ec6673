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
// The HTTP layer under abuse, driven by run.sh (raw sockets; a client
// process may hold at most about 20,000 files, so big counts are spread
// over several processes and over source addresses 127.0.0.2 and up, a
// few hundred a source, within the server's cap per address):
//   ludo-server-bench slowloris URL SOCKETS SECONDS FIRST_SOURCE
//     SOCKETS connections each sending one header byte a second, never
//     finishing, while one client posts /ads_settings on a kept connection
//     and another on a new connection each time; prints how many slow
//     sockets were still held at the end and the clients' latencies.
//   ludo-server-bench idle URL CONNECTIONS SECONDS FIRST_SOURCE READY_FILE
//     CONNECTIONS keep-alive connections, each served one request, then
//     held idle for SECONDS; writes READY_FILE once all are held.
//   ludo-server-bench flood URL HEADERS ROUNDS PID
//     ROUNDS requests of HEADERS header fields each, sent until the server
//     answers; prints the answer, the bytes it took, and the server's
//     resident memory after each round and at its peak.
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

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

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

// A loopback connection from `source` ("127.0.0.N"); -1 if it failed.
int connect_from(int port, const std::string& source) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Source addresses 127.0.0.FIRST and up, `per` connections each.
std::string source_for(int first, int i, int per = 200) {
  int n = first + i / per;
  return "127.0." + std::to_string(n / 250) + "." + std::to_string(2 + n % 250);
}

bool send_all(int fd, const std::string& s) {
  size_t at = 0;
  while (at < s.size()) {
    ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// Reads until a whole answer of Content-Length arrived; its status, or 0.
int read_answer(int fd, int timeout_ms) {
  std::string got;
  char buf[8192];
  while (true) {
    size_t end = got.find("\r\n\r\n");
    if (end != std::string::npos) {
      size_t cl = got.find("Content-Length: ");
      size_t len = cl == std::string::npos ? 0 : std::strtoul(got.c_str() + cl + 16, nullptr, 10);
      if (got.size() >= end + 4 + len) return std::atoi(got.c_str() + 9);
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return 0;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    got.append(buf, static_cast<size_t>(n));
  }
}

double rss_mb(int pid, const char* key = "VmRSS:") {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
  }
  return -1;
}

const std::string kSettings =
    "POST /ads_settings HTTP/1.1\r\nHost: bench\r\nContent-Type: application/x-www-form-urlencoded\r\n"
    "Content-Length: 15\r\n\r\n{\"version\":\"1\"}";

struct Percentiles {
  size_t n = 0;
  double p50 = 0, p99 = 0, max = 0;
};

Percentiles percentiles(std::vector<double> v) {
  Percentiles p;
  if (v.empty()) return p;
  std::sort(v.begin(), v.end());
  p.n = v.size();
  p.p50 = v[v.size() / 2];
  p.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  p.max = v.back();
  return p;
}

int slowloris(const std::string& url, int sockets, double seconds, int first_source) {
  Endpoint e = split_url(url);
  std::vector<int> fds;
  for (int i = 0; i < sockets; ++i) {
    int fd = connect_from(e.port, source_for(first_source, i));
    if (fd < 0) break;
    fds.push_back(fd);
  }
  const std::string trickle = "POST /ads_settings HTTP/1.1\r\nHost: bench\r\nX-Slow: " + std::string(4096, 'a');
  using clock = std::chrono::steady_clock;
  std::atomic<bool> done{false};
  std::vector<double> kept_ms, fresh_ms;
  std::atomic<int> failed{0};
  std::thread kept([&] {
    int fd = connect_from(e.port, "127.0.0.1");
    while (!done) {
      auto t0 = clock::now();
      if (fd < 0 || !send_all(fd, kSettings) || read_answer(fd, 5000) != 200) {
        ++failed;
        if (fd >= 0) close(fd);
        fd = connect_from(e.port, "127.0.0.1");
        continue;
      }
      kept_ms.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fd >= 0) close(fd);
  });
  std::thread fresh([&] {
    while (!done) {
      auto t0 = clock::now();
      int fd = connect_from(e.port, "127.0.0.1");
      bool ok = fd >= 0 && send_all(fd, kSettings) && read_answer(fd, 5000) == 200;
      if (fd >= 0) close(fd);
      if (!ok) {
        ++failed;
        continue;
      }
      fresh_ms.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  auto t0 = clock::now();
  for (size_t byte = 0; std::chrono::duration<double>(clock::now() - t0).count() < seconds; ++byte) {
    for (int fd : fds) ::send(fd, trickle.data() + byte % trickle.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  done = true;
  kept.join();
  fresh.join();
  int held = 0;
  for (int fd : fds) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) == 0) ++held;
    close(fd);
  }
  Percentiles k = percentiles(kept_ms), f = percentiles(fresh_ms);
  std::printf("slowloris sockets=%d held_at_end=%d seconds=%.0f failed=%d\n", sockets, held, seconds, failed.load());
  std::printf("  kept connection: requests=%zu p50_ms=%.2f p99_ms=%.2f max_ms=%.2f\n", k.n, k.p50, k.p99, k.max);
  std::printf("  new connections: requests=%zu p50_ms=%.2f p99_ms=%.2f max_ms=%.2f\n", f.n, f.p50, f.p99, f.max);
  return 0;
}

int idle(const std::string& url, int connections, double seconds, int first_source, const std::string& ready) {
  Endpoint e = split_url(url);
  std::vector<int> fds;
  int served = 0;
  for (int i = 0; i < connections; ++i) {
    int fd = connect_from(e.port, source_for(first_source, i));
    if (fd < 0) break;
    fds.push_back(fd);
    if (send_all(fd, kSettings) && read_answer(fd, 5000) == 200) ++served;
  }
  std::ofstream(ready) << fds.size() << " " << served << "\n";
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  int held = 0;
  for (int fd : fds) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) == 0) ++held;
    close(fd);
  }
  std::printf("idle connections=%zu served=%d held_at_end=%d\n", fds.size(), served, held);
  return 0;
}

int flood(const std::string& url, long headers, int rounds, int pid) {
  Endpoint e = split_url(url);
  std::string batch;
  for (int i = 0; i < 1000; ++i) batch += "X-Flood-" + std::to_string(i) + ": 0123456789\r\n";
  double peak = 0;
  for (int r = 0; r < rounds; ++r) {
    int fd = connect_from(e.port, "127.0.0.1");
    if (fd < 0) return 1;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string start = "GET /leaderboard HTTP/1.1\r\nHost: bench\r\n";
    ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    size_t sent = start.size();
    int status = 0;
    std::string got;
    for (long h = 0; h < headers && status == 0;) {
      pollfd p{fd, POLLIN | POLLOUT, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      if (p.revents & POLLIN) {
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
        if (got.size() >= 12) status = std::atoi(got.c_str() + 9);
        continue;
      }
      if (p.revents & (POLLERR | POLLHUP)) break;
      ssize_t n = ::send(fd, batch.data(), batch.size(), MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) break;
      if (n > 0) {
        sent += static_cast<size_t>(n);
        if (static_cast<size_t>(n) == batch.size()) h += 1000;
      }
    }
    if (status == 0) {
      fcntl(fd, F_SETFL, 0);
      status = read_answer(fd, 2000);
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double now = rss_mb(pid);
    peak = std::max(peak, rss_mb(pid, "VmHWM:"));
    if (r == 0 || r == rounds - 1)
      std::printf("flood round=%d headers_offered=%ld status=%d bytes_sent_before_answer=%zu server_rss_mb=%.1f\n", r + 1,
                  headers, status, sent, now);
  }
  std::printf("flood rounds=%d server_rss_mb=%.1f server_peak_rss_mb=%.1f\n", rounds, rss_mb(pid), peak);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::string(argv[1]) == "slowloris")
    return slowloris(argv[2], std::atoi(argv[3]), std::atof(argv[4]), std::atoi(argv[5]));
  if (argc >= 7 && std::string(argv[1]) == "idle")
    return idle(argv[2], std::atoi(argv[3]), std::atof(argv[4]), std::atoi(argv[5]), argv[6]);
  if (argc >= 6 && std::string(argv[1]) == "flood")
    return flood(argv[2], std::atol(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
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
