// ludo-online-load: many online matches played at once by computer-driven
// clients over HTTP, one client (and one keep-alive connection) per seat,
// all of them on a few event loops: no client ever blocks another.
//
//   ludo-online-load --url HOST:PORT[,HOST:PORT...] --matches N [--seats 4]
//                    [--seconds 20] [--think-ms 0] [--ramp 5] [--first 0] [--threads 2]
//                    [--latency-file F] [--ready-file F]
//
// The clients are spread over the URLs round-robin. Set-up first, outside
// the measured window: every client registers (a durable write each) and
// opens its connection. With --ready-file the process then writes that file
// and waits for SIGUSR1, so several processes start their windows together.
// Then each client joins a quick match of SEATS at a random time within the
// first --ramp seconds (matches start over time, as they would, rather than
// all at one instant), and the measured window of --seconds follows: only
// actions accepted in it count. Each client waits and acts
// (a roll, or a random legal piece) as soon as it is its turn, until its
// match is over or the window ends; with --think-ms a seat takes about that
// long before each action, as a player (or the service's own computer
// seats, 700 ms) would, instead of acting the moment it may: acting at once,
// the matches' pace is whatever the service can take, and every figure is
// one of a saturated service. Prints one figure a line: the answered
// actions a second, and the time from an action's acceptance (its "at") to
// each other seat's wait returning it (p50, p99, ms), and the time from
// sending an action to its answer (p50, p99). --first numbers the
// clients (so several processes can share one server); --latency-file gets
// every latency sample, one a line, for the caller to merge.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

int64_t wall_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct Target {
  std::string host;
  std::string port;
};

struct Shared {
  std::atomic<long> actions{0}, finished{0}, registered{0}, setup_failed{0}, errors{0}, refused{0};
  std::atomic<bool> window{false}, over{false};
  std::atomic<int64_t> from_ms{0}, until_ms{0};  // the measured window
  std::mutex mu;
  std::vector<int64_t> lat;
  std::vector<int64_t> answer;  // an action's time from sent to answered
};

// One seat's client: one connection, one request at a time.
class Client : public std::enable_shared_from_this<Client> {
 public:
  Client(asio::io_context& io, Shared& sh, Target t, int id, int seats, int think_ms)
      : io_(io),
        sh_(sh),
        target_(std::move(t)),
        socket_(io),
        timer_(io),
        seats_(seats),
        think_ms_(think_ms),
        rng_(static_cast<uint32_t>(id + 1)) {
    who_ = json{{"unique", "load-" + std::to_string(id)}};
  }

  void start_setup() { do_register(); }
  // Joins at a random time within `ramp_ms`, so the matches do not all
  // start, and act, at the same instant.
  void start_window(int ramp_ms) {
    std::uniform_int_distribution<int> when(0, std::max(0, ramp_ms));
    const int ms = when(rng_);
    asio::post(io_, [self = shared_from_this(), ms] {
      self->timer_.expires_after(std::chrono::milliseconds(ms));
      self->timer_.async_wait([self](error_code ec) {
        if (!ec) self->do_quick();
      });
    });
  }
  void flush_samples() {
    std::lock_guard<std::mutex> lock(sh_.mu);
    sh_.lat.insert(sh_.lat.end(), lat_.begin(), lat_.end());
    sh_.answer.insert(sh_.answer.end(), answer_.begin(), answer_.end());
  }

 private:
  using Then = void (Client::*)(const json&);

  // Posts `fields` (with the device's id and token) to `path`; `then` gets
  // the parsed answer, or null after a network failure (retried later).
  void post(const char* path, const json& fields, Then then) {
    json body = who_;
    body.update(fields);
    req_ = {};
    req_.method(http::verb::post);
    req_.target(path);
    req_.version(11);
    req_.set(http::field::host, target_.host);
    req_.set(http::field::content_type, "application/json");
    req_.keep_alive(true);
    req_.body() = body.dump();
    req_.prepare_payload();
    then_ = then;
    sent_ms_ = wall_ms();
    if (!socket_.is_open()) return connect();
    send();
  }

  void connect() {
    auto res = std::make_shared<tcp::resolver>(io_);
    res->async_resolve(target_.host, target_.port, [self = shared_from_this(), res](error_code ec, tcp::resolver::results_type r) {
      if (ec) return self->failed();
      asio::async_connect(self->socket_, r, [self](error_code e, const tcp::endpoint&) {
        if (e) return self->failed();
        error_code ignored;
        self->socket_.set_option(tcp::no_delay(true), ignored);
        self->send();
      });
    });
  }

  void send() {
    http::async_write(socket_, req_, [self = shared_from_this()](error_code ec, size_t) {
      if (ec) return self->failed();
      self->res_ = {};
      self->buf_.clear();
      http::async_read(self->socket_, self->buf_, self->res_, [self](error_code e, size_t) {
        if (e) return self->failed();
        self->got_ms_ = wall_ms();  // before any parsing: the wait's return
        json a = json::parse(self->res_.body(), nullptr, false);
        if (self->res_.result_int() != 200 && self->sh_.window) ++self->sh_.refused;
        if (!self->res_.keep_alive()) {
          error_code ignored;
          self->socket_.close(ignored);
        }
        (self.get()->*self->then_)(a);
      });
    });
  }

  void failed() {
    ++sh_.errors;
    error_code ignored;
    socket_.close(ignored);
    (this->*then_)(json());
  }

  void later(void (Client::*what)()) {
    timer_.expires_after(std::chrono::milliseconds(100));
    timer_.async_wait([self = shared_from_this(), what](error_code ec) {
      if (!ec) (self.get()->*what)();
    });
  }

  bool in_window() const { return !sh_.over && wall_ms() < sh_.until_ms; }

  void do_register() { post("/register", {{"name", "L"}}, &Client::on_register); }
  void on_register(const json& a) {
    if (a.is_object() && a.value("status", 0) == 1) {
      who_["token"] = a["token"];
      ++sh_.registered;
      return;
    }
    if (++tries_ > 50) {
      ++sh_.setup_failed;
      return;
    }
    later(&Client::do_register);
  }

  void do_quick() {
    if (!who_.contains("token") || !in_window()) return;
    post("/online/quick", {{"seats", seats_}, {"name", "L"}, {"seed", "s" + std::to_string(rng_())}}, &Client::on_quick);
  }
  void on_quick(const json& a) {
    if (a.is_object() && a.value("status", 0) == 1) {
      match_ = a["match"];
      return do_wait();
    }
    later(&Client::do_quick);
  }

  void do_wait() {
    if (!in_window()) return;
    post("/online/wait", {{"match", match_}, {"after", seen_}}, &Client::on_wait);
  }
  void on_wait(const json& a) {
    if (!a.is_object() || a.value("status", 0) != 1) return later(&Client::do_wait);  // e.g. a 429
    if (!in_window()) return;
    const int seat = a["seat"];
    bool over = false;
    for (const json& e : a["events"]) {
      // An action's first event carries "by": one sample for each other seat woken by it.
      if (e.contains("by") && e.value("seat", -1) != seat && e["at"].get<int64_t>() >= sh_.from_ms)
        lat_.push_back(got_ms_ - e["at"].get<int64_t>());
      over = over || e["type"] == "over";
    }
    seen_ = a["last"];
    if (over) {
      ++sh_.finished;
      return;
    }
    const json& next = a["next"];
    if (a.value("more", false) || next.is_null() || next["seat"] != seat) return do_wait();
    if (think_ms_ <= 0) return act(next);
    // A player's pace: between half and one and a half times the given time.
    std::uniform_int_distribution<int> pace(think_ms_ / 2, think_ms_ + think_ms_ / 2);
    timer_.expires_after(std::chrono::milliseconds(pace(rng_)));
    timer_.async_wait([self = shared_from_this(), next](error_code ec) {
      if (!ec) self->act(next);
    });
  }
  void act(const json& next) {
    if (!in_window()) return;
    if (next["action"] == "roll")
      post("/online/roll", {{"match", match_}, {"seq", seen_}, {"nonce", "n" + std::to_string(rng_())}}, &Client::on_action);
    else
      post("/online/move", {{"match", match_}, {"seq", seen_}, {"piece", next["legal"][rng_() % next["legal"].size()]}},
           &Client::on_action);
  }
  void on_action(const json& a) {
    if (a.is_object() && a.value("status", 0) == 1 && in_window() && wall_ms() >= sh_.from_ms) {
      ++sh_.actions;
      answer_.push_back(got_ms_ - sent_ms_);
    }
    do_wait();
  }

  asio::io_context& io_;
  Shared& sh_;
  Target target_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  int seats_;
  int think_ms_;
  std::mt19937 rng_;
  json who_;
  int tries_ = 0;
  std::string match_;
  int64_t seen_ = 0;
  int64_t got_ms_ = 0, sent_ms_ = 0;
  Then then_ = nullptr;
  beast::flat_buffer buf_;
  http::request<http::string_body> req_;
  http::response<http::string_body> res_;
  std::vector<int64_t> lat_, answer_;
};

std::vector<Target> parse_urls(const std::string& list) {
  std::vector<Target> out;
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string one = list.substr(at, end - at);
    if (one.rfind("http://", 0) == 0) one = one.substr(7);
    while (!one.empty() && one.back() == '/') one.pop_back();
    const size_t colon = one.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == one.size()) return {};
    out.push_back({one.substr(0, colon), one.substr(colon + 1)});
    at = end + 1;
  }
  return out;
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: ludo-online-load --url HOST:PORT[,HOST:PORT...] --matches N [--seats 4] [--seconds 20]\n"
               "                        [--think-ms 0] [--ramp 5] [--first 0] [--threads 2] [--latency-file F] [--ready-file F]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string urls, lat_file, ready_file;
  int matches = 0, seats = 4, seconds = 20, first = 0, threads = 2, think = 0, ramp = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) usage();
    const char* v = argv[++i];
    if (a == "--url") urls = v;
    else if (a == "--matches") matches = std::atoi(v);
    else if (a == "--seats") seats = std::atoi(v);
    else if (a == "--seconds") seconds = std::atoi(v);
    else if (a == "--first") first = std::atoi(v);
    else if (a == "--threads") threads = std::atoi(v);
    else if (a == "--think-ms") think = std::atoi(v);
    else if (a == "--ramp") ramp = std::atoi(v);
    else if (a == "--latency-file") lat_file = v;
    else if (a == "--ready-file") ready_file = v;
    else usage();
  }
  const std::vector<Target> targets = parse_urls(urls);
  if (targets.empty() || matches < 1 || (seats != 2 && seats != 4) || seconds < 1 || threads < 1 || think < 0 || ramp < 0) usage();
  std::signal(SIGPIPE, SIG_IGN);  // a connection the server closed is retried, not fatal
  sigset_t go;
  sigemptyset(&go);
  sigaddset(&go, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &go, nullptr);  // every thread: only sigwait takes it

  Shared sh;
  std::vector<std::unique_ptr<asio::io_context>> ios;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  for (int t = 0; t < threads; ++t) {
    ios.push_back(std::make_unique<asio::io_context>(1));
    work.emplace_back(ios.back()->get_executor());
  }
  const int n = matches * seats;
  std::vector<std::shared_ptr<Client>> clients;
  for (int i = 0; i < n; ++i)
    clients.push_back(std::make_shared<Client>(*ios[static_cast<size_t>(i % threads)], sh,
                                               targets[static_cast<size_t>(first + i) % targets.size()], first + i, seats, think));
  std::vector<std::thread> loops;
  for (auto& io : ios) loops.emplace_back([&io] { io->run(); });

  // Set-up: registrations, in the loops, a few hundred at a time.
  const auto setup_start = Clock::now();
  sh.until_ms = INT64_MAX;
  for (int i = 0; i < n; ++i) {
    while (i - (sh.registered + sh.setup_failed) >= 256) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto& c = clients[static_cast<size_t>(i)];
    asio::post(*ios[static_cast<size_t>(i % threads)], [c] { c->start_setup(); });
  }
  while (sh.registered + sh.setup_failed < n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double setup_secs = std::chrono::duration<double>(Clock::now() - setup_start).count();
  if (!ready_file.empty()) {
    std::ofstream(ready_file) << "ready\n";
    int sig = 0;
    sigwait(&go, &sig);
  }

  const long errors_before = sh.errors;
  sh.from_ms = wall_ms() + ramp * 1000LL;
  sh.until_ms = sh.from_ms + seconds * 1000LL;
  sh.window = true;
  for (auto& c : clients) c->start_window(ramp * 1000);
  while (wall_ms() < sh.from_ms) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto start = Clock::now();
  while (wall_ms() < sh.until_ms && sh.finished < n) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sh.over = true;
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& io : ios) io->stop();
  for (auto& t : loops) t.join();
  for (auto& c : clients) c->flush_samples();

  std::sort(sh.lat.begin(), sh.lat.end());
  std::sort(sh.answer.begin(), sh.answer.end());
  auto pct = [](const std::vector<int64_t>& v, double p) -> long long {
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
  };
  std::printf("clients=%d\n", n);
  std::printf("setup_seconds=%.1f\n", setup_secs);
  std::printf("setup_failed=%ld\n", sh.setup_failed.load());
  std::printf("ramp_seconds=%d\n", ramp);
  std::printf("window_seconds=%.1f\n", secs);
  std::printf("actions=%ld\n", sh.actions.load());
  std::printf("actions_per_sec=%.0f\n", static_cast<double>(sh.actions) / secs);
  std::printf("clients_finished=%ld\n", sh.finished.load());
  std::printf("network_errors=%ld\n", sh.errors - errors_before);
  std::printf("refused_answers=%ld\n", sh.refused.load());
  std::printf("accepted_to_other_seats_ms_p50=%lld\n", pct(sh.lat, 0.5));
  std::printf("accepted_to_other_seats_ms_p99=%lld\n", pct(sh.lat, 0.99));
  std::printf("latency_samples=%zu\n", sh.lat.size());
  std::printf("action_answer_ms_p50=%lld\n", pct(sh.answer, 0.5));
  std::printf("action_answer_ms_p99=%lld\n", pct(sh.answer, 0.99));
  if (!lat_file.empty()) {
    std::ofstream out(lat_file);
    for (int64_t v : sh.lat) out << v << '\n';
  }
  std::fflush(stdout);
  // The clients' sockets close with the process.
  std::_Exit(0);
}
