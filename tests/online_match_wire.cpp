// The online-match client against a loopback server that answers chosen
// bodies: malformed answers, a double tap, a refused token and the wait's
// backoff, each with its defined outcome.
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "online/online_client.h"
#include "online_fixture.h"

namespace {

using nlohmann::json;
using online::OnlineClient;

// Stamps seq, at and type onto the given fields and returns the result: ev(7, "turn", {{"seat",
// 1}}) holds seat 1, seq 7, at 1700000000007 and type "turn". The stamps overwrite fields of the
// same name, so a complete event can be passed in again.
json ev(int seq, const std::string& type, json fields = json::object()) {
  fields["seq"] = seq;
  fields["at"] = 1700000000000 + seq;
  fields["type"] = type;
  return fields;
}

// A two-seat quick match that has just started, seat 0 (ours) to roll.
json started_answer() {
  // The names and seeds here repeat those of the two joined events below; change them together.
  json seats = json::array({{{"seat", 0}, {"slot", 0}, {"name", "Ann"}, {"computer", false}, {"colour", "yellow"}, {"seed", "s0"}},
                            {{"seat", 1}, {"slot", 1}, {"name", "Bob"}, {"computer", false}, {"colour", "red"}, {"seed", "s1"}}});
  // Four events with seq 1 to 4 and last at 4, so the first event a client can take after this one
  // is 5. The other answers in these tests are numbered from there.
  return {{"status", 1},
          {"match", "m0000000000000001"},
          {"stage", "playing"},
          {"slot", 0},
          {"seat", 0},
          {"events", json::array({ev(1, "created", {{"kind", "quick"}, {"seats", 2}, {"commitment", "c"}}),
                                  ev(2, "joined", {{"slot", 0}, {"name", "Ann"}, {"seed", "s0"}}),
                                  ev(3, "joined", {{"slot", 1}, {"name", "Bob"}, {"seed", "s1"}}),
                                  ev(4, "started", {{"seats", seats}, {"seeds_digest", "d"}, {"state", "x"}})})},
          {"last", 4},
          {"more", false},
          {"next", {{"seat", 0}, {"action", "roll"}, {"deadline", 1700000020000}, {"by_computer", false}}}};
}

// An answer to a wait after event 4 holding `events`.
json wait_answer(json events, int last) {
  // Nothing ties last to the events passed in, so a case can make them disagree on purpose. A null
  // next means that nobody's action is awaited, which is not the same as leaving the field out.
  return {{"status", 1}, {"match", "m0000000000000001"}, {"stage", "playing"}, {"slot", 0}, {"seat", 0},
          {"events", std::move(events)}, {"last", last}, {"more", false}, {"next", nullptr}};
}

// The value is not checked here: rolled(5, 7) is how a test gets an impossible die.
json rolled(int seq, int value) {
  return ev(seq, "rolled", {{"seat", 0}, {"value", value}, {"index", 0}, {"nonce", "n"}, {"by", "player"}});
}

class OnlineMatchWire : public ::testing::Test {
 protected:
  // Until a test sets its own answer, a wait brings no events and leaves the client at event 4.
  void SetUp() override {
    use_curl(e, 2, 4);
    server.answer("/online/quick", started_answer().dump());
    server.answer("/online/wait", wait_answer(json::array(), 4).dump(), 200, 300);
  }
  // Builds a new client in place of the previous one. An identity's own unique and token callbacks
  // are kept and only empty ones filled in, while the name is always Ann. The client's clock reads
  // the fixture's now, so no retry falls due until a test moves it.
  OnlineClient& make(online::Identity id = {}) {
    if (!id.unique) id.unique = [] { return std::string("dev-1"); };
    if (!id.token) id.token = [] { return std::string("t1"); };
    id.name = [] { return std::string("Ann"); };
    online::ClientOptions o;
    o.base = server.base() + "/online";
    o.clock = [this] { return now; };
    c = std::make_unique<OnlineClient>(e.http(), std::move(id), o);
    c->on_bad_answer = [this](const std::string& why) { bad.push_back(why); };
    c->on_refused = [this](const online::Refusal& r) { refused.push_back(r.code); };
    c->on_link = [this](OnlineClient::Link l) { links.push_back(l); };
    return *c;
  }
  // In the match, seat 0 to roll, the first wait out.
  void enter() {
    // The callers go on even if one of these checks fails, because a failed ASSERT returns from
    // this helper only.
    ASSERT_TRUE(c->quick(2));
    ASSERT_TRUE(pump_until(e, [&] { return c->stage() == OnlineClient::Stage::Playing; }));
    ASSERT_TRUE(c->my_turn());
  }
  size_t sent(const std::string& path) {
    size_t n = 0;
    for (const std::string& p : server.paths()) n += p == path;
    return n;
  }

  // Members are destroyed from the bottom up: the client goes before the engine whose HTTP it was
  // given, and the engine before the server it talks to.
  TestServer server;
  eng::Engine e{3};
  double now = 0;
  std::unique_ptr<OnlineClient> c;
  std::vector<std::string> bad, refused;
  std::vector<OnlineClient::Link> links;
};

// Each row gives a fresh client, holding events 1 to 4, one answer to its wait. An answer is taken
// whole or not at all: a good event 5 ahead of a bad part is dropped with it, and the client stays
// at 4.
TEST_F(OnlineMatchWire, EachMalformedWaitAnswerHasItsDefinedOutcome) {
  // Event 6 is missing between 5 and 7.
  json a_gap = wait_answer({rolled(5, 3), ev(7, "turn", {{"seat", 1}})}, 7);
  // In order within itself, but it starts at 6 while the client holds 4, so event 5 would be lost.
  json past_last = wait_answer({rolled(6, 3)}, 6);
  json seq_text = wait_answer({rolled(5, 3)}, 5);
  seq_text["events"][0]["seq"] = "5";
  json die_seven = wait_answer({rolled(5, 7)}, 5);
  json unknown = wait_answer({ev(5, "teleported", {{"seat", 0}})}, 5);
  json no_next = wait_answer({rolled(5, 3)}, 5);
  no_next.erase("next");
  json bad_action = wait_answer({rolled(5, 3)}, 5);
  bad_action["next"] = {{"seat", 0}, {"action", "fly"}, {"deadline", 1}, {"by_computer", false}};
  json last_off = wait_answer({rolled(5, 3)}, 9);
  json other = wait_answer({rolled(5, 3)}, 5);
  other["match"] = "m0000000000000002";
  // Events 3 and 4 are already held and only 5 is new. The client has to skip the first two, not
  // refuse the answer or store them twice.
  json overlap = wait_answer({ev(3, "joined", {{"slot", 1}, {"name", "Bob"}, {"seed", "s1"}}),
                              ev(4, "started", started_answer()["events"][3]), rolled(5, 3)},
                             5);
  overlap["events"][1]["seq"] = 4;
  struct Case {
    const char* what;
    int status;
    std::string body;
    bool bad;        // reported as an answer that could not be read
    int64_t last;    // the client's last event after it
  } cases[] = {
      {"broken JSON", 200, R"({"status":1,"match":)", true, 4},
      {"an array", 200, "[1,2,3]", true, 4},
      {"seq as text", 200, seq_text.dump(), true, 4},
      {"a gap inside", 200, a_gap.dump(), true, 4},
      {"a gap after ours", 200, past_last.dump(), true, 4},
      {"a die of 7", 200, die_seven.dump(), true, 4},
      {"an unknown event", 200, unknown.dump(), true, 4},
      {"no next", 200, no_next.dump(), true, 4},
      {"next of no action", 200, bad_action.dump(), true, 4},
      {"last not the last event", 200, last_off.dump(), true, 4},
      {"another match", 200, other.dump(), true, 4},
      {"a proxy's error page", 502, "<html>Bad Gateway</html>", false, 4},
      {"events we had, then a new one", 200, overlap.dump(), false, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Both lists belong to the fixture and outlive each row's client, so they are emptied before
    // the exact counts below.
    bad.clear();
    links.clear();
    make();
    enter();
    server.answer("/online/wait", k.body, k.status);
    // The first wait went out with the old answer; the next one gets this.
    now = 0;
    // A row that stays at 4 has last_seq right from the start, so it must also wait for a failure
    // or the loop would end before the answer came. With the clock at 0 no retry follows, which
    // keeps failures at exactly 1.
    ASSERT_TRUE(pump_until(e, [&] { return c->last_seq() == k.last && (k.last > 4 || c->failures() > 0); }));
    EXPECT_EQ(!bad.empty(), k.bad);
    // Seq starts at 1 without gaps, so the count equals the last seq. The overlapping answer
    // carries three events but leaves 5, not 7.
    EXPECT_EQ(c->events().size(), static_cast<size_t>(k.last));
    if (k.last == 4) {
      // Nothing taken, the link reported down, a retry due later.
      EXPECT_EQ(c->failures(), 1);
      ASSERT_EQ(links.size(), 1u);
      EXPECT_EQ(links[0], OnlineClient::Link::Lost);
      EXPECT_TRUE(c->my_turn()) << "what was awaited stays";
    } else {
      EXPECT_EQ(c->events().back().seq, 5);
      EXPECT_NE(c->events().back().as<online::Rolled>(), nullptr);
    }
    // Puts the quiet answer back, or the next row's first wait would already receive this row's
    // body.
    server.answer("/online/wait", wait_answer(json::array(), 4).dump(), 200, 300);
  }
}

TEST_F(OnlineMatchWire, ADoubleTapSendsOneRequestAndAStaleAnswerIsOnlyAWait) {
  make();
  enter();
  json moved_next = wait_answer({rolled(5, 6)}, 5);
  // The die is 6 and only pieces 0 and 2 may move, so below move(1) is turned down by the client
  // and move(2) is sent.
  moved_next["next"] = {{"seat", 0}, {"action", "move"}, {"die", 6}, {"legal", {0, 2}}, {"deadline", 1}, {"by_computer", false}};
  server.answer("/online/roll", moved_next.dump(), 200, 200);
  server.answer("/online/move", R"({"status":0,"code":"stale","error":"the match moved on"})", 409);

  // No frame is pumped between these three calls, so the first roll is still in flight for the
  // other two however fast the server answers.
  EXPECT_TRUE(c->roll());
  EXPECT_FALSE(c->roll());
  EXPECT_FALSE(c->move(0)) << "a move while a roll is awaited";
  // Waiting for the event alone is not enough: with the roll still in flight, the refusals below
  // could come from that and not from the awaited action.
  ASSERT_TRUE(pump_until(e, [&] { return c->last_seq() == 5 && !c->action_in_flight(); }));
  EXPECT_EQ(sent("/online/roll"), 1u);
  EXPECT_FALSE(c->roll()) << "a roll while a move is awaited";
  EXPECT_FALSE(c->move(1)) << "a piece the die does not allow";
  EXPECT_TRUE(c->move(2));
  EXPECT_FALSE(c->move(2));
  ASSERT_TRUE(pump_until(e, [&] { return !c->action_in_flight(); }));
  EXPECT_EQ(sent("/online/move"), 1u);
  EXPECT_TRUE(refused.empty()) << "a stale move is not the player's business";
  // The body names the event it answers and a fresh nonce.
  for (const Recorded& r : server.requests()) {
    if (r.path != "/online/roll") continue;
    json b = json::parse(r.body);
    // The roll was tapped while event 4 was the last one held.
    EXPECT_EQ(b["seq"], 4);
    EXPECT_EQ(b["nonce"].get<std::string>().size(), 32u);
    EXPECT_EQ(b["unique"], "dev-1");
    EXPECT_EQ(b["token"], "t1");
  }
}

TEST_F(OnlineMatchWire, ARefusedTokenRegistersAgainOnceThenTheRefusalStands) {
  int registrations = 0;
  std::string token = "old";
  online::Identity id;
  // Reads the variable at each call, so the request repeated after registering carries "new".
  id.token = [&] { return token; };
  id.reregister = [&](std::function<void(bool)> done) {
    ++registrations;
    token = "new";
    done(true);
  };
  make(id);
  // This answer stands for every request to the path, so the repeat with the new token is refused
  // as well.
  server.answer("/online/quick", R"({"status":0,"code":"unregistered","error":"register first"})", 401);
  ASSERT_TRUE(c->quick(2));
  ASSERT_TRUE(pump_until(e, [&] { return !refused.empty(); }));
  // One entry for two refused requests: the first refusal led to registering and was not reported.
  EXPECT_EQ(refused, std::vector<std::string>{"unregistered"});
  EXPECT_EQ(registrations, 1);
  ASSERT_EQ(sent("/online/quick"), 2u);
  // An idle client sends no waits, so the second request recorded is the repeated quick.
  EXPECT_EQ(json::parse(server.requests()[1].body)["token"], "new");
  EXPECT_EQ(c->stage(), OnlineClient::Stage::Idle);
}

TEST_F(OnlineMatchWire, FailedWaitsBackOffFromHalfASecondToEightThenTheLinkComesBack) {
  make();
  enter();
  server.answer("/online/wait", R"({"status":0,"code":"storage","error":"the database cannot answer"})", 503);
  ASSERT_TRUE(pump_until(e, [&] { return c->failures() == 1; }));
  // A wait goes out at each retry time: record when, on the client's clock.
  std::vector<double> at{now};
  // At most 4000 steps of 0.01, or 40 seconds on the client's clock. The seven longest gaps add up
  // to 31.5 * 1.25 = 39.4 seconds, so the limit is just wide enough; a longer backoff needs more
  // steps.
  for (int step = 0; step < 4000 && at.size() < 8; ++step) {
    now += 0.01;
    c->tick();
    // Nothing pending after the tick means that the retry is not due yet.
    if (e.http().pending() == 0) continue;
    at.push_back(now);
    // Read while the request is still out. The clock stands still until its failure is counted, so
    // the next gap is measured from this same moment.
    const int f = c->failures();
    ASSERT_TRUE(pump_until(e, [&] { return c->failures() > f; }));
  }
  ASSERT_EQ(at.size(), 8u);
  const double base[] = {0.5, 1, 2, 4, 8, 8, 8};
  for (size_t i = 0; i + 1 < at.size(); ++i) {
    const double gap = at[i + 1] - at[i];
    // A delay may vary by a quarter either way, so 8 allows 6 to 10 seconds. The extra 0.011
    // covers one clock step of 0.01 and rounding.
    EXPECT_GE(gap, base[i] * 0.75 - 0.011) << "retry " << i;
    EXPECT_LE(gap, base[i] * 1.25 + 0.011) << "retry " << i;
  }
  EXPECT_EQ(links, std::vector<OnlineClient::Link>{OnlineClient::Link::Lost}) << "lost is said once";
  server.answer("/online/wait", wait_answer({rolled(5, 2)}, 5).dump());
  // Ten seconds is the longest delay, 8 * 1.25, so the retry is due whatever its variation.
  now += 10;
  c->tick();
  ASSERT_TRUE(pump_until(e, [&] { return c->last_seq() == 5; }));
  EXPECT_EQ(links.back(), OnlineClient::Link::Up);
  EXPECT_EQ(c->failures(), 0);
}

}  // namespace
