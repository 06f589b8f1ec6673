// Raw HTTP over a loopback socket, for the requests a library client would
// never send: broken framing, pipelines, trickles, floods.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace server_test {

struct WireReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has(const std::string& lower_name) const { return headers.count(lower_name) > 0; }
};

class Wire {
 public:
  // Connects to 127.0.0.1:port, from `source` (another loopback address)
  // when given.
  explicit Wire(int port, const char* source = nullptr) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // With Nagle's delay off, a small piece of a request leaves at once instead of waiting to be
    // merged with the next.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (source) {
      // The port stays zero, so the kernel picks a free one and only the source address is fixed.
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, source, &from.sin_addr);
      bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~Wire() {
    if (fd_ >= 0) close(fd_);
  }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;
  // The source gives up its descriptor, so just one of the two destructors closes it.
  Wire(Wire&& o) noexcept : fd_(o.fd_), connected_(o.connected_), pending_(std::move(o.pending_)) { o.fd_ = -1; }

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  // False once the peer is gone.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // The kernel may accept only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
      // to a closed peer into an error return; otherwise SIGPIPE would end the test process.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // One answer: status line, header, and a body of its Content-Length
  // (none for HEAD, 1xx, 204 and 304). Nullopt if it did not all arrive.
  std::optional<WireReply> read_reply(int timeout_ms = 5000, bool head = false) {
    // One deadline covers header and body together, so a peer that trickles bytes cannot stretch
    // the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(deadline)) return std::nullopt;
    }
    WireReply r;
    std::string head_text = pending_.substr(0, end);
    pending_.erase(0, end + 4);
    size_t line_end = head_text.find("\r\n");
    std::string status_line = head_text.substr(0, line_end);
    // Twelve characters is the length of "HTTP/1.1 200", so offset 9 is the first digit of the
    // code: "HTTP/1.1 404 Not Found" gives 404.
    if (status_line.rfind("HTTP/1.", 0) != 0 || status_line.size() < 12) return std::nullopt;
    r.status = std::atoi(status_line.c_str() + 9);
    // With no header lines line_end is npos, and adding 2 would wrap round to 1; starting at the
    // end skips the loop instead.
    size_t at = line_end == std::string::npos ? head_text.size() : line_end + 2;
    while (at < head_text.size()) {
      size_t e = head_text.find("\r\n", at);
      if (e == std::string::npos) e = head_text.size();
      std::string line = head_text.substr(at, e - at);
      at = e + 2;
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t v = line.find_first_not_of(' ', colon + 1);
      // A repeated name keeps its last value.
      r.headers[name] = v == std::string::npos ? "" : line.substr(v);
    }
    // Such answers may still state a Content-Length for a body that is not sent; waiting for it
    // would run into the deadline.
    bool bodiless = head || r.status < 200 || r.status == 204 || r.status == 304;
    size_t length = bodiless ? 0 : static_cast<size_t>(std::atoll(r.header("content-length").c_str()));
    while (pending_.size() < length) {
      if (!fill(deadline)) return std::nullopt;
    }
    r.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return r;
  }

  // True if the peer closes (or resets) within the time, reading and
  // dropping whatever it still sends.
  bool closed_within(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      // The time left is worked out anew each round, so a peer that keeps sending does not extend
      // it.
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return false;
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      // Zero is an orderly close and a negative result an error such as a reset; both count as
      // closed.
      if (n <= 0) return true;
    }
  }

 private:
  // Waits once and reads once, so callers loop until they have enough. Timeout, close and error
  // all give false, which read_reply turns into nullopt.
  bool fill(std::chrono::steady_clock::time_point deadline) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return false;
    char buf[16384];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string pending_;
};

// One request on a fresh connection, and its answer.
inline std::optional<WireReply> exchange(int port, const std::string& request, bool head = false) {
  Wire w(port);
  if (!w.send(request)) return std::nullopt;
  return w.read_reply(5000, head);
}

}  // namespace server_test
