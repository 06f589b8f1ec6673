// Online matches in this process: the service on a clock the test moves,
// its store in a temp file (or none), and players that post to it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "online/pg_match_store.h"
#include "online/service.h"
#include "online/sqlite_match_store.h"
#include "server_harness.h"
#include "sqlite_storage.h"
#include "tokens.h"

namespace online_test {

using nlohmann::json;
using ludo_server::online::OnlineEndpoint;
namespace on = ludo_server::online;

struct Got {
  int http = 0;
  json body;
  std::string code() const { return body.value("code", std::string()); }
};

class OnlineFixture : public ::testing::Test {
 public:
  int64_t now = 1'700'000'000'000;
  on::Settings settings;
  server_test::TempDir dir;
  // Players register as the game does; the service checks the store's tokens.
  ludo_server::SqliteStorage accounts{dir.file("players.db")};
  on::StoreTokens tokens{accounts};
  std::map<std::string, std::string> issued;  // player -> token
  std::unique_ptr<on::MatchStore> store;
  std::unique_ptr<on::OnlineService> service;

  void SetUp() override {
    settings.turn_ms = 1000;
    settings.fill_ms = 5000;
    settings.away_ms = 10000;
    settings.wait_ms = 3000;
    settings.computer_ms = 100;
    // The tests ask at a machine's pace; the limits have a test of their own.
    settings.rate_per_address = settings.rate_per_device = 0;
    open();
  }
  // A new service over the same file: what a restart sees.
  void open() {
    service.reset();
    store = make_store();
    service = std::make_unique<on::OnlineService>(settings, store.get(), tokens, [this] { return now; });
    service->restore();
  }

  virtual std::unique_ptr<on::MatchStore> make_store() {
    return std::make_unique<on::SqliteMatchStore>(dir.file("online.db"));
  }

  // The player's credentials, registering it on first use.
  json who(const std::string& p) {
    auto [it, fresh] = issued.try_emplace(p);
    if (fresh) {
      it->second = ludo_server::tokens::make();
      accounts.register_player(p, "N-" + p, ludo_server::TokenCheck{}, ludo_server::tokens::hash(it->second));
    }
    return json{{"unique", p}, {"token", it->second}};
  }

  // A request answered at once (waits that hold are for `hold`).
  Got call(OnlineEndpoint e, const std::string& body) {
    std::optional<ludo_server::Reply> r;
    service->handle(e, body, [&](ludo_server::Reply x) { r = std::move(x); });
    if (!r) {
      ADD_FAILURE() << "no answer at once to " << body;
      return {};
    }
    return {r->http_status, json::parse(r->body, nullptr, false)};
  }
  Got call(OnlineEndpoint e, const std::string& player, json fields) {
    json req = who(player);
    req.update(fields);
    return call(e, req.dump());
  }

  Got quick(const std::string& p, int seats) {
    return call(OnlineEndpoint::quick, p, {{"seats", seats}, {"name", "N-" + p}, {"seed", "seed-" + p}});
  }
  json view(const std::string& p, const std::string& match) {
    return call(OnlineEndpoint::match, p, {{"match", match}}).body;
  }
  json events(const std::string& p, const std::string& match, int64_t after = 0) {
    return call(OnlineEndpoint::wait, p, {{"match", match}, {"after", after}}).body["events"];
  }
  // Moves the clock and lets the service act.
  void advance(int64_t ms) {
    now += ms;
    service->tick();
  }

  // Two players in a started two-seat quick match; its id.
  std::string two_seat(const std::string& a = "alice", const std::string& b = "bob") {
    std::string id = quick(a, 2).body["match"];
    Got g = quick(b, 2);
    EXPECT_EQ(g.body["match"], id);
    EXPECT_EQ(view(a, id)["stage"], "playing");
    return id;
  }

  // The player to act answers what is awaited: rolls, or moves its first
  // legal piece. False when nothing is awaited.
  bool act(const std::string& match, const std::vector<std::string>& players, int* pick = nullptr) {
    json v = view(players[0], match);
    if (v["next"].is_null()) return false;
    const json& next = v["next"];
    const std::string& p = players[next["seat"].get<size_t>()];
    if (next["action"] == "roll") {
      Got g = call(OnlineEndpoint::roll, p, {{"match", match}, {"seq", v["last"]}, {"nonce", "n" + std::to_string(v["last"].get<int>())}});
      EXPECT_EQ(g.body["status"], 1) << g.body.dump();
    } else {
      int piece = next["legal"][0];
      if (pick) piece = next["legal"][static_cast<size_t>(*pick) % next["legal"].size()];
      Got g = call(OnlineEndpoint::move, p, {{"match", match}, {"seq", v["last"]}, {"piece", piece}});
      EXPECT_EQ(g.body["status"], 1) << g.body.dump();
    }
    return true;
  }
};

}  // namespace online_test
