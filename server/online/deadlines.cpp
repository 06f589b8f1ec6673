/*
 * The map holds the deadline in force for each id, and a heap entry counts only while its time
 * equals the map's. Moving a deadline earlier or forgetting an id therefore leaves its old heap
 * entry in place.
 */
#include "online/deadlines.h"

namespace ludo_server::online {

void Deadlines::at(const std::string& id, int64_t at) {
  auto [it, fresh] = next_.try_emplace(id, at);
  if (!fresh) {
    if (it->second <= at) return;
    it->second = at;
  }
  heap_.emplace(at, id);
}

std::vector<std::string> Deadlines::take_due(int64_t now) {
  std::vector<std::string> due;
  while (!heap_.empty() && heap_.top().first <= now) {
    Entry e = heap_.top();
    heap_.pop();
    auto it = next_.find(e.second);
    if (it == next_.end() || it->second != e.first) continue;  // forgotten, or asked earlier since
    // Erased at once, so an equal entry left by a forget and a new ask does not return the id
    // twice.
    next_.erase(it);
    due.push_back(std::move(e.second));
  }
  // Entries of forgotten matches would otherwise pile up behind far deadlines.
  if (heap_.size() > 4 * next_.size() + 1024) {
    std::vector<Entry> live;
    while (!heap_.empty()) {
      Entry e = heap_.top();
      heap_.pop();
      auto it = next_.find(e.second);
      if (it != next_.end() && it->second == e.first) live.push_back(std::move(e));
    }
    heap_ = decltype(heap_)(std::greater<>(), std::move(live));
  }
  return due;
}

void Deadlines::forget(const std::string& id) { next_.erase(id); }

}  // namespace ludo_server::online
