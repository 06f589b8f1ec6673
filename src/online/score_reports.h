// What a finished match tells the web service. The scores sent are the
// player's totals, so a repeated or lost report never counts twice.
#pragma once

#include <string>

namespace eng {
class Engine;
class KeyValueStore;
}

namespace online {

// One more win in the total under `key`, stored and returned. Totals are the
// 32-bit counts the store and the web service keep: at the largest one a win
// leaves it there rather than wrapping to a negative score.
int add_win(eng::KeyValueStore& st, const std::string& key);

// After a won match against the computer has counted the win in "comp_score".
void report_computer_win(eng::Engine& e);

// After a local match ends with `first` (a seat's name) finishing first: when
// that is the player's own name, "multi_score" goes up by one and is sent.
void report_local_finish(eng::Engine& e, const std::string& first);

}  // namespace online
