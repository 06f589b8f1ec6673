// The HTTP client the game reaches the web service through. A post returns
// at once; its outcome is handed to `done` later, on the main thread, from
// `poll()`, which the engine runs once a frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace eng {

struct HttpResponse {
  bool ok = false;   // a whole answer arrived (any HTTP status)
  long status = 0;   // HTTP status code, 0 when nothing arrived
  std::string body;
  std::string error;  // why it failed, when !ok
};

class HttpClient {
 public:
  using Done = std::function<void(const HttpResponse&)>;
  virtual ~HttpClient() = default;
  // Starts a POST of `body` with the given content type and no other header.
  // Returns an id for `cancel`; `done` runs once, from a later poll().
  // `timeout_s` > 0 replaces the client's total time-out for this request
  // alone (a held long poll outlasts the default).
  virtual uint64_t post(const std::string& url, const std::string& body, const std::string& content_type,
                        Done done, double timeout_s) = 0;
  uint64_t post(const std::string& url, const std::string& body, const std::string& content_type, Done done) {
    return post(url, body, content_type, std::move(done), 0);
  }
  // Drops a pending request: its `done` never runs.
  virtual void cancel(uint64_t id) = 0;
  // Moves transfers on and runs the handlers of those that finished, in the
  // order they finished.
  virtual void poll() = 0;
  virtual size_t pending() const = 0;
};

// No network at all: every post fails at the next poll. The engine's
// default, so tests and headless runs never reach out by accident.
class OfflineHttp : public HttpClient {
 public:
  using HttpClient::post;
  uint64_t post(const std::string& url, const std::string& body, const std::string& content_type, Done done,
                double timeout_s) override;
  void cancel(uint64_t id) override;
  void poll() override;
  size_t pending() const override;

 private:
  struct Item {
    uint64_t id;
    Done done;
  };
  std::vector<Item> items_;
  uint64_t next_ = 1;
};

}  // namespace eng
