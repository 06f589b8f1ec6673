/*
 * Turns each HTTP request into an answer of the game service. handle() chooses by method and path:
 * files for GET and HEAD, the online service or the protocol for POST, an error for the rest. Work
 * that may touch storage or disk is posted to workers_ with a copy of the Responder, and the job
 * answers through it later. The constructor ties the parts together with callbacks, and run() ends
 * them in order: network, workers, log.
 */
#include "http_service.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "online/service.h"

namespace ludo_server {

namespace {

constexpr const char* kJson = "application/json";

// The path as a log may show it: printable ASCII, cut short.
std::string loggable(const std::string& s) {
  // A space is replaced too, so a path stays one field of the log line: "/a b" becomes "/a?b". A
  // path of 150 characters gives its first 100 and three dots.
  std::string out;
  for (char c : s.substr(0, 100)) out += (c > 0x20 && c < 0x7F) ? c : '?';
  if (s.size() > 100) out += "...";
  return out;
}

HttpResponse json_answer(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.add("Content-Type", kJson);
  r.set_body(std::move(body));
  return r;
}

HttpResponse answer(Reply r) {
  HttpResponse a = json_answer(r.http_status, std::move(r.body));
  if (r.retry_after > 0) a.add("Retry-After", std::to_string(r.retry_after));
  return a;
}

// The match is exact, case and trailing slash included. If two endpoints were configured with one
// path, the earlier row would win. The table points at the strings in `p` instead of copying them.
std::optional<Endpoint> endpoint_of(const Paths& p, const std::string& path) {
  std::pair<const std::string*, Endpoint> routes[] = {
      {&p.ads_settings, Endpoint::ads_settings}, {&p.register_player, Endpoint::register_player},
      {&p.get_score, Endpoint::get_score},       {&p.update_score, Endpoint::update_score},
      {&p.multi_score, Endpoint::multi_score},   {&p.leaderboard, Endpoint::leaderboard},
  };
  for (auto& [route, e] : routes) {
    if (*route == path) return e;
  }
  return std::nullopt;
}

}  // namespace

std::string listen_url(const std::string& address, int port) {
  bool v6 = address.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// The counts must not be negative, as the cast to size_t would make a huge limit of them.
HttpLimits http_limits(const Config& c) {
  HttpLimits l;
  l.max_header_bytes = static_cast<size_t>(c.max_header_bytes);
  l.max_header_count = static_cast<size_t>(c.max_header_count);
  l.max_body_bytes = static_cast<size_t>(c.max_body_bytes);
  l.request_timeout = std::chrono::milliseconds(c.request_timeout_ms);
  l.idle_timeout = std::chrono::milliseconds(c.idle_timeout_ms);
  l.max_connections_per_address = static_cast<size_t>(c.max_connections_per_address);
  l.shutdown_grace = std::chrono::milliseconds(c.shutdown_grace_ms);
  return l;
}

// `config` is kept by reference and the callbacks hold the bare `online` pointer, so both must
// outlive the service. The handler uses workers_, which is built after server_; requests are
// served from run() on, when both exist.
HttpService::HttpService(const Config& config, Storage& storage, online::OnlineService* online)
    : config_(config),
      cache_(storage, std::chrono::milliseconds(config.leaderboard_cache_ms)),
      protocol_(config, cache_),
      online_(online),
      server_(http_limits(config), static_cast<size_t>(config.io_threads),
              [this](HttpRequest&& req, Responder respond) { handle(std::move(req), std::move(respond)); }),
      workers_(static_cast<size_t>(config.threads)) {
  if (online_) {
    // A stop answers the held waits, so no connection outlives the grace time.
    server_.on_stop([online] { online->release_waits(); });
  }
  if (online_) {
    protocol_.set_online_list([online](const std::string& unique, size_t top) { return online->online_list(unique, top); });
    protocol_.set_on_token_issued([online](const std::string& unique) { online->token_issued(unique); });
  }
  server_.set_error_body([](int, const std::string& why) { return error_body(why); }, kJson);
  server_.set_access_log([this](const std::string& method, const std::string& path, int status, double ms) {
    if (!logging_) return;
    char t[32] = "-";
    if (ms >= 0) std::snprintf(t, sizeof t, "%.2fms", ms);
    log_.add(loggable(method) + " " + loggable(path) + " " + std::to_string(status) + " " + t + "\n");
  });
}

HttpService::~HttpService() = default;

// Online paths count as known, and so get 405, even when no online service was given.
HttpResponse HttpService::not_post(const HttpRequest& req) const {
  HttpResponse r;
  if (endpoint_of(config_.paths, req.path) || online::online_endpoint(req.path)) {
    r = json_answer(405, error_body("only POST is answered"));
    r.add("Allow", "POST");
  } else {
    r = json_answer(404, error_body("no such endpoint"));
  }
  r.head = req.method == "HEAD";
  return r;
}

void HttpService::handle(HttpRequest&& req, Responder respond) {
  // Files come before the 405 and 404: where serve() returns nothing, the job falls back to
  // not_post(). Without an open folder, that answer is given at once on the network thread.
  if ((req.method == "GET" || req.method == "HEAD") && files_.is_open()) {
    workers_.post([this, req = std::move(req), respond]() {
      std::optional<HttpResponse> r = files_.serve(req);
      respond(r ? std::move(*r) : not_post(req));
    });
    return;
  }
  if (req.method != "POST") return respond(not_post(req));
  // Asked before the configured paths, so an online path wins over an equal configured one.
  if (auto oe = online::online_endpoint(req.path)) {
    if (!online_) return respond(json_answer(503, error_body("online matches are not served with this database")));
    // On a worker, as the service may read its store; it answers through
    // the callback, at once or once the action is durable or the wait has
    // something to return. A held wait keeps only its Responder.
    workers_.post([this, oe = *oe, body = std::move(req.body), peer = std::move(req.remote), respond]() {
      online_->handle(oe, body, peer, [respond](Reply r) { respond(answer(std::move(r))); });
    });
    return;
  }
  std::optional<Endpoint> e = endpoint_of(config_.paths, req.path);
  if (!e) return respond(json_answer(404, error_body("no such endpoint")));
  // The app settings touch no storage, and the leaderboard none while its
  // model is current: answered on the network thread.
  if (*e == Endpoint::ads_settings || (*e == Endpoint::leaderboard && cache_.answers_now()))
    return respond(answer(protocol_.handle(*e, req.body, req.remote)));
  workers_.post([this, e = *e, body = std::move(req.body), peer = std::move(req.remote), respond]() {
    respond(answer(protocol_.handle(e, body, peer)));
  });
}

int HttpService::bind(const std::string& address, int port) { return server_.bind(address, port); }

bool HttpService::run() {
  bool ok = server_.run();
  // Whatever the workers still hold is finished before the storage goes.
  workers_.stop();
  // Flushed last, so that lines added while the workers finish are written too.
  log_.flush();
  return ok;
}

bool HttpService::serve_files(const std::string& dir) { return files_.open(dir); }

void HttpService::stop() { server_.stop(); }

}  // namespace ludo_server
