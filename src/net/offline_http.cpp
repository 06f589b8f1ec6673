#include <algorithm>
#include <vector>

#include "net/http.h"

namespace eng {

uint64_t OfflineHttp::post(const std::string&, const std::string&, const std::string&, Done done) {
  items_.push_back({next_, std::move(done)});
  return next_++;
}

void OfflineHttp::cancel(uint64_t id) {
  items_.erase(std::remove_if(items_.begin(), items_.end(), [id](const Item& i) { return i.id == id; }),
               items_.end());
}

void OfflineHttp::poll() {
  if (items_.empty()) return;  // every frame, mostly with nothing sent
  std::vector<Item> now;
  now.swap(items_);
  HttpResponse r;
  r.error = "no network";
  for (Item& i : now)
    if (i.done) i.done(r);
}

size_t OfflineHttp::pending() const { return items_.size(); }

}  // namespace eng
