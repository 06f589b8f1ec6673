// The engine's one seeded random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace eng {


// One seeded source. Tests can queue the next values of `range`.
class Random {
 public:
  explicit Random(uint64_t seed = 1) { reseed(seed); }
  void reseed(uint64_t seed);
  int range(int lo, int hi);  // uniform, both ends included
  void queue(std::vector<int> values) { for (int v : values) queued_.push_back(v); }
  size_t queued() const { return queued_.size(); }

 private:
  uint64_t s_[4]{};
  uint64_t next();
  std::deque<int> queued_;
};

}  // namespace eng
