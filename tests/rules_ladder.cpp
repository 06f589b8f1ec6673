// The computer's ladder, choice for choice, as it was before it was worked
// out for all pieces at once: every seat and colour of every mode, where the
// golden traces only show the computer's own seat.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "rules/computer.h"
#include "rules/text.h"

TEST(rules_ladder, every_choice_as_recorded) {
  std::ifstream in(std::string(LUDO_LADDER_FILE));
  ASSERT_TRUE(in) << LUDO_LADDER_FILE;
  std::string line;
  int states = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t cut = line.rfind(' ');
    ASSERT_NE(cut, std::string::npos) << line;
    const std::string want = line.substr(cut + 1);
    ASSERT_EQ(want.size(), 6u) << line;
    const rules::FromText read = rules::from_text(line.substr(0, cut));
    ASSERT_TRUE(read.ok) << line << ": " << read.error;
    for (int die = 1; die <= 6; ++die) {
      const int piece = rules::choose(read.state, die);
      const char got = piece < 0 ? '-' : static_cast<char>('0' + piece);
      EXPECT_EQ(got, want[static_cast<size_t>(die - 1)]) << line << " die " << die;
    }
    ++states;
  }
  EXPECT_GT(states, 500);
}
