// The game's check of an online match's dice on the protocol's worked
// example: the published numbers pass, and each kind of tampering is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dice/dice.h"

namespace {

const std::string kSeed = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string kCommitment = "cb2f5160fc1f7e05a55ef49d340b48da2e5a78099d53393351cd579dd42503d6";
const std::string kDigest = "21efb7f5d7fb5940cb9b2f57b924501be9d8105b64cda38bf52b5c1165d48cff";
const std::vector<std::string> kSeeds = {"alice-seed", "bob-seed"};
// Rolls are numbered from 0, so the fifth entry is reported as roll 4.
const std::vector<dice::Roll> kRolls = {{0, "n0", 6}, {1, "n1", 3}, {2, "", 4}, {3, "n3", 6}, {4, "r33", 5}};

TEST(OnlineMatchDice, TheWorkedExampleVerifiesAndEachTamperingIsNamed) {
  std::vector<dice::Roll> fifth_changed = kRolls;
  // 1 is still a possible die face, so a range check alone would let it through; the value has to
  // be worked out again to catch it.
  fifth_changed[4].value = 1;  // the roll whose first byte is rejected
  std::vector<dice::Roll> nonce_changed = kRolls;
  nonce_changed[1].nonce = "n2";
  std::string other_seed = kSeed;
  // Turns the final f into 0: still 64 hex digits, so the seed passes the format check and fails
  // on the commitment instead.
  other_seed[63] = '0';
  struct Case {
    const char* what;
    std::string seed;
    std::vector<std::string> seeds;
    std::vector<dice::Roll> rolls;
    bool ok;
    // -1 when no single roll is to blame: on success, and when the seed, commitment or digest
    // fails.
    int bad_roll;
    const char* says;
  } cases[] = {
      {"as published", kSeed, kSeeds, kRolls, true, -1, ""},
      {"a changed value", kSeed, kSeeds, fifth_changed, false, 4, "roll 4"},
      {"a changed nonce", kSeed, kSeeds, nonce_changed, false, 1, "roll 1"},
      {"another seed", other_seed, kSeeds, kRolls, false, -1, "commitment"},
      {"seeds swapped", kSeed, {"bob-seed", "alice-seed"}, kRolls, false, -1, "digest"},
      {"a seed that is not hex", "xyz", kSeeds, kRolls, false, -1, "64 hex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dice::Verdict v = dice::verify(kCommitment, c.seed, c.seeds, kDigest, c.rolls);
    EXPECT_EQ(v.ok, c.ok);
    EXPECT_EQ(v.bad_roll, c.bad_roll);
    // An empty says is found at position 0 in any string, so the passing case puts no demand on
    // why.
    EXPECT_NE(v.why.find(c.says), std::string::npos) << v.why;
  }
}

}  // namespace
