// The saved match's text: what is written reads back the same, and
// anything but that exact form is refused with a reason.
#include <gtest/gtest.h>

#include <string>

#include "match/saved_match.h"
#include "rules/moves.h"

namespace {

// Builds a match that is awkward to write down: the first name holds a non-ASCII letter, a bar,
// quotes and a line break, and one random word has all 64 bits set. A local three-seat state is
// turned into a computer match, and a six is rolled so that the turn is saved with its roll
// already made.
match::SavedMatch sample() {
  match::SavedMatch m;
  m.scene = "Gameplay";
  m.level = rules::Level::Hard;
  m.state = rules::local_match(3);
  m.state.mode = rules::Mode::Computer;
  m.state.seats[1].computer = m.state.seats[2].computer = true;
  m.names = {"Zoë | \"x\"\nnew line", "Computer 1", "Computer 2"};
  m.random = {1, 0xffffffffffffffffULL, 0x0123456789abcdefULL, 0};
  m.rolls = 12;
  m.moves = 7;
  rules::Events ev;
  EXPECT_EQ(rules::roll(m.state, 6, ev), rules::Result::Ok);
  return m;
}

TEST(SavedMatch, ReadsBackWhatWasWritten) {
  const match::SavedMatch m = sample();
  match::ParsedMatch p = match::from_text(match::to_text(m));
  ASSERT_TRUE(p.match) << p.error;
  EXPECT_EQ(*p.match, m);
}

TEST(SavedMatch, RefusesAnythingElseWithAReason) {
  const std::string good = match::to_text(sample());
  // Swaps the first occurrence of a fragment. The fragment must be in the good text: otherwise
  // find gives npos and replace throws std::out_of_range.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    std::string text, why;
  };
  // Each row pairs a text with a word its error must contain. The name row replaces the hex of
  // "Computer " in the second name, which leaves zz31, and zz is not hex.
  const Case cases[] = {
      {"", "version"},
      {with("ludo-saved 1", "ludo-saved 2"), "version"},
      {with("scene=Gameplay", "scene=rules"), "scene"},
      {with("level=hard", "level=brutal"), "level"},
      {with("name=436f6d707574657220", "name=zz"), "name"},
      {with("random=0000000000000001", "random=00000000000001"), "random"},
      {with("rolls=12", "rolls=-1"), "rolls"},
      {with("moves=7", "moves=x"), "moves"},
      {with("mode=computer", "mode=dance"), "state"},
      {good + "more\n", "after"},
      {with("scene=Gameplay", "scene=computer"), "scene"},
      {good.substr(0, good.size() - 20), "state"},
  };
  for (const Case& c : cases) {
    match::ParsedMatch p = match::from_text(c.text);
    EXPECT_FALSE(p.match) << c.text;
    EXPECT_NE(p.error.find(c.why), std::string::npos) << p.error << " for\n" << c.text;
  }
  // One name a seat.
  match::SavedMatch m = sample();
  // Two names are left for three seats.
  m.names.pop_back();
  EXPECT_NE(match::from_text(match::to_text(m)).error.find("name"), std::string::npos);
  // An all-zero random state could never draw again.
  m = sample();
  m.random = {};
  EXPECT_NE(match::from_text(match::to_text(m)).error.find("random"), std::string::npos);
}

}  // namespace
