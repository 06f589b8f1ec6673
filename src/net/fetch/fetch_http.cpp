#include "net/fetch/fetch_http.h"

#include <emscripten/fetch.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace web {

namespace {

// The browser calls back after the client that started a transfer may be
// gone; a ticket names the client only while it lives.
std::set<FetchHttp*>& live_clients() {
  static std::set<FetchHttp*> s;
  return s;
}

struct Ticket {
  FetchHttp* client;
  uint64_t id;
  std::string body;  // the request body must outlive the call
};

void hand_over(emscripten_fetch_t* f, bool transport_ok) {
  auto* t = static_cast<Ticket*>(f->userData);
  eng::HttpResponse r;
  r.status = f->status;
  // A status means a whole answer arrived, whatever its code.
  if (transport_ok || f->status > 0) {
    if (f->numBytes > FetchHttp::kMaxResponseBytes) {
      r.ok = false;
      r.error = "the answer is larger than " + std::to_string(FetchHttp::kMaxResponseBytes) + " bytes";
    } else {
      r.ok = true;
      if (f->data && f->numBytes > 0) r.body.assign(f->data, static_cast<size_t>(f->numBytes));
    }
  } else {
    r.ok = false;
    r.status = 0;
    r.error = f->statusText[0] ? std::string("no answer: ") + f->statusText : "no answer (network error or time-out)";
  }
  if (live_clients().count(t->client)) t->client->finished(t->id, std::move(r));
  delete t;
  emscripten_fetch_close(f);
}

void on_success(emscripten_fetch_t* f) { hand_over(f, true); }
void on_error(emscripten_fetch_t* f) { hand_over(f, false); }

}  // namespace

FetchHttp::FetchHttp(double total_timeout_s)
    : timeout_ms_(total_timeout_s > 0 ? static_cast<unsigned long>(total_timeout_s * 1000) : 0) {
  live_clients().insert(this);
}

FetchHttp::~FetchHttp() { live_clients().erase(this); }

uint64_t FetchHttp::post(const std::string& url, const std::string& body, const std::string& content_type,
                         Done done, double timeout_s) {
  uint64_t id = next_++;
  running_[id] = std::move(done);
  auto* t = new Ticket{this, id, body};
  emscripten_fetch_attr_t a;
  emscripten_fetch_attr_init(&a);
  std::strcpy(a.requestMethod, "POST");
  a.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  a.timeoutMSecs = timeout_s > 0 ? static_cast<unsigned long>(timeout_s * 1000) : timeout_ms_;
  a.userData = t;
  a.onsuccess = on_success;
  a.onerror = on_error;
  // Only the content type: the browser adds what it always adds, we add nothing.
  const char* headers[] = {"Content-Type", content_type.c_str(), nullptr};
  a.requestHeaders = headers;
  a.requestData = t->body.data();
  a.requestDataSize = t->body.size();
  if (!emscripten_fetch(&a, url.c_str())) {
    // Not started at all: it fails like any other request, at the next poll.
    delete t;
    eng::HttpResponse r;
    r.error = "the browser could not start the request";
    finished(id, std::move(r));
  }
  return id;
}

void FetchHttp::cancel(uint64_t id) {
  running_.erase(id);
  for (std::deque<Item>* q : {&finished_, handing_}) {
    if (!q) continue;
    for (auto it = q->begin(); it != q->end(); ++it)
      if (it->id == id) {
        q->erase(it);
        break;
      }
  }
}

void FetchHttp::finished(uint64_t id, eng::HttpResponse response) {
  auto it = running_.find(id);
  if (it == running_.end()) return;  // cancelled meanwhile
  finished_.push_back({id, std::move(it->second), std::move(response)});
  running_.erase(it);
}

void FetchHttp::poll() {
  // Handlers may post or cancel; only those finished before this poll run now.
  std::deque<Item> now;
  now.swap(finished_);
  handing_ = &now;
  while (!now.empty()) {
    Item item = std::move(now.front());
    now.pop_front();
    if (item.done) item.done(item.response);
  }
  handing_ = nullptr;
}

size_t FetchHttp::pending() const { return running_.size() + finished_.size() + (handing_ ? handing_->size() : 0); }

}  // namespace web
