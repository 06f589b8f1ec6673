// When each match next needs the clock, so a tick visits only the matches
// due rather than every one: a heap of (time, match) with one live entry a
// match, the earliest asked for. Asking for a later time than the one held
// changes nothing (the match is visited early, finds nothing due and asks
// again); entries left behind by an earlier ask are skipped when they come up.
#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ludo_server::online {

class Deadlines {
 public:
  // `id` is due at `at`, or at the earlier time already held for it.
  void at(const std::string& id, int64_t at);
  // Every match due at `now`, each once, the earliest first; they are no
  // longer held.
  std::vector<std::string> take_due(int64_t now);
  void forget(const std::string& id);
  size_t size() const { return next_.size(); }

 private:
  using Entry = std::pair<int64_t, std::string>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap_;
  std::unordered_map<std::string, int64_t> next_;
};

}  // namespace ludo_server::online
