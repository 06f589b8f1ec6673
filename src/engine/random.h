// The engine's one seeded random source.
#pragma once

#include <cstddef>
#include <array>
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
  // The generator's whole state, so a saved match plays on with the very
  // values an uninterrupted one would draw (queued values are not part of it).
  using State = std::array<uint64_t, 4>;
  State state() const { return {s_[0], s_[1], s_[2], s_[3]}; }
  // An all-zero state would draw zeros for ever: refused (false).
  bool set_state(const State& st);

 private:
  uint64_t s_[4]{};
  uint64_t next();
  std::deque<int> queued_;
};

}  // namespace eng
