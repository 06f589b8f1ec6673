// The HTTP/1.1 layer: a few network threads (Boost.Beast over Asio) serve
// every connection; each connection reads one request at a time, so
// pipelined requests are answered in order. Every request is bounded (header
// bytes and fields, body, time to arrive), so are idle keep-alive waits and
// the connections of one address. Framing that could be read two ways
// (several Content-Length fields, Content-Length with chunked) is refused.
//
// A handler gets the whole request and a Responder. It may answer at once,
// or keep the Responder and answer later from any thread (a held wait, work
// done on a worker pool); until then the connection costs its socket, a
// timer and the request. Knows nothing of the game.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ludo_server {

struct HttpLimits {
  size_t max_header_bytes = 8192;
  size_t max_header_count = 64;
  size_t max_body_bytes = 4096;
  std::chrono::milliseconds request_timeout{10000};
  std::chrono::milliseconds idle_timeout{30000};
  size_t max_connections_per_address = 256;
  std::chrono::milliseconds shutdown_grace{3000};
};

struct HttpRequest {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // as sent, query included
  std::string path;    // the target without its query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string remote;  // the peer's address, e.g. "127.0.0.1" or "::1"
  // The first value of a header (names compare without case); empty if absent.
  std::string_view header(std::string_view name) const;
};

// An open file, shared by the answers that send it.
struct OpenFile {
  explicit OpenFile(int f) : fd(f) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd = -1;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  // The body: these bytes, or `length` bytes of `file` from `offset`.
  std::shared_ptr<const std::string> body;
  std::shared_ptr<OpenFile> file;
  uint64_t offset = 0, length = 0;
  bool head = false;  // headers only, Content-Length of the body as given

  void set_body(std::string b) { body = std::make_shared<const std::string>(std::move(b)); }
  void add(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
};

class Connection;

// Answers one request, once, from any thread. Dropping every copy without
// answering answers 500, so a lost request never hangs its connection.
class Responder {
 public:
  Responder() = default;
  void operator()(HttpResponse response) const;
  // True once the server is stopping: a held wait should answer now.
  bool stopping() const;

 private:
  friend class Connection;
  struct State;
  explicit Responder(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

using HttpHandler = std::function<void(HttpRequest&&, Responder)>;

// One line per request: method, path, status, milliseconds from the request
// having arrived to its answer being handed over ("-" and a negative time for
// a request refused before its header was read).
using AccessLog = std::function<void(const std::string& method, const std::string& path, int status, double ms)>;
// The body of an answer the layer gives by itself (400, 408, 413, 431, 500,
// 503), and its Content-Type.
using ErrorBody = std::function<std::string(int status, const std::string& why)>;

class HttpServer {
 public:
  HttpServer(HttpLimits limits, size_t io_threads, HttpHandler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens; port 0 picks a free one. Returns the port, or -1.
  int bind(const std::string& address, int port);
  // Serves on the network threads (this one among them) until stop() and
  // the answers under way are done or the grace time ran out.
  bool run();
  // Safe from any thread: stops accepting, closes idle connections, lets
  // answers under way finish within the grace time.
  void stop();
  // Called on a network thread when stop() begins, e.g. to answer held waits.
  void on_stop(std::function<void()> f);
  // Both set before run().
  void set_access_log(AccessLog log);
  void set_error_body(ErrorBody body, std::string content_type);

  size_t open_connections() const;

 private:
  friend class Connection;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The first request in `bytes` as a connection reads it, without a socket
// (for the fuzz target): refused with `status` (400, 413, 431), complete
// after `consumed` bytes, or neither (more bytes needed, or the peer's
// bytes end with no request: status 0, not complete).
struct ParsedRequest {
  int status = 0;
  std::string why;
  bool complete = false;
  size_t consumed = 0;
  HttpRequest request;
};
ParsedRequest parse_request(std::string_view bytes, const HttpLimits& limits);

}  // namespace ludo_server
