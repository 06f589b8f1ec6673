// The HTTP side: routes the configured paths to the protocol, answers POST
// only, caps the body, logs one line per request (method, path, status,
// time; never a body), and runs on a pool of worker threads.
#pragma once

#include <memory>
#include <string>

#include "config.h"
#include "protocol.h"

namespace httplib {
class Server;
}

namespace ludo_server {

namespace online {
class OnlineService;
}

class HttpService {
 public:
  // Without `online`, the online endpoints answer 503.
  HttpService(const Config& config, Storage& storage, online::OnlineService* online = nullptr);
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  // Binds to `address`; port 0 picks a free one. Returns the port, or -1.
  int bind(const std::string& address, int port);
  // Serves until stop(); returns false if it could not serve.
  bool run();
  // Safe from any thread; requests under way are finished and answered.
  void stop();

  void set_logging(bool on) { logging_ = on; }
  // Answers GET and HEAD with the files under `dir` (index.html for "/")
  // before the endpoints; false if `dir` is not a readable folder.
  bool serve_files(const std::string& dir);

 private:
  const Config& config_;
  Protocol protocol_;
  online::OnlineService* online_;
  std::unique_ptr<httplib::Server> server_;
  bool logging_ = true;
  int listen_fd_ = -1;
};

// The URL the server prints: brackets around an IPv6 address.
std::string listen_url(const std::string& address, int port);

}  // namespace ludo_server
