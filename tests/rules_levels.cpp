// The computer's levels: every level names a legal piece in any reachable
// position, Normal is the ladder whatever random value comes with it, Easy
// takes a capture in sight now and then (not always, not by chance alone),
// and Hard runs from a chaser and takes the hit that saves the match.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <set>

#include "rules/computer.h"
#include "rules/moves.h"

namespace {

using rules::Level;
using rules::MatchState;

uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

constexpr Level kLevels[] = {Level::Easy, Level::Normal, Level::Hard};

// Plays matches with pieces moved at random and calls `at(state, die)` with
// every position after a roll, whether or not it leaves a choice.
template <class F>
void reachable(int seats, rules::Mode mode, int matches, uint64_t seed, F&& at) {
  uint64_t x = seed;
  for (int m = 0; m < matches; ++m) {
    MatchState s = seats == 2 && mode == rules::Mode::Computer ? rules::computer_match() : rules::local_match(seats);
    s.mode = mode;
    rules::Events ev;
    for (int rolls = 0; rolls < 5000 && s.phase != rules::Phase::Over; ++rolls) {
      const int die = 1 + static_cast<int>(splitmix(x) % 6);
      at(static_cast<const MatchState&>(s), die);  // before the roll: the die passed on its own
      ev.clear();
      ASSERT_EQ(rules::roll(s, die, ev), rules::Result::Ok);
      if (s.phase != rules::Phase::AwaitingMove) continue;
      at(static_cast<const MatchState&>(s), static_cast<int>(s.die));
      const uint8_t legal = rules::legal_moves(s);
      int k = static_cast<int>(splitmix(x) % static_cast<uint64_t>(std::popcount(legal))), piece = 0;
      while (!(legal >> piece & 1u) || k-- > 0) ++piece;
      ev.clear();
      ASSERT_EQ(rules::move(s, piece, ev), rules::Result::Ok);
    }
  }
}

TEST(Levels, EveryChoiceIsLegalInReachablePositions) {
  struct Case {
    int seats;
    rules::Mode mode;
  };
  const Case cases[] = {{2, rules::Mode::Computer}, {2, rules::Mode::Local}, {3, rules::Mode::Local},
                        {4, rules::Mode::Local}, {4, rules::Mode::Computer}};
  uint64_t r = 99;
  for (const Case& c : cases) {
    long choices = 0;
    reachable(c.seats, c.mode, 8, 1000 + static_cast<uint64_t>(c.seats), [&](const MatchState& s, int die) {
      const uint8_t legal = rules::legal_moves(s, s.turn, die);
      for (Level level : kLevels) {
        const MatchState before = s;
        const int p = rules::choose(s, die, level, splitmix(r));
        ASSERT_EQ(s, before) << "choosing changed the state";
        if (legal == 0) {
          ASSERT_EQ(p, -1) << rules::level_name(level) << " moved with nothing to move";
        } else {
          ASSERT_TRUE(p >= 0 && p < rules::kPieces && (legal >> p & 1u))
              << rules::level_name(level) << " chose piece " << p << " of mask " << int(legal) << " for die " << die
              << " with " << c.seats << " seats";
          ++choices;
        }
      }
    });
    EXPECT_GT(choices, 1000) << c.seats << " seats: too few positions to say much";
  }
}

TEST(Levels, NormalIsTheLadderAndOnlyEasyReadsTheRandomValue) {
  reachable(4, rules::Mode::Local, 3, 7, [&](const MatchState& s, int die) {
    if (std::popcount(rules::legal_moves(s, s.turn, die)) < 2) return;
    for (uint64_t r : {1ull, 0xDEADBEEFull, ~0ull}) {
      ASSERT_EQ(rules::choose(s, die, Level::Normal, r), rules::choose(s, die));
      ASSERT_EQ(rules::choose(s, die, Level::Easy, r), rules::choose(s, die, Level::Easy, r));
    }
    ASSERT_EQ(rules::choose(s, die, Level::Hard, ~0ull), rules::choose(s, die, Level::Hard, 0));
  });
}

// Yellow (seat 0) to move a 3; its piece on 20 can hit red's lone piece on
// loop square 23, and its lead piece (step 40) is another.
MatchState capture_in_sight() {
  MatchState s = rules::computer_match();
  s.steps[0] = {10, 20, 30, 40};
  s.steps[1] = {49, 0, 0, 0};  // red's step 49 is loop square 23, not a safe one
  s.die = 3;
  s.phase = rules::Phase::AwaitingMove;
  return s;
}

TEST(Levels, EasyTakesACaptureInSightNowAndThen) {
  const MatchState s = capture_in_sight();
  ASSERT_EQ(rules::loop_square(rules::Colour::Red, 49), 23);
  ASSERT_EQ(rules::choose(s, 3), 1) << "the ladder always takes it";
  constexpr int kTries = 4000;
  int captures = 0;
  std::set<int> chosen;
  for (uint64_t r = 0; r < kTries; ++r) {
    const int p = rules::choose(s, 3, Level::Easy, r);
    chosen.insert(p);
    captures += p == 1;
  }
  // A mover at random would take it a quarter of the time.
  EXPECT_GT(captures, kTries * 45 / 100);
  EXPECT_LT(captures, kTries * 75 / 100);
  EXPECT_GE(chosen.size(), 3u) << "a beginner's other moves vary";
}

TEST(Levels, HardRunsFromAChaserAndHitsTheLeader) {
  struct Case {
    const char* what;
    std::array<uint8_t, 4> yellow, red;
    int die, want;
  };
  const Case cases[] = {
      // Red's piece on loop square 17 (red step 43) is 3 behind yellow's on
      // 20: a 2 takes that one to the safe square 22 rather than race the other.
      {"the escape from a chaser", {5, 20, 0, 0}, {43, 0, 0, 0}, 2, 1},
      // Red's three are home and its last is 7 from the finish, on loop
      // square 24 (red step 50): the 6 that hits it beats any race.
      {"the hit that saves the match", {18, 30, 57, 57}, {57, 57, 57, 50}, 6, 0},
  };
  for (const Case& c : cases) {
    MatchState s = rules::computer_match();
    s.steps[0] = c.yellow;
    s.steps[1] = c.red;
    s.die = static_cast<uint8_t>(c.die);
    s.phase = rules::Phase::AwaitingMove;
    EXPECT_EQ(rules::choose(s, c.die, Level::Hard), c.want) << c.what;
  }
}

TEST(Levels, NamesReadBack) {
  for (Level level : kLevels) EXPECT_EQ(rules::parse_level(rules::level_name(level)), level);
  for (const char* bad : {"", "Hard", "random", "medium", "hard "}) EXPECT_FALSE(rules::parse_level(bad)) << bad;
}

}  // namespace
