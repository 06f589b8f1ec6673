// Two service processes on one PostgreSQL database serve the same online
// matches: seats that talk to different processes play one match, a wait
// held by one wakes on the other's commit, each deadline is acted on once,
// and a process killed mid-match leaves the match to the other.
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "server_harness.h"

namespace server_test {
std::string fresh_database(const std::string& backend, const TempDir& dir);

namespace {

using Clock = std::chrono::steady_clock;

std::optional<json> post_to(int port, const std::string& path, const json& body, int read_s = 10) {
  if (port <= 0) return std::nullopt;
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(2);
  c.set_read_timeout(read_s);
  auto r = c.Post(path, body.dump(), "application/json");
  if (!r || r->status >= 500) return std::nullopt;
  json j = json::parse(r->body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Two processes on a fresh database; `clocks` adds config lines.
class TwoProcesses {
 public:
  explicit TwoProcesses(const std::string& clocks) {
    url_ = fresh_database("postgresql", dir_);
    if (url_.empty()) return;
    const std::string cfg = dir_.file("shared.conf");
    std::ofstream(cfg) << "threads = 64\nonline_shared = 1\n" << clocks
                       << "online_rate_per_address = 0\nrate_per_address = 0\nonline_rate_per_device = 0\n";
    for (int i = 0; i < 2; ++i)
      servers_.push_back(std::make_unique<ChildServer>(
          std::vector<std::string>{"--port", "0", "--database", url_, "--config", cfg},
          dir_.file("server" + std::to_string(i) + ".log")));
    for (int i = 0; i < 2; ++i) ports_[i] = servers_[i]->port();
  }
  bool have_database() const { return !url_.empty(); }
  // Empty when both listen; their logs otherwise.
  std::string why_down() const {
    std::string why;
    for (int i = 0; i < 2; ++i) {
      if (ports_[i] > 0) continue;
      std::ifstream f(dir_.file("server" + std::to_string(i) + ".log"));
      why += "server " + std::to_string(i) + ": " + std::string(std::istreambuf_iterator<char>(f), {}) + "\n";
    }
    return why;
  }
  int port(int i) const { return ports_[i].load(); }
  void kill(int i) {
    ports_[i] = 0;
    servers_[i]->stop(SIGKILL);
  }

 private:
  TempDir dir_;
  std::string url_;
  std::vector<std::unique_ptr<ChildServer>> servers_;
  std::atomic<int> ports_[2] = {0, 0};
};

struct Player {
  std::string id, token, match;
  int seat = -1;
  json who() const { return json{{"unique", id}, {"token", token}}; }
  json req(json fields) const {
    json r = who();
    r.update(fields);
    return r;
  }
};

Player registered(int port, const std::string& id) {
  Player p;
  p.id = id;
  auto a = post_to(port, "/register", json{{"unique", id}, {"name", id}});
  if (a && (*a)["status"] == 1) p.token = (*a)["token"];
  return p;
}

// A player that plays to the end through `home`, and through the other
// process whenever its own does not answer.
struct Bot {
  Player p;
  int home = 0;
  std::vector<json> log, acked;
  std::string error;

  void play(TwoProcesses& two, Clock::time_point until, uint32_t seed) {
    std::mt19937 rng(seed);
    int at = home;
    auto post = [&](const std::string& path, const json& body) {
      auto a = post_to(two.port(at), path, body);
      if (!a) at = 1 - at;
      return a;
    };
    bool over = false;
    while (Clock::now() < until && !over) {
      auto a = post("/online/wait", p.req({{"match", p.match}, {"after", log.size()}}));
      if (!a) continue;
      error = server_test::take_events(*a, log, over);
      if (!error.empty()) return;
      p.seat = (*a)["seat"];
      const json& next = (*a)["next"];
      if (over || next.is_null() || next["seat"] != p.seat || (*a)["last"] != log.size()) continue;
      json body = next["action"] == "roll"
                      ? p.req({{"match", p.match}, {"seq", log.size()}, {"nonce", "n" + std::to_string(rng())}})
                      : p.req({{"match", p.match}, {"seq", log.size()}, {"piece", next["legal"][rng() % next["legal"].size()]}});
      auto r = post(next["action"] == "roll" ? "/online/roll" : "/online/move", body);
      if (r && (*r)["status"] == 1)
        for (const json& e : (*r)["events"]) acked.push_back(e);
    }
    if (!over && error.empty()) error = "did not finish";
  }
};

const char* kPlayClocks = "online_fill_ms = 10000\nonline_turn_ms = 5000\nonline_computer_ms = 5\nonline_wait_ms = 3000\n";

// Without a process killed, and with the first one killed once the match is
// under way: every seat sees the same log, and every answered action is in it.
class OnlineMatchShared : public ::testing::TestWithParam<bool> {};

TEST_P(OnlineMatchShared, SeatsOnTwoProcessesPlayOneMatchToTheEnd) {
  const bool kill_one = GetParam();
  TwoProcesses two(kPlayClocks);
  if (!two.have_database()) GTEST_SKIP() << "no PostgreSQL cluster here";
  ASSERT_EQ(two.why_down(), "");
  std::vector<Bot> bots(4);
  for (int i = 0; i < 4; ++i) {
    bots[i].home = i % 2;
    bots[i].p = registered(two.port(i % 2), "seat-" + std::to_string(i));
    ASSERT_FALSE(bots[i].p.token.empty());
  }
  // Every join goes to the other process than the last: one lobby still.
  for (Bot& b : bots) {
    auto a = post_to(two.port(b.home), "/online/quick",
                     b.p.req({{"seats", 4}, {"name", b.p.id}, {"seed", "s-" + b.p.id}}));
    ASSERT_TRUE(a && (*a)["status"] == 1) << (a ? a->dump() : "no answer");
    b.p.match = (*a)["match"];
  }
  for (const Bot& b : bots) ASSERT_EQ(b.p.match, bots[0].p.match);

  const auto until = Clock::now() + std::chrono::seconds(90);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < bots.size(); ++i) threads.emplace_back([&, i] { bots[i].play(two, until, static_cast<uint32_t>(i + 7)); });
  if (kill_one) {
    while (Clock::now() < until && bots[1].log.size() < 40) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    two.kill(0);
  }
  for (auto& t : threads) t.join();

  for (const Bot& b : bots) {
    EXPECT_TRUE(b.error.empty()) << b.p.id << ": " << b.error;
    EXPECT_EQ(b.log, bots[0].log) << b.p.id;
    for (const json& e : b.acked) {
      const size_t seq = e["seq"];
      ASSERT_LE(seq, bots[0].log.size());
      EXPECT_EQ(bots[0].log[seq - 1], e) << "answered, then lost";
    }
  }
  ASSERT_FALSE(bots[0].log.empty());
  EXPECT_EQ(bots[0].log.back()["type"], "over");
  if (kill_one) {
    EXPECT_GT(bots[0].log.size(), 40u);
  }
  // Credited once, whichever process ended it, and read alike on either.
  for (const Bot& b : bots) {
    auto r = post_to(two.port(1), "/online/rating", b.p.who());
    ASSERT_TRUE(r && (*r)["status"] == 1);
    EXPECT_EQ((*r)["matches"], 1) << b.p.id;
  }
}

INSTANTIATE_TEST_SUITE_P(KilledOrNot, OnlineMatchShared, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "OneKilledMidMatch" : "BothRunning"; });

TEST(OnlineMatchSharedWait, AWaitOnOneProcessWakesWhenTheOtherCommits) {
  TwoProcesses two("online_fill_ms = 10000\nonline_turn_ms = 20000\nonline_wait_ms = 10000\n");
  if (!two.have_database()) GTEST_SKIP() << "no PostgreSQL cluster here";
  ASSERT_EQ(two.why_down(), "");
  Player p[2] = {registered(two.port(0), "waits"), registered(two.port(1), "acts")};
  for (int i = 0; i < 2; ++i) {
    auto a = post_to(two.port(i), "/online/quick", p[i].req({{"seats", 2}, {"name", p[i].id}, {"seed", "s" + p[i].id}}));
    ASSERT_TRUE(a && (*a)["status"] == 1);
    p[i].match = (*a)["match"];
  }
  ASSERT_EQ(p[0].match, p[1].match);
  auto view = post_to(two.port(0), "/online/match", p[0].req({{"match", p[0].match}}));
  ASSERT_TRUE(view && (*view)["stage"] == "playing") << (view ? view->dump() : "");
  const int64_t last = (*view)["last"];
  const int turn = (*view)["next"]["seat"];
  Player& mover = (*view)["seat"] == turn ? p[0] : p[1];
  Player& waiter = &mover == &p[0] ? p[1] : p[0];

  std::optional<json> woke;
  Clock::time_point woke_at;
  std::thread held([&] {
    woke = post_to(two.port(0), "/online/wait", waiter.req({{"match", waiter.match}, {"after", last}}), 15);
    woke_at = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto acted = Clock::now();
  auto r = post_to(two.port(1), "/online/roll", mover.req({{"match", mover.match}, {"seq", last}, {"nonce", "x"}}));
  held.join();
  ASSERT_TRUE(r && (*r)["status"] == 1) << (r ? r->dump() : "");
  ASSERT_TRUE(woke && (*woke)["status"] == 1);
  ASSERT_FALSE((*woke)["events"].empty());
  EXPECT_EQ((*woke)["events"][0]["type"], "rolled");
  // Far inside the wait's own 10 s: the notice woke it.
  EXPECT_LT(woke_at - acted, std::chrono::seconds(2));
}

TEST(OnlineMatchSharedClock, EachDeadlineIsActedOnOnceWithBothProcessesRunning) {
  const int64_t pace = 40;
  TwoProcesses two("online_fill_ms = 200\nonline_turn_ms = 100\nonline_wait_ms = 3000\nonline_computer_ms = " + std::to_string(pace) + "\n");
  if (!two.have_database()) GTEST_SKIP() << "no PostgreSQL cluster here";
  ASSERT_EQ(two.why_down(), "");
  Player p = registered(two.port(0), "idle");
  auto a = post_to(two.port(0), "/online/quick", p.req({{"seats", 4}, {"name", "idle"}, {"seed", "s"}}));
  ASSERT_TRUE(a && (*a)["status"] == 1);
  p.match = (*a)["match"];
  // No one acts: the fill and every roll and move come from the clocks.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::vector<json> log;
  for (int page = 0; page < 100; ++page) {
    auto w = post_to(two.port(page % 2), "/online/wait", p.req({{"match", p.match}, {"after", log.size()}}));
    ASSERT_TRUE(w && (*w)["status"] == 1);
    for (const json& e : (*w)["events"]) log.push_back(e);
    if (!(*w)["more"].get<bool>() || (*w)["events"].empty()) break;
  }
  int started = 0, acts = 0;
  int64_t previous = -1;
  for (size_t i = 0; i < log.size(); ++i) {
    const json& e = log[i];
    EXPECT_EQ(e["seq"], i + 1);
    if (e["type"] == "started") ++started;
    if (!e.contains("by")) continue;
    ++acts;
    // The next deadline is a full pace after the last action: one acted
    // before it only if two processes took the same one.
    if (previous >= 0) {
      EXPECT_GE(e["at"].get<int64_t>() - previous, pace) << e.dump();
    }
    previous = e["at"];
  }
  EXPECT_EQ(started, 1);
  EXPECT_GT(acts, 20);
}

// Presence counts on every process: a seat whose waits one process holds is
// present for the other's clock; a seat no process hears from goes away.
TEST(OnlineMatchSharedClock, ASeatHeardOnEitherProcessStaysAndASilentOneGoesAway) {
  TwoProcesses two("online_fill_ms = 10000\nonline_turn_ms = 2000\nonline_away_ms = 600\nonline_wait_ms = 1000\n"
                   "online_computer_ms = 100\n");
  if (!two.have_database()) GTEST_SKIP() << "no PostgreSQL cluster here";
  ASSERT_EQ(two.why_down(), "");
  Player p[2] = {registered(two.port(0), "present"), registered(two.port(1), "silent")};
  for (int i = 0; i < 2; ++i) {
    auto a = post_to(two.port(i), "/online/quick", p[i].req({{"seats", 2}, {"name", p[i].id}, {"seed", "s" + p[i].id}}));
    ASSERT_TRUE(a && (*a)["status"] == 1);
    p[i].match = (*a)["match"];
  }
  ASSERT_EQ(p[0].match, p[1].match);
  // Only waits, all on the first process; the clocks act for both seats.
  std::vector<json> log;
  const auto until = Clock::now() + std::chrono::milliseconds(4500);
  while (Clock::now() < until) {
    auto w = post_to(two.port(0), "/online/wait", p[0].req({{"match", p[0].match}, {"after", log.size()}}));
    ASSERT_TRUE(w && (*w)["status"] == 1);
    p[0].seat = (*w)["seat"];
    for (const json& e : (*w)["events"]) log.push_back(e);
  }
  std::vector<int> away;
  for (const json& e : log)
    if (e["type"] == "away") away.push_back(e["seat"]);
  EXPECT_EQ(away, std::vector<int>{1 - p[0].seat});
}

}  // namespace
}  // namespace server_test
