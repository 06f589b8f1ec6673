#include "http_service.h"

#include <httplib.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "online/service.h"

namespace ludo_server {

namespace {

constexpr const char* kJson = "application/json";

thread_local std::optional<std::chrono::steady_clock::time_point> request_start;

// The path as a log may show it: printable ASCII, cut short.
std::string loggable(const std::string& s) {
  std::string out;
  for (char c : s.substr(0, 100)) out += (c > 0x20 && c < 0x7F) ? c : '?';
  if (s.size() > 100) out += "...";
  return out;
}

}  // namespace

std::string listen_url(const std::string& address, int port) {
  bool v6 = address.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

HttpService::HttpService(const Config& config, Storage& storage, online::OnlineService* online)
    : config_(config), protocol_(config, storage), online_(online), server_(std::make_unique<httplib::Server>()) {
  if (online_)
    protocol_.set_online_list([online](const std::string& unique, size_t top) { return online->online_list(unique, top); });
  httplib::Server& s = *server_;
  size_t threads = static_cast<size_t>(config.threads);
  s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  s.set_payload_max_length(kMaxBody);
  s.set_keep_alive_max_count(1000);
  s.set_read_timeout(5, 0);
  s.set_write_timeout(5, 0);
  s.set_tcp_nodelay(true);
  // Our own socket options: no SO_REUSEPORT, so a second server cannot
  // share the port by accident; and the socket is kept to widen its backlog.
  s.set_socket_options([this](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_fd_ = sock;
  });

  const Paths& p = config_.paths;
  std::pair<const std::string*, Endpoint> routes[] = {
      {&p.ads_settings, Endpoint::ads_settings}, {&p.register_player, Endpoint::register_player},
      {&p.get_score, Endpoint::get_score},       {&p.update_score, Endpoint::update_score},
      {&p.multi_score, Endpoint::multi_score},   {&p.leaderboard, Endpoint::leaderboard},
  };
  auto endpoint_of = [routes](const std::string& path) -> std::optional<Endpoint> {
    for (auto& [route, e] : routes) {
      if (*route == path) return e;
    }
    return std::nullopt;
  };

  s.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    request_start = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.Post(".*", [this, endpoint_of](const httplib::Request& req, httplib::Response& res) {
    // Online matches: the one call another HTTP layer makes too. A held
    // wait holds this worker thread here.
    if (auto oe = online::online_endpoint(req.path)) {
      Reply r = online_ ? online_->handle_blocking(*oe, req.body)
                        : Reply{503, error_body("online matches are not served with this database")};
      res.status = r.http_status;
      res.set_content(r.body, kJson);
      return;
    }
    std::optional<Endpoint> e = endpoint_of(req.path);
    if (!e) {
      res.status = 404;
      res.set_content(error_body("no such endpoint"), kJson);
      return;
    }
    Reply r = protocol_.handle(*e, req.body);
    res.status = r.http_status;
    res.set_content(r.body, kJson);
  });
  auto not_post = [endpoint_of](const httplib::Request& req, httplib::Response& res) {
    if (endpoint_of(req.path) || online::online_endpoint(req.path)) {
      res.status = 405;
      res.set_header("Allow", "POST");
      res.set_content(error_body("only POST is answered"), kJson);
    } else {
      res.status = 404;
      res.set_content(error_body("no such endpoint"), kJson);
    }
  };
  s.Get(".*", not_post);
  s.Put(".*", not_post);
  s.Patch(".*", not_post);
  s.Delete(".*", not_post);
  s.Options(".*", not_post);
  // Whatever the library answers by itself (413, 400, ...) also gets JSON.
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const char* why = res.status == 413 ? "body too large" : res.status < 500 ? "bad request" : "server error";
    res.set_content(error_body(why), kJson);
    return httplib::Server::HandlerResponse::Handled;
  }));
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content(error_body("internal error"), kJson);
  });
  s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (!logging_) return;
    std::string ms = "-";
    if (request_start) {
      double d = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *request_start).count();
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2fms", d);
      ms = buf;
    }
    request_start.reset();
    std::string line = loggable(req.method) + " " + loggable(req.path) + " " + std::to_string(res.status) + " " + ms + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  });
}

HttpService::~HttpService() = default;

int HttpService::bind(const std::string& address, int port) {
  int bound = port == 0 ? server_->bind_to_any_port(address) : server_->bind_to_port(address, port) ? port : -1;
  // The library listens with a backlog of 5, so a burst of new connections
  // waits a second for a SYN retry; listening again widens the queue.
  if (bound > 0 && listen_fd_ >= 0) ::listen(listen_fd_, SOMAXCONN);
  return bound;
}

bool HttpService::run() { return server_->listen_after_bind(); }

bool HttpService::serve_files(const std::string& dir) { return server_->set_mount_point("/", dir); }

void HttpService::stop() { server_->stop(); }

}  // namespace ludo_server
