// Ranks without scanning players: a Fenwick tree of player counts over the
// score range, stored as rows (node, count) in the database. "How many
// players score more than S" is the sum of at most 31 rows, whatever the
// number of players or the spread of their scores; a score change adds to at
// most 31 rows each for the old and the new score, and the nodes both share
// cancel out.
//
// Scores are stored reversed (position 2^31 - score), so the count above a
// score is a prefix sum.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace ludo_server::rank_tree {

constexpr int64_t kMaxScore = 2147483647;  // scores are 1..kMaxScore in a table
constexpr int64_t kSize = int64_t{1} << 31;
constexpr size_t kMaxNodes = 31;

inline int64_t position(int64_t score) { return kSize - score; }

// The nodes whose counts add up to the number of players scoring above `score`.
inline std::vector<int64_t> above(int64_t score) {
  std::vector<int64_t> nodes;
  for (int64_t i = position(score) - 1; i > 0; i -= i & -i) nodes.push_back(i);
  return nodes;
}

inline void add(std::map<int64_t, int64_t>& deltas, int64_t score, int64_t d) {
  for (int64_t i = position(score); i < kSize; i += i & -i) deltas[i] += d;
}

// Count changes, in ascending node order (one lock order for every writer),
// for a player moving from `from` to `to`; 0 means "not in the table".
inline std::vector<std::pair<int64_t, int64_t>> move(int64_t from, int64_t to) {
  std::map<int64_t, int64_t> deltas;
  if (from > 0) add(deltas, from, -1);
  if (to > 0) add(deltas, to, +1);
  std::vector<std::pair<int64_t, int64_t>> out;
  for (auto [node, d] : deltas) {
    if (d != 0) out.emplace_back(node, d);
  }
  return out;
}

}  // namespace ludo_server::rank_tree
