// The online-match client against the real ludo-server on loopback: quick
// matches and rooms played to the end by a tiny bot, leaving, and a server
// killed and started again under a running match.
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "online/dice_check.h"
#include "online/online_client.h"
#include "online_fixture.h"
#include "online_server.h"

namespace {

using online::OnlineClient;
using Stage = OnlineClient::Stage;

// Limits off: two bots on one address act far faster than people.
constexpr const char* kConfig =
    "online_rate_per_address = 0\nonline_rate_per_device = 0\nrate_per_address = 0\nrate_per_device = 0\n";

struct Player {
  std::string unique, name, token;
  std::unique_ptr<OnlineClient> c;
  std::vector<std::string> refused, bad;
  std::vector<OnlineClient::Link> links;
  bool bot = true;
};

class OnlineMatchClient : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = server_binary();
    if (bin_.empty()) GTEST_SKIP() << "ludo-server is not built yet";
    server = std::make_unique<RealServer>(bin_, kConfig);
    ASSERT_FALSE(server->base().empty()) << "the server did not start";
    use_curl(e, 2, 4);
  }

  Player& add(const std::string& unique, const std::string& name) {
    auto p = std::make_unique<Player>();
    p->unique = unique;
    p->name = name;
    p->token = register_device(unique, name);
    Player* me = p.get();
    online::Identity id;
    id.unique = [me] { return me->unique; };
    id.name = [me] { return me->name; };
    id.token = [me] { return me->token; };
    online::ClientOptions o;
    o.base = server->base() + "/online";
    o.backoff_first_s = 0.1;
    o.backoff_max_s = 0.4;
    p->c = std::make_unique<OnlineClient>(e.http(), id, o);
    p->c->on_refused = [me](const online::Refusal& r) { me->refused.push_back(r.code); };
    p->c->on_bad_answer = [me](const std::string& why) { me->bad.push_back(why); };
    p->c->on_link = [me](OnlineClient::Link l) { me->links.push_back(l); };
    players.push_back(std::move(p));
    return *players.back();
  }

  std::string register_device(const std::string& unique, const std::string& name) {
    std::string token;
    bool done = false;
    nlohmann::json body{{"unique", unique}, {"name", name}};
    e.http().post(server->base() + "/register", body.dump(), "application/json", [&](const eng::HttpResponse& r) {
      done = true;
      auto j = nlohmann::json::parse(r.body, nullptr, false);
      if (j.is_object() && j.contains("token") && j["token"].is_string()) token = j["token"];
    });
    EXPECT_TRUE(pump_until(e, [&] { return done; }));
    EXPECT_FALSE(token.empty()) << "no token for " << unique;
    return token;
  }

  // Frames with every client ticked, the bots acting whenever their seat is
  // asked: roll, or move the first legal piece.
  template <class F>
  bool run_until(F done, double limit_s = 20) {
    return pump_until(
        e,
        [&] {
          for (auto& p : players) {
            OnlineClient& c = *p->c;
            c.tick();
            if (!p->bot || c.stage() != Stage::Playing || !c.my_turn() || c.action_in_flight()) continue;
            if (c.next()->action == online::Next::Action::Roll)
              c.roll();
            else
              c.move(c.next()->legal.front());
          }
          return done();
        },
        limit_s);
  }

  bool all_done() {
    for (auto& p : players)
      if (p->c->stage() != Stage::Done) return false;
    return true;
  }

  // Every event once, numbered 1, 2, ... with no gap or repeat.
  static void expect_whole_log(const OnlineClient& c) {
    for (size_t i = 0; i < c.events().size(); ++i) ASSERT_EQ(c.events()[i].seq, static_cast<int64_t>(i + 1));
  }
  static std::vector<std::string> types(const OnlineClient& c) {
    std::vector<std::string> t;
    for (const online::Event& ev : c.events()) t.push_back(online::type_name(ev.body));
    return t;
  }

  std::string bin_;
  std::unique_ptr<RealServer> server;
  eng::Engine e{5};
  std::vector<std::unique_ptr<Player>> players;
};

TEST_F(OnlineMatchClient, QuickMatchOfTwoIsPlayedToTheEndAndItsDiceVerify) {
  Player& a = add("quick-a", "Ann");
  Player& b = add("quick-b", "Бора");
  ASSERT_TRUE(a.c->quick(2));
  ASSERT_FALSE(a.c->quick(2)) << "a second search while the first runs";
  ASSERT_TRUE(run_until([&] { return a.c->stage() == Stage::Lobby; }));
  ASSERT_TRUE(b.c->quick(2));
  ASSERT_TRUE(run_until([&] { return all_done(); }, 120)) << "the match did not end";

  for (Player* p : {&a, &b}) {
    const OnlineClient& c = *p->c;
    expect_whole_log(c);
    EXPECT_EQ(types(c).back(), "over");
    EXPECT_TRUE(p->refused.empty()) << p->refused.front();
    EXPECT_TRUE(p->bad.empty()) << p->bad.front();
    EXPECT_EQ(online::check_dice(c.events()).result, online::DiceCheck::Result::Verified)
        << online::check_dice(c.events()).why;
  }
  // Both saw the same match from its start; each knows its own seat.
  EXPECT_EQ(types(*a.c), types(*b.c));
  EXPECT_EQ(a.c->events().back().seq, b.c->events().back().seq);
  EXPECT_NE(a.c->seat(), b.c->seat());
  ASSERT_EQ(a.c->players().size(), 2u);
  EXPECT_EQ(a.c->players()[static_cast<size_t>(b.c->seat())].name, "Бора");
  const auto* over = a.c->events().back().as<online::Over>();
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(over->reason, "finished");

  // A roll changed in the log no longer verifies, and says which.
  std::vector<online::Event> forged = a.c->events();
  for (online::Event& ev : forged)
    if (auto* r = std::get_if<online::Rolled>(&ev.body); r && r->index == 3) {
      r->value = r->value % 6 + 1;
      break;
    }
  online::DiceCheck bad = online::check_dice(forged);
  EXPECT_EQ(bad.result, online::DiceCheck::Result::Mismatch);
  EXPECT_EQ(bad.bad_roll, 3);
}

TEST_F(OnlineMatchClient, RoomJoinedByLowerCaseCodeLeftAndJoinedAgainThenStartedAndLeft) {
  Player& host = add("room-host", "Host");
  Player& guest = add("room-guest", "Guest");
  host.bot = guest.bot = false;
  ASSERT_TRUE(host.c->create_room());
  ASSERT_TRUE(run_until([&] { return host.c->stage() == Stage::Lobby; }));
  const std::string code = host.c->code();
  ASSERT_EQ(code.size(), 6u);
  EXPECT_TRUE(host.c->is_creator());
  // Alone in the room: the service says it needs two.
  ASSERT_TRUE(host.c->start_room());
  ASSERT_TRUE(run_until([&] { return !host.refused.empty(); }));
  EXPECT_EQ(host.refused.back(), "too_few");
  host.refused.clear();

  // A wrong code is the service's refusal; the right one in lower case is taken.
  ASSERT_TRUE(guest.c->join_room("ZZZZZZ"));
  ASSERT_TRUE(run_until([&] { return !guest.refused.empty(); }));
  EXPECT_EQ(guest.refused.back(), "unknown_room");
  EXPECT_EQ(guest.c->stage(), Stage::Idle);
  std::string lower = code;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(guest.c->join_room(lower));
  ASSERT_TRUE(run_until([&] { return host.c->players().size() == 2 && guest.c->stage() == Stage::Lobby; }));
  EXPECT_EQ(host.c->players()[1].name, "Guest");
  EXPECT_FALSE(guest.c->is_creator());

  // Out of the lobby and in again: the host sees both.
  bool left = false;
  guest.c->on_left = [&] { left = true; };
  ASSERT_TRUE(guest.c->leave());
  ASSERT_TRUE(run_until([&] { return left && host.c->players().size() == 1; }));
  EXPECT_EQ(guest.c->stage(), Stage::Idle);
  ASSERT_TRUE(guest.c->join_room(code));
  ASSERT_TRUE(run_until([&] { return host.c->players().size() == 2 && guest.c->stage() == Stage::Lobby; }));

  EXPECT_FALSE(guest.c->start_room()) << "only the creator starts";
  ASSERT_TRUE(host.c->start_room());
  ASSERT_TRUE(run_until([&] { return host.c->stage() == Stage::Playing && guest.c->stage() == Stage::Playing; }));
  EXPECT_EQ(host.c->seat(), 0);
  EXPECT_EQ(guest.c->seat(), 1);

  // The guest leaves for good: a two-seat match ends with the host first.
  ASSERT_TRUE(guest.c->leave());
  ASSERT_TRUE(run_until([&] { return host.c->stage() == Stage::Done; }));
  const auto* over = host.c->events().back().as<online::Over>();
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(over->reason, "left");
  EXPECT_EQ(over->order.front(), 0);
  EXPECT_TRUE(host.refused.empty());
}

TEST_F(OnlineMatchClient, LeavingTheQuickMatchQueueFreesTheDevice) {
  Player& a = add("queue-a", "Ann");
  ASSERT_TRUE(a.c->quick(4));
  // Leave asked before the queue's answer: it is sent once the match is known.
  ASSERT_TRUE(a.c->leave());
  bool left = false;
  a.c->on_left = [&] { left = true; };
  ASSERT_TRUE(run_until([&] { return left; }));
  EXPECT_EQ(a.c->stage(), Stage::Idle);
  // Out of the queue: a new search is not "already in a match".
  ASSERT_TRUE(a.c->quick(2));
  ASSERT_TRUE(run_until([&] { return a.c->stage() == Stage::Lobby; }));
  EXPECT_TRUE(a.refused.empty()) << a.refused.front();
}

TEST_F(OnlineMatchClient, WaitSurvivesTheServerKilledAndRestartedMidMatch) {
  Player& a = add("kill-a", "Ann");
  Player& b = add("kill-b", "Bob");
  ASSERT_TRUE(a.c->quick(2));
  ASSERT_TRUE(run_until([&] { return a.c->stage() == Stage::Lobby; }));
  ASSERT_TRUE(b.c->quick(2));
  ASSERT_TRUE(run_until([&] { return a.c->last_seq() > 20 && b.c->last_seq() > 20; }));

  server->kill9();
  ASSERT_TRUE(run_until([&] { return a.c->link() == OnlineClient::Link::Lost && b.c->link() == OnlineClient::Link::Lost; }));
  // Retries go on while it is away, spaced out, not in a tight loop.
  run_until([] { return false; }, 1.5);
  EXPECT_GE(a.c->failures(), 2);
  EXPECT_LE(a.c->failures(), 12);
  ASSERT_TRUE(server->restart()) << "not back on the same port";
  ASSERT_TRUE(run_until([&] { return all_done(); }, 120)) << "the match did not finish after the restart";

  for (Player* p : {&a, &b}) {
    expect_whole_log(*p->c);
    ASSERT_GE(p->links.size(), 2u);
    EXPECT_EQ(p->links[0], OnlineClient::Link::Lost);
    EXPECT_EQ(p->links.back(), OnlineClient::Link::Up);
    EXPECT_EQ(online::check_dice(p->c->events()).result, online::DiceCheck::Result::Verified);
  }
  EXPECT_EQ(types(*a.c), types(*b.c));
}

}  // namespace
