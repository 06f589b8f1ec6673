// The clock's queue: each match comes up once, at the earliest time asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online/deadlines.h"

using ludo_server::online::Deadlines;
using Ids = std::vector<std::string>;

TEST(OnlineDeadlines, EachMatchComesUpOnceAtTheEarliestTimeAsked) {
  Deadlines d;
  d.at("a", 100);
  d.at("b", 50);
  d.at("a", 200);  // later than held: a still comes up at 100
  d.at("c", 300);
  d.at("c", 20);   // earlier: the 300 left behind must not bring c up again
  d.at("gone", 10);
  d.forget("gone");
  EXPECT_EQ(d.take_due(19), Ids{});
  EXPECT_EQ(d.take_due(100), (Ids{"c", "b", "a"}));
  EXPECT_EQ(d.take_due(1000), Ids{});
  EXPECT_EQ(d.size(), 0u);
  // Taken matches may ask again, for any time.
  d.at("a", 150);
  EXPECT_EQ(d.take_due(150), Ids{"a"});
}

TEST(OnlineDeadlines, ClearingOutEntriesLeftBehindKeepsTheLiveOne) {
  Deadlines d;
  for (int i = 0; i < 20000; ++i) {
    d.at("m", 1'000'000 - i);  // ever earlier, far ahead
    d.take_due(0);
  }
  EXPECT_EQ(d.size(), 1u);
  EXPECT_EQ(d.take_due(1'000'000), Ids{"m"});
}
