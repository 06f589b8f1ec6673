// Delayed and repeating calls of a behaviour's operation, keyed by the
// behaviour's object as cocos2d-x's Scheduler keys its timers by target: a
// call whose object is gone is dropped, never run.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace eng {

class Behaviour;
class Engine;

class Scheduler {
 public:
  // A due time a little past the clock still counts as due: the clock adds
  // frame steps, a delay is one sum.
  static constexpr double kEps = 1e-9;

  void add(uint64_t obj, Behaviour* b, const std::string& op, double due, double every);
  // Every call of `b` (empty `op`) or only those of `op`.
  void cancel(const Behaviour* b, const std::string& op);
  bool pending(const Behaviour* b, const std::string& op) const;

  // Runs the calls due at `now`, earliest first (then in the order they
  // were made); calls made while these run wait for a later frame.
  void run_due(Engine& e, double now);
  // Drops the calls of objects that are gone.
  void drop_dead(const Engine& e);
  void clear();

  // The earliest due time; +infinity when nothing is scheduled.
  double next_due() const;

 private:
  struct Call {
    uint64_t obj;
    Behaviour* b;
    const std::string* op;  // in names_
    double due;
    double every;
    uint64_t seq;
  };
  // Every operation name once: calls point at them, so a call copies no text.
  std::unordered_set<std::string> names_;
  struct Due {
    double due;
    uint64_t seq;
  };
  std::vector<Call> calls_;
  std::vector<Due> due_;  // scratch of run_due, kept so a frame does not allocate
  uint64_t seq_ = 0;
  mutable double next_ = std::numeric_limits<double>::infinity();
  mutable bool next_stale_ = false;
};

}  // namespace eng
