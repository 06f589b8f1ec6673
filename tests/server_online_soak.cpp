// Soak: bot clients play a few dozen online matches to the end over real
// HTTP while the service is killed with SIGKILL and started again on the
// same file several times. Every match must finish; every client's log must
// equal the server's; every answered action must be in it; every roll must
// follow from the revealed seed; every match must replay through the rules.
#include <atomic>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "online/dice.h"
#include "online/service.h"
#include "rules/replay.h"
#include "rules/text.h"
#include "server_harness.h"

namespace server_test {
namespace {

namespace on = ludo_server::online;
using Clock = std::chrono::steady_clock;

// Every bot runs on its own thread and reaches the service through g_port, where zero means that
// no process is up and requests come back empty. The test thread swaps the port around each kill
// while the bots keep retrying until one shared deadline. Each bot keeps two separate records: the
// events its waits delivered and the events its answered actions returned. Once the threads are
// joined, both records are compared with the log read back from the last process, and that log is
// replayed through the rules.
std::atomic<int> g_port{0};

// An empty result covers no port, a failed connection, a 5xx answer and a body that is not JSON.
// Other answers come back as they are, so callers still check "status". The client is made afresh
// for each call because a restarted server may listen on another port.
std::optional<json> post_json(const std::string& path, const json& body) {
  const int port = g_port.load();
  if (port <= 0) return std::nullopt;
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(2);
  c.set_read_timeout(10);
  auto r = c.Post(path, body.dump(), "application/json");
  if (!r || r->status >= 500) return std::nullopt;
  json j = json::parse(r->body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

struct Bot {
  std::string id;
  int seats = 2;
  std::string match;
  int seat = -1;
  std::vector<json> log;    // every event, from waits only
  std::vector<json> acked;  // events of answered actions
  bool finished = false;
  std::string error;

  std::string token;  // the registration's
  json who() const { return json{{"unique", id}, {"token", token}}; }
  json req(json fields) const {
    json r = who();
    r.update(fields);
    return r;
  }

  // Registering, joining and playing share the one deadline, and each stage repeats its request
  // until it is answered. The bot holds no state about a restart: it only goes on from the log it
  // has.
  void run(Clock::time_point until, uint32_t rng_seed) {
    std::mt19937 rng(rng_seed);
    auto nonce = [&] { return "n" + std::to_string(rng()); };
    // As the game does: register, then every online request carries the token.
    while (Clock::now() < until && token.empty()) {
      auto a = post_json("/register", json{{"unique", id}, {"name", id}});
      if (a && (*a)["status"] == 1) token = (*a)["token"];
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    while (Clock::now() < until && match.empty()) {
      auto a = post_json("/online/quick", req({{"seats", seats}, {"name", id}, {"seed", "s" + std::to_string(rng())}}));
      if (a && (*a)["status"] == 1) match = (*a)["match"];
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    while (Clock::now() < until && !finished) {
      // "after" is the number of events already held. With 12 in the log, the wait asks for those
      // from seq 13 on, also from a process started since the last one.
      auto a = post_json("/online/wait", req({{"match", match}, {"after", log.size()}}));
      if (!a) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      error = server_test::take_events(*a, log, finished);
      if (!error.empty()) return;
      seat = (*a)["seat"];
      const json& next = (*a)["next"];
      // Act only on this seat's turn and with the whole log in hand, since the action sends
      // log.size() as its seq. With 12 events held and "last" at 15, the bot waits again first.
      if (finished || next.is_null() || next["seat"] != seat || (*a)["last"] != log.size()) continue;
      std::optional<json> r;
      if (next["action"] == "roll") {
        r = post_json("/online/roll", req({{"match", match}, {"seq", log.size()}, {"nonce", nonce()}}));
      } else {
        const json& legal = next["legal"];
        r = post_json("/online/move", req({{"match", match}, {"seq", log.size()}, {"piece", legal[rng() % legal.size()]}}));
      }
      // The answer's events go to acked and not to log. They must arrive again through a wait,
      // which keeps the two records independent. An unanswered action adds nothing here, and the
      // next wait shows whether it counted.
      if (r && (*r)["status"] == 1)
        for (const json& e : (*r)["events"]) acked.push_back(e);
    }
    if (!finished && error.empty()) error = "did not finish";
  }
};

// The log, paged, as the server has it now.
std::vector<json> server_log(const Bot& b) {
  std::vector<json> all;
  // The bound also counts unanswered requests. If it runs out, the partial log is returned and the
  // comparison with the bots' logs shows the difference.
  for (int tries = 0; tries < 1000; ++tries) {
    auto a = post_json("/online/wait", b.req({{"match", b.match}, {"after", all.size()}}));
    if (!a) continue;
    for (const json& e : (*a)["events"]) all.push_back(e);
    if (!(*a)["more"].get<bool>()) break;
  }
  return all;
}

void check_match(const std::vector<json>& log) {
  ASSERT_FALSE(log.empty());
  const json& over = log.back();
  ASSERT_EQ(over["type"], "over");
  // The seed is revealed only by the last event, while the commitment stands in the first, so the
  // check ties the two ends of the log together.
  auto seed = on::seed_from_hex(over["seed"].get<std::string>());
  ASSERT_TRUE(seed);
  EXPECT_EQ(on::to_hex(on::commitment(*seed)), log.front()["commitment"]);
  json started;
  for (const json& e : log)
    if (e["type"] == "started") started = e;
  ASSERT_FALSE(started.is_null());
  std::vector<std::string> seeds;
  for (const json& s : started["seats"]) seeds.push_back(s["seed"]);
  const on::Digest d = on::seeds_digest(seeds);
  std::vector<rules::Action> actions;
  // A "moved" event without "by" is left out of the actions, so the replay has to reach the same
  // final state without being given it.
  for (const json& e : log) {
    if (e["type"] == "rolled") {
      EXPECT_EQ(e["value"], on::derive_roll(*seed, d, e["index"], e["nonce"].get<std::string>()));
      actions.push_back(rules::roll_action(e["value"]));
    } else if (e["type"] == "moved" && e.contains("by")) {
      actions.push_back(rules::move_action(e["piece"]));
    }
  }
  rules::MatchState s = rules::from_text(started["state"].get<std::string>()).state;
  // The replay advances s in place, which is why s is compared with the final state afterwards.
  // The applied count must equal the list's length, or some action was not taken.
  rules::Replayed r = rules::replay(s, actions);
  EXPECT_EQ(r.applied, actions.size());
  EXPECT_EQ(rules::to_text(s), over["state"]);
}

TEST(OnlineMatchSoak, BotsFinishEveryMatchWhileTheServiceIsKilledAndRestarted) {
  TempDir dir;
  const std::string db = dir.file("soak.db"), cfg = dir.file("soak.conf"), log = dir.file("soak.log");
  // Each bot has one request open at a time, so 64 bots stay well below 256 threads. A wait is
  // held for 3 s, inside the client's read timeout of 10 s.
  std::ofstream(cfg) << "threads = 256\nonline_fill_ms = 300\nonline_turn_ms = 5000\nonline_computer_ms = 5\n"
                        "online_wait_ms = 3000\n"
                        // every bot sends from the one loopback address, and
                        // plays at the computer's 5 ms pace, far past a person's
                        "online_rate_per_address = 0\nrate_per_address = 0\nonline_rate_per_device = 0\n";
  const std::vector<std::string> args = {"--port", "0", "--database", db, "--config", cfg};
  auto server = std::make_unique<ChildServer>(args, log);
  ASSERT_GT(server->port(), 0) << server->first_line();
  g_port = server->port();

  std::vector<Bot> bots;
  for (int i = 0; i < 64; ++i) {
    Bot b;
    b.seats = i < 32 ? 2 : 4;
    b.id = (i < 32 ? "two-" : "four-") + std::to_string(i);
    bots.push_back(std::move(b));
  }
  const auto until = Clock::now() + std::chrono::seconds(240);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it. The threads refer to elements of
  // bots, so the vector must not grow from here on.
  for (size_t i = 0; i < bots.size(); ++i) threads.emplace_back([&, i] { bots[i].run(until, static_cast<uint32_t>(i + 1)); });

  int kills = 0;
  std::vector<int64_t> kill_at;
  for (; kills < 5; ++kills) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The port is cleared before the kill so that new requests fail at once and are retried. It is
    // set again only when the new process listens.
    g_port = 0;
    kill_at.push_back(on::wall_ms());
    server->stop(SIGKILL);
    server = std::make_unique<ChildServer>(args, log);
    ASSERT_GT(server->port(), 0) << server->first_line();
    g_port = server->port();
  }
  for (auto& t : threads) t.join();

  std::map<std::string, std::vector<const Bot*>> matches;
  for (const Bot& b : bots) {
    EXPECT_TRUE(b.error.empty()) << b.id << ": " << b.error;
    matches[b.match].push_back(&b);
  }
  // Tables filled with bots alone would make 32/2 + 32/4 = 24 matches, and tables that start short
  // of bots only add to that.
  EXPECT_GE(matches.size(), 20u);
  int killed_mid_match = 0;
  size_t events = 0, answered = 0;
  for (auto& [id, players] : matches) {
    SCOPED_TRACE(id);
    const std::vector<json> log_now = server_log(*players[0]);
    for (const Bot* b : players) {
      EXPECT_EQ(b->log, log_now) << b->id;
      for (const json& e : b->acked) {
        // Seqs start at 1, so seq 7 is log_now[6]. The bound is asserted first because the index
        // would otherwise run past the end.
        const size_t seq = e["seq"];
        ASSERT_LE(seq, log_now.size());
        EXPECT_EQ(log_now[seq - 1], e) << "answered, then lost";
      }
    }
    check_match(log_now);
    // Played through every kill: created before the first, over after the last.
    killed_mid_match += log_now.front()["at"] < kill_at.front() && log_now.back()["at"] > kill_at.back() ? 1 : 0;
    events += log_now.size();
    for (const Bot* b : players) answered += b->acked.size();
  }
  std::printf("soak: %zu matches, %zu events, %zu answered action events, %d kills, %d matches played through all of them\n",
              matches.size(), events, answered, kills, killed_mid_match);
  EXPECT_EQ(kills, 5);
  // Without this floor the test could pass with matches that all ended between kills and never had
  // to survive one.
  EXPECT_GE(killed_mid_match, 10);
}

}  // namespace
}  // namespace server_test
