// The leaderboard's answer, written straight rather than built as a JSON
// tree: the same bytes as the protocol's JSON writer gives, at a fraction of
// the cost. The top rows, the same for every player until a score changes,
// are written once for as long as they stay the same.
#pragma once

#include <string>

#include "storage.h"

namespace ludo_server {

// {"status":1,"msg":{"allvscomputer":[...],"myrankvscomputer":[...],
// "allvsmulti":[...],"myrankvsmulti":[...]}}. Throws as the JSON writer does
// on a name that is not valid UTF-8.
std::string leaderboard_body(const Leaderboard& lb);

}  // namespace ludo_server
