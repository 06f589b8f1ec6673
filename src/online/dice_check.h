// Whether an online match's dice were fair: every roll recomputed from the
// seed the service revealed at the end, the seats' seeds and the nonces, as
// the events told them.
#pragma once

#include <string>
#include <vector>

#include "online/online_events.h"

namespace online {

struct DiceCheck {
  enum class Result {
    Verified,     // every roll is the one the seeds give
    Mismatch,     // a roll, the seed or the seeds' digest differs: `why` says which
    Incomplete,   // the events from the start to the end were not all seen
    Unavailable,  // this build has no dice check
  };
  Result result = Result::Incomplete;
  int bad_roll = -1;  // the first roll that differs (its index), or -1
  std::string why;
};

// `events` from the match's first (`created`) to its `over` or `closed`.
DiceCheck check_dice(const std::vector<Event>& events);

}  // namespace online
