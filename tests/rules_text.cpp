// The text form: every state the rules reach reads back equal, and
// anything else is refused with a reason.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rules/computer.h"
#include "rules/replay.h"
#include "rules/text.h"

namespace {

using namespace rules;

// Plays four whole matches and, before each step, writes the state, reads it back and compares.
// Real play reaches combinations of phase, die, sixes and order that a hand-written list would
// miss.
TEST(rules_text, states_of_whole_matches_read_back_equal) {
  // A fixed seed gives the same dice on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  int states = 0;
  for (MatchState s : {computer_match(), local_match(2), local_match(3), local_match(4)}) {
    Events ev;
    // The guard turns a match that never ends into a failure of the phase check below instead of a
    // hang.
    for (int guard = 0; s.phase != Phase::Over && guard < 5000; ++guard) {
      const std::string t = to_text(s);
      const FromText back = from_text(t);
      ASSERT_TRUE(back.ok) << t << ": " << back.error;
      ASSERT_EQ(back.state, s) << t;
      ++states;
      if (s.phase == Phase::AwaitingRoll) {
        // The remainder is 0 to 5, so adding 1 gives a die of 1 to 6.
        ASSERT_EQ(roll(s, static_cast<int>(rng() % 6) + 1, ev), Result::Ok);
      } else {
        // The computer's choice plays for whichever seat is to move, local matches included. It
        // gets the die kept in the state, the one the waiting move belongs to.
        ASSERT_EQ(move(s, choose(s, s.die), ev), Result::Ok);
      }
    }
    ASSERT_EQ(s.phase, Phase::Over);
    // The loop stops before the final state is read back, so it is tried here.
    ASSERT_TRUE(from_text(to_text(s)).ok) << to_text(s);
  }
  // Guards against matches that end at once and leave the comparisons above with little to
  // compare.
  EXPECT_GT(states, 1000);
}

TEST(rules_text, malformed_text_is_refused) {
  const std::string good =
      "ludo-match 1 mode=local seats=yellow,green,red turn=1 die=6 sixes=1 phase=move steps=0.0.0.0/1.57.9.0/0.0.0.0 order=-";
  // The malformed rows are mostly single edits of this text, so it must be accepted first;
  // otherwise they could be refused for an unrelated reason.
  ASSERT_TRUE(from_text(good).ok) << from_text(good).error;
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  // The last row passes a length because a string built from the pointer alone would end at the
  // zero byte, after "mode=local".
  const std::vector<std::string> bad = {
      "",
      "ludo-match",
      good.substr(0, good.size() - 1),  // cut short
      good + " ",
      good + "\n",
      with("match 1", "match 2"),             // unknown version
      with("mode=local", "mode=online"),
      with("yellow,green,red", "yellow"),     // one seat
      with("yellow,green,red", "yellow,yellow,red"),
      with("yellow,green,red", "yellow,green,red,blue,blue"),
      with("yellow,green,red", "yellow,purple,red"),
      with("turn=1", "turn=3"),
      with("turn=1", "turn=01"),              // not the one spelling
      with("turn=1", "turn=-1"),
      with("turn=1", "turn=99999999999999999999"),
      with("die=6", "die=7"),
      with("sixes=1", "sixes=3"),
      with("phase=move", "phase=jump"),
      with("phase=move", "phase=over"),       // the match has not ended
      with("die=6 sixes=1 phase=move steps=0.0.0.0/1.57.9.0", "die=2 sixes=1 phase=move steps=0.0.0.0/0.57.0.0"),  // awaiting a move nobody can make
      with("1.57.9.0", "1.58.9.0"),
      with("1.57.9.0", "1.57.9"),
      with("1.57.9.0", "1.57.9.0.0"),
      with("/0.0.0.0 order", " order"),       // a seat's pieces missing
      with("0.0.0.0/1.57", "0.0.0.0//1.57"),
      with("order=-", "order=0"),             // finished without its pieces home
      with("order=-", "order=5"),
      with("order=-", "order="),
      "ludo-match 1 mode=local seats=yellow,red turn=0 die=2 sixes=0 phase=roll steps=57.57.57.57/0.0.0.0 order=-",  // home, not finished
      "ludo-match 1 mode=local seats=yellow,red turn=0 die=2 sixes=0 phase=roll steps=57.57.57.57/0.0.0.0 order=0",  // over, not said
      "ludo-match 1 mode=local seats=yellow,green,red turn=0 die=2 sixes=0 phase=roll steps=57.57.57.57/0.0.0.0/0.0.0.0 order=0",  // a finished seat's turn
      "ludo-match 1 mode=local seats=yellow,green,red turn=1 die=2 sixes=0 phase=roll steps=57.57.57.57/0.0.0.0/0.0.0.0 order=0,0",
      "ludo-match 1 mode=local seats=yellow,red turn=0 die=0 sixes=1 phase=roll steps=0.0.0.0/0.0.0.0 order=-",
      std::string("ludo-match 1 mode=local\0 seats=yellow,red", 40),
  };
  for (const std::string& t : bad) {
    const FromText f = from_text(t);
    EXPECT_FALSE(f.ok) << "taken: " << t;
    EXPECT_NE(f.error, nullptr) << t;
    // An offset equal to the size is allowed: text that is cut short goes wrong at its very end,
    // and for an empty text 0 is the one valid value.
    EXPECT_LE(f.offset, t.size()) << t;
  }
}

}  // namespace
