// Dice anyone can verify, and the rating: the protocol document's worked
// example, a whole match checked from its revealed seed and replayed
// through the rules, and Elo over the pairs of seats.
#include <array>

#include "online/dice.h"
#include "online/elo.h"
#include "rules/replay.h"
#include "rules/text.h"
#include "server_online_fixture.h"

namespace online_test {
namespace {

using E = OnlineEndpoint;

TEST(OnlineMatchDice, TheWorkedExampleOfTheProtocolDocument) {
  // docs/online-protocol.md, "The dice": the same numbers.
  auto seed = on::seed_from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  ASSERT_TRUE(seed);
  EXPECT_EQ(on::to_hex(on::commitment(*seed)), "cb2f5160fc1f7e05a55ef49d340b48da2e5a78099d53393351cd579dd42503d6");
  const on::Digest d = on::seeds_digest({"alice-seed", "bob-seed"});
  EXPECT_EQ(on::to_hex(d), "21efb7f5d7fb5940cb9b2f57b924501be9d8105b64cda38bf52b5c1165d48cff");
  // Roll 4's first byte is 254, rejected; the next one gives the face.
  const std::array<std::pair<uint32_t, const char*>, 5> rolls = {{{0, "n0"}, {1, "n1"}, {2, ""}, {3, "n3"}, {4, "r33"}}};
  std::string got;
  for (auto [i, nonce] : rolls) got += std::to_string(on::derive_roll(*seed, d, i, nonce));
  EXPECT_EQ(got, "63465");
  // A computer seat adds an empty seed: a different digest, other rolls.
  EXPECT_NE(on::to_hex(on::seeds_digest({"alice-seed", "bob-seed", ""})), on::to_hex(d));
}

TEST(OnlineMatchDice, RollsAreEvenAcrossFaces) {
  auto seed = on::fresh_seed();
  const on::Digest d = on::seeds_digest({"a", "b"});
  std::array<int, 7> count{};
  const int n = 60000;
  for (int i = 0; i < n; ++i) ++count[static_cast<size_t>(on::derive_roll(seed, d, static_cast<uint32_t>(i), "x"))];
  EXPECT_EQ(count[0], 0);
  for (int f = 1; f <= 6; ++f) EXPECT_NEAR(count[static_cast<size_t>(f)], n / 6, 400) << "face " << f;
}

TEST(OnlineMatchRating, EloOverThePairsOfSeats) {
  struct Case {
    std::vector<int> before, after;
  };
  const Case cases[] = {
      {{1200, 1200}, {1216, 1184}},
      {{1200, 1200, 1200, 1200}, {1216, 1205, 1195, 1184}},
      {{1400, 1200}, {1408, 1192}},  // the favourite wins: a small gain
      {{1200, 1400}, {1224, 1376}},  // the upset
      {{1300}, {1300}},
  };
  for (const Case& c : cases) EXPECT_EQ(on::elo_after(c.before), c.after);
}

class OnlineMatchVerify : public OnlineFixture {};

TEST_F(OnlineMatchVerify, EveryRollOfAFinishedMatchFollowsFromTheRevealedSeedAndTheRulesReplayIt) {
  const std::string id = two_seat();
  int pick = 0;
  for (int i = 0; i < 5000 && act(id, {"alice", "bob"}, &pick); ++i) ++pick;
  json ev = events("alice", id);
  while (true) {  // the log comes in pages
    json more = events("alice", id, ev.back()["seq"]);
    if (more.empty()) break;
    for (auto& e : more) ev.push_back(e);
  }
  ASSERT_EQ(ev.back()["type"], "over");
  auto seed = on::seed_from_hex(ev.back()["seed"].get<std::string>());
  ASSERT_TRUE(seed);
  EXPECT_EQ(on::to_hex(on::commitment(*seed)), ev.front()["commitment"]);
  json started;
  for (auto& e : ev)
    if (e["type"] == "started") started = e;
  std::vector<std::string> seeds;
  for (auto& s : started["seats"]) seeds.push_back(s["seed"]);
  const on::Digest d = on::seeds_digest(seeds);
  EXPECT_EQ(on::to_hex(d), started["seeds_digest"]);
  std::vector<rules::Action> actions;
  uint32_t index = 0;
  for (auto& e : ev) {
    if (e["type"] == "rolled") {
      EXPECT_EQ(e["index"], index);
      EXPECT_EQ(e["value"], on::derive_roll(*seed, d, index, e["nonce"].get<std::string>())) << e.dump();
      actions.push_back(rules::roll_action(e["value"]));
      ++index;
    } else if (e["type"] == "moved" && e.contains("by")) {
      actions.push_back(rules::move_action(e["piece"]));
    }
  }
  rules::MatchState s = rules::from_text(started["state"].get<std::string>()).state;
  rules::Replayed r = rules::replay(s, actions);
  EXPECT_EQ(r.result, rules::Result::Ok);
  EXPECT_EQ(r.applied, actions.size());
  EXPECT_EQ(rules::to_text(s), ev.back()["state"]);
  EXPECT_EQ(s.phase, rules::Phase::Over);
}

}  // namespace
}  // namespace online_test
