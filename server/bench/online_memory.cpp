// ludo-online-memory: the online service's own memory per match, without
// an HTTP layer: MATCHES four-seat quick matches in one service (in memory,
// no store), each played ACTIONS actions in, and the resident memory's
// growth divided by MATCHES.
//
//   ludo-online-memory [MATCHES] [ACTIONS]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "online/service.h"

using namespace ludo_server::online;
using nlohmann::json;

namespace {

// The kernel gives this value in kilobytes. Cutting six characters drops "VmRSS:", and stol skips
// the blanks and stops at the unit. A missing file or line gives 0.
long rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// The reply is read as soon as handle returns, so the callback must have run by then. A body that
// is not JSON comes back as a discarded value instead of an exception.
json call(OnlineService& s, OnlineEndpoint e, const std::string& player, json fields) {
  json req{{"unique", player}, {"token", "t"}};
  req.update(fields);
  ludo_server::Reply r;
  s.handle(e, req.dump(), [&](ludo_server::Reply x) { r = std::move(x); });
  return json::parse(r.body, nullptr, false);
}

}  // namespace

int main(int argc, char** argv) {
  const int matches = argc > 1 ? std::atoi(argv[1]) : 4000;
  const int actions = argc > 2 ? std::atoi(argv[2]) : 200;
  FirstUseTokens tokens;
  int64_t now = 1'700'000'000'000;
  OnlineService service(Settings{}, nullptr, tokens, [&] { return now; });
  // Taken once the service stands, so its fixed cost stays out of the growth.
  const long before = rss_kb();
  std::vector<std::string> ids;
  for (int m = 0; m < matches; ++m) {
    std::string id;
    for (int s = 0; s < 4; ++s) {
      const std::string p = "p" + std::to_string(m) + "-" + std::to_string(s);
      json a = call(service, OnlineEndpoint::quick, p, {{"seats", 4}, {"name", "Player " + p}, {"seed", "seed" + p}});
      // The four answers overwrite one another; the id from the last seat's call is the one kept.
      id = a["match"];
    }
    ids.push_back(id);
  }
  long done = 0;
  for (int m = 0; m < matches; ++m) {
    for (int i = 0; i < actions; ++i) {
      const std::string any = "p" + std::to_string(m) + "-0";
      json v = call(service, OnlineEndpoint::match, any, {{"match", ids[static_cast<size_t>(m)]}});
      // A match can stop short of ACTIONS here, which is why done is counted rather than
      // multiplied out.
      if (v["next"].is_null()) break;
      // Names carry match and seat: when seat 2 of match 7 is due, "p7-2" acts. This needs seats
      // to be numbered in the order of the quick calls.
      const std::string p = "p" + std::to_string(m) + "-" + std::to_string(v["next"]["seat"].get<int>());
      if (v["next"]["action"] == "roll")
        call(service, OnlineEndpoint::roll, p, {{"match", ids[static_cast<size_t>(m)]}, {"seq", v["last"]}, {"nonce", "n" + std::to_string(i)}});
      else
        call(service, OnlineEndpoint::move, p, {{"match", ids[static_cast<size_t>(m)]}, {"seq", v["last"]}, {"piece", v["next"]["legal"][0]}});
      ++done;
    }
  }
  const long after = rss_kb();
  std::printf("matches=%d actions=%ld rss_growth_kb=%ld per_match_kb=%.1f\n", matches, done, after - before,
              static_cast<double>(after - before) / matches);
  return 0;
}
