// ludo-sim --levels: its flags, its lines, its interval, and that its
// counts depend on the seed and the matches alone, not on the threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/levels.h"

namespace {

using sim::levels::Player;

// Splits on single spaces and merges nothing: "a  b" with two spaces gives "a", "" and "b", and an
// empty string gives one empty word. Command lines in this file therefore keep exactly one space
// between words.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  size_t from = 0;
  // The bound is <= so that a string ending in a space still yields its last, empty word. The word
  // that reaches the end sets from to size + 1, which stops the loop.
  while (from <= s.size()) {
    size_t sp = s.find(' ', from);
    if (sp == std::string::npos) sp = s.size();
    out.push_back(s.substr(from, sp - from));
    from = sp + 1;
  }
  return out;
}

TEST(SimLevels, ParsesGoodCommandLines) {
  const Player hard{false, rules::Level::Hard}, normal{false, rules::Level::Normal}, easy{false, rules::Level::Easy},
      random{true, rules::Level::Normal};
  struct Case {
    const char* line;
    std::vector<Player> seats;
    int matches, threads;
    uint64_t seed;
  };
  const Case cases[] = {
      {"--levels hard,normal", {hard, normal}, 1000, 1, 1},
      {"--levels easy,random --matches 20000 --seed 9 --threads 8", {easy, random}, 20000, 8, 9},
      {"--matches 5 --levels hard,normal,normal,normal", {hard, normal, normal, normal}, 5, 1, 1},
      {"--levels normal,easy,hard", {normal, easy, hard}, 1000, 1, 1},
  };
  for (const Case& c : cases) {
    const auto args = words(c.line);
    EXPECT_TRUE(sim::levels::wanted(args)) << c.line;
    std::string err;
    auto o = sim::levels::parse_args(args, err);
    // An assertion that stops the test, because the lines below read through o.
    ASSERT_TRUE(o) << c.line << ": " << err;
    EXPECT_EQ(o->seats, c.seats) << c.line;
    EXPECT_EQ(o->matches, c.matches) << c.line;
    EXPECT_EQ(o->threads, c.threads) << c.line;
    EXPECT_EQ(o->seed, c.seed) << c.line;
  }
  // Without --levels among the words, wanted() must say no, even when a flag both modes share,
  // such as --matches, is there.
  EXPECT_FALSE(sim::levels::wanted(words("--mode computer --matches 3")));
}

TEST(SimLevels, RefusesBadCommandLinesWithTheReason) {
  struct Case {
    const char* line;
    const char* error;
  };
  // The messages are compared whole, so a change of wording in the parser has to be made here too.
  // Two commas in a row count as a level with an empty name, hence the '' in one message.
  const Case cases[] = {
      {"--levels hard", "--levels needs 2 to 4 levels, one a seat"},
      {"--levels hard,normal,easy,random,normal", "--levels needs 2 to 4 levels, one a seat"},
      {"--levels hard,medium", "--levels: unknown level 'medium' (easy, normal, hard or random)"},
      {"--levels hard,,normal", "--levels: unknown level '' (easy, normal, hard or random)"},
      {"--levels hard,normal --matches 0", "--matches must be a positive number"},
      {"--levels hard,normal --threads 0", "--threads must be 1 to 256"},
      {"--levels hard,normal --seed -1", "--seed must be a number"},
      {"--levels hard,normal --mode computer", "unknown flag --mode with --levels"},
      {"--levels hard,normal --matches", "--matches needs a value"},
      {"--levels", "--levels needs a value"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_FALSE(sim::levels::parse_args(words(c.line), err)) << c.line;
    EXPECT_EQ(err, c.error) << c.line;
  }
}

TEST(SimLevels, WilsonInterval) {
  struct Case {
    int64_t wins, n;
    double low, high;
  };
  // Bounds are in percent. For 0 of 10 the upper one is z*z / (n + z*z) = 3.84 / 13.84 = 27.75
  // with z = 1.96, and 10 of 10 is its mirror, 72.25 to 100. These two rows also hold the ends at
  // 0 and 100.
  const Case cases[] = {{50, 100, 40.38, 59.62}, {0, 10, 0.0, 27.75}, {10, 10, 72.25, 100.0}, {5600, 10000, 55.03, 56.97}};
  for (const Case& c : cases) {
    const auto ci = sim::levels::wilson(c.wins, c.n);
    EXPECT_NEAR(ci.low, c.low, 0.01) << c.wins << " of " << c.n;
    EXPECT_NEAR(ci.high, c.high, 0.01) << c.wins << " of " << c.n;
  }
}

TEST(SimLevels, ReportsOneLineALevelWhateverTheThreads) {
  std::string err;
  auto o = sim::levels::parse_args(words("--levels hard,easy,easy,random --matches 24 --seed 3"), err);
  ASSERT_TRUE(o) << err;
  const sim::levels::Result one = sim::levels::run(*o);
  ASSERT_TRUE(one.ok) << one.error;
  // 24 matches do not divide evenly by 7 threads, so the second run also covers uneven shares.
  o->threads = 7;
  const sim::levels::Result seven = sim::levels::run(*o);
  ASSERT_TRUE(seven.ok) << seven.error;
  const std::string text = sim::levels::report(one);
  EXPECT_EQ(text, sim::levels::report(seven));

  ASSERT_EQ(one.tallies.size(), 3u);  // easy's two seats make one line
  EXPECT_EQ(one.tallies[1].seats, 2);
  // Each match adds one win to one line, so the wins sum to the number of matches.
  int64_t total = 0;
  for (const auto& t : one.tallies) total += t.wins;
  EXPECT_EQ(total, 24);
  // Each line as it is printed, from the counts.
  std::string want;
  // Tallies stand in the order in which the levels first appear in the flag: hard, easy, random.
  // With 12 wins the first line would read "hard wins 12 of 24 (50.0 %, 95 % 31.4-68.6 %)".
  for (const auto& t : one.tallies) {
    const auto ci = sim::levels::wilson(t.wins, 24);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s wins %lld of 24 (%.1f %%, 95 %% %.1f-%.1f %%)\n",
                  sim::levels::player_name(t.player).c_str(), static_cast<long long>(t.wins), 100.0 * double(t.wins) / 24,
                  ci.low, ci.high);
    want += buf;
  }
  EXPECT_EQ(text, want);
  EXPECT_EQ(text.substr(0, 10), "hard wins ");
}

TEST(SimLevels, OneLevelInEverySeatMakesOneLineWithEveryWin) {
  std::string err;
  auto o = sim::levels::parse_args(words("--levels normal,normal --matches 40"), err);
  ASSERT_TRUE(o) << err;
  const auto r = sim::levels::run(*o);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.tallies.size(), 1u);
  EXPECT_EQ(r.tallies[0].wins, 40);
  // The first 23 characters end in the 1 of 100.0, which pins the share without repeating the
  // interval.
  EXPECT_EQ(sim::levels::report(r).substr(0, 23), "normal wins 40 of 40 (1");
}

}  // namespace
