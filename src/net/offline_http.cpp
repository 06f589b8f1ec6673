#include <algorithm>
#include <vector>

#include "net/http.h"

namespace eng {

uint64_t OfflineHttp::post(const std::string&, const std::string&, const std::string&, Done done, double) {
  items_.push_back({next_, std::move(done)});
  return next_++;
}

void OfflineHttp::cancel(uint64_t id) {
  items_.erase(std::remove_if(items_.begin(), items_.end(), [id](const Item& i) { return i.id == id; }),
               items_.end());
}

void OfflineHttp::poll() {
  if (items_.empty()) return;  // every frame, mostly with nothing sent
  // Only what was posted before this poll fails now. Each stays listed until
  // its turn, so a handler that cancels a later one (already failed, not yet
  // handed over) keeps that one's handler from running.
  const uint64_t before = next_;
  HttpResponse r;
  r.error = "no network";
  while (!items_.empty() && items_.front().id < before) {
    Item i = std::move(items_.front());
    items_.erase(items_.begin());
    if (i.done) i.done(r);
  }
}

size_t OfflineHttp::pending() const { return items_.size(); }

}  // namespace eng
