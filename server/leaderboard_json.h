// The leaderboard's answer, written straight rather than built as a JSON
// tree: the same bytes as the protocol's JSON writer gives, at a fraction of
// the cost. The top rows, the same for every player until a score changes,
// are written once for as long as they stay the same.
#pragma once

#include <string>
#include <string_view>

#include "storage.h"

namespace ludo_server {

// {"status":1,"msg":{"allvscomputer":[...],"myrankvscomputer":[...],
// "allvsmulti":[...],"myrankvsmulti":[...]}}, with `more` (further fields of
// "msg", each after a comma) before the end. Throws as the JSON writer does
// on a name that is not valid UTF-8.
std::string leaderboard_body(const Leaderboard& lb, std::string_view more = {});

}  // namespace ludo_server
