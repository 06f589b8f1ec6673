// ludo-online-load: many online matches played at once by computer-driven
// clients over HTTP, one client (and one connection) per seat.
//
//   ludo-online-load HOST PORT MATCHES SEATS SECONDS [SERVER_PID [FIRST LATENCY_FILE]]
//
// Each client registers (as the game does, for its token), joins a quick match of SEATS, then waits and acts (a roll, or
// a random legal piece) as soon as it is its turn, until its match is over
// or SECONDS have passed. Prints the answered actions per second, the time
// from an event's acceptance (its "at") to each other seat's wait returning
// it (p50, p99, in ms), and with SERVER_PID the server's resident memory per
// match (its growth over the run, divided by MATCHES). FIRST numbers the
// clients (so several processes can share one server) and LATENCY_FILE
// gets every latency sample, one a line, for the caller to merge.
#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

int64_t wall_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

long rss_kb(const std::string& pid) {
  std::ifstream f("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

std::atomic<long> g_actions{0}, g_finished{0};
std::mutex g_mu;
std::vector<int64_t> g_lat;

void client(const std::string& host, int port, int i, int seats, Clock::time_point until) {
  httplib::Client c(host, port);
  c.set_read_timeout(60);
  c.set_keep_alive(true);
  std::mt19937 rng(static_cast<uint32_t>(i + 1));
  json who{{"unique", "load-" + std::to_string(i)}};
  auto post = [&](const char* path, json fields) -> json {
    json body = who;
    body.update(fields);
    auto r = c.Post(path, body.dump(), "application/json");
    if (!r) return json();
    return json::parse(r->body, nullptr, false);
  };
  while (!who.contains("token") && Clock::now() < until) {
    json a = post("/register", {{"name", "L"}});
    if (a.is_object() && a["status"] == 1) who["token"] = a["token"];
    else std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string match;
  while (match.empty() && Clock::now() < until) {
    json a = post("/online/quick", {{"seats", seats}, {"name", "L"}, {"seed", "s" + std::to_string(rng())}});
    if (a.is_object() && a["status"] == 1) match = a["match"];
  }
  int64_t seen = 0;
  std::vector<int64_t> lat;
  while (Clock::now() < until) {
    json a = post("/online/wait", {{"match", match}, {"after", seen}});
    if (!a.is_object() || a["status"] != 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // e.g. a 429
      continue;
    }
    const int64_t now = wall_ms();
    const int seat = a["seat"];
    bool over = false;
    for (const json& e : a["events"]) {
      if (e.value("seat", -1) != seat && e["type"] != "created" && e["type"] != "joined") lat.push_back(now - e["at"].get<int64_t>());
      over = over || e["type"] == "over";
    }
    seen = a["last"];
    if (over) {
      ++g_finished;
      break;
    }
    const json& next = a["next"];
    if (next.is_null() || next["seat"] != seat) continue;
    json r = next["action"] == "roll"
                 ? post("/online/roll", {{"match", match}, {"seq", seen}, {"nonce", "n" + std::to_string(rng())}})
                 : post("/online/move", {{"match", match}, {"seq", seen}, {"piece", next["legal"][rng() % next["legal"].size()]}});
    if (r.is_object() && r["status"] == 1) ++g_actions;
  }
  std::lock_guard<std::mutex> lock(g_mu);
  g_lat.insert(g_lat.end(), lat.begin(), lat.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: ludo-online-load HOST PORT MATCHES SEATS SECONDS [SERVER_PID]\n");
    return 2;
  }
  const std::string host = argv[1];
  const int port = std::atoi(argv[2]), matches = std::atoi(argv[3]), seats = std::atoi(argv[4]);
  const int seconds = std::atoi(argv[5]);
  const std::string pid = argc > 6 ? argv[6] : "";
  const int first = argc > 7 ? std::atoi(argv[7]) : 0;
  const std::string lat_file = argc > 8 ? argv[8] : "";
  std::signal(SIGPIPE, SIG_IGN);  // a connection the server closed is retried, not fatal
  const long rss_before = pid.empty() ? 0 : rss_kb(pid);
  const auto start = Clock::now();
  const auto until = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < matches * seats; ++i) threads.emplace_back(client, host, port, first + i, seats, until);
  long rss_peak = 0;
  std::thread watch([&] {
    while (Clock::now() < until && g_finished < matches * seats) {
      if (!pid.empty()) rss_peak = std::max(rss_peak, rss_kb(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  for (auto& t : threads) t.join();
  watch.join();
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(g_lat.begin(), g_lat.end());
  auto pct = [&](double p) { return g_lat.empty() ? 0 : g_lat[std::min(g_lat.size() - 1, static_cast<size_t>(p * g_lat.size()))]; };
  std::printf("matches=%d seats=%d clients_finished=%ld actions=%ld seconds=%.1f actions_per_sec=%.0f\n", matches, seats,
              g_finished.load(), g_actions.load(), secs, g_actions / secs);
  std::printf("event_to_other_seats_ms p50=%lld p99=%lld (samples %zu)\n", static_cast<long long>(pct(0.5)),
              static_cast<long long>(pct(0.99)), g_lat.size());
  if (!pid.empty())
    std::printf("server_rss_growth_per_match_kb=%.1f (peak %ld kB, before %ld kB)\n",
                static_cast<double>(rss_peak - rss_before) / matches, rss_peak, rss_before);
  if (!lat_file.empty()) {
    std::ofstream out(lat_file);
    for (int64_t v : g_lat) out << v << '\n';
  }
  return 0;
}
