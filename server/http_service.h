// The service on the HTTP layer: routes the configured paths to the
// protocol, answers POST only there, serves the page's files on GET and HEAD
// when given a folder, and logs one line per request (method, path, status,
// time; never a body). Storage calls and file reads run on a worker pool;
// the network threads only parse, route, answer what needs no storage (the
// settings, the leaderboard from its model) and write.
#pragma once

#include <memory>
#include <string>

#include "config.h"
#include "http_server.h"
#include "leaderboard_cache.h"
#include "protocol.h"
#include "request_log.h"
#include "static_files.h"
#include "worker_pool.h"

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

  HttpServer& http() { return server_; }
  WorkerPool& workers() { return workers_; }

 private:
  void handle(HttpRequest&& req, Responder respond);
  HttpResponse not_post(const HttpRequest& req) const;

  const Config& config_;
  LeaderboardCache cache_;
  Protocol protocol_;
  StaticFiles files_;
  online::OnlineService* online_;
  bool logging_ = true;
  RequestLog log_;
  HttpServer server_;
  WorkerPool workers_;  // after server_: joined before the server goes
};

// The URL the server prints: brackets around an IPv6 address.
std::string listen_url(const std::string& address, int port);

// The limits of the configuration, as the HTTP layer takes them.
HttpLimits http_limits(const Config& config);

}  // namespace ludo_server
