// HTTP through the browser's fetch (emscripten's fetch API), for the web
// build. Same wire format as the desktop client: a POST carrying exactly the
// body and its content type. Outcomes are handed over from poll(), once a
// frame, in the order they finished.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "net/http.h"

namespace web {

class FetchHttp : public eng::HttpClient {
 public:
  // Seconds the whole request may take before it fails.
  explicit FetchHttp(double total_timeout_s);
  ~FetchHttp() override;  // transfers still out are dropped, their handlers never run
  FetchHttp(const FetchHttp&) = delete;
  FetchHttp& operator=(const FetchHttp&) = delete;

  using eng::HttpClient::post;
  uint64_t post(const std::string& url, const std::string& body, const std::string& content_type, Done done,
                double timeout_s) override;
  void cancel(uint64_t id) override;
  void poll() override;
  size_t pending() const override;

  static constexpr size_t kMaxResponseBytes = 1 << 20;

  // The browser's answer for transfer `id` (called from the fetch callbacks).
  void finished(uint64_t id, eng::HttpResponse response);

 private:
  struct Item {
    uint64_t id;
    Done done;
    eng::HttpResponse response;
  };
  unsigned long timeout_ms_;
  std::map<uint64_t, Done> running_;
  std::deque<Item> finished_;
  std::deque<Item>* handing_ = nullptr;  // those poll() is handing over right now
  uint64_t next_ = 1;
};

}  // namespace web
