// `ludo-server admin ...`: the operator's commands on the players of either
// backend (the same --database as the server's): a paged list, a new name,
// a score back to 0, a player removed (which also frees its id, and its
// token, for the device's next registration).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace ludo_server {

// `args` are the words after "admin". Returns the exit code: 0 done, 1 an
// unknown player or a database that cannot answer, 2 a bad command line.
int run_admin(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
std::string admin_usage();

}  // namespace ludo_server
