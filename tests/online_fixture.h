// A web service on loopback that answers chosen bodies and records what it
// was sent, and an engine whose HTTP goes through curl to it.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "net/curl/curl_http.h"

struct Recorded {
  std::string method, path, body, content_type;
  std::vector<std::string> header_names;  // as sent, lower case
};

class TestServer {
 public:
  TestServer() {
    srv_.Post(R"(/.*)", [this](const httplib::Request& q, httplib::Response& r) { handle(q, r); });
    srv_.Get(R"(/.*)", [this](const httplib::Request& q, httplib::Response& r) { handle(q, r); });
    port_ = srv_.bind_to_any_port("127.0.0.1");
    th_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestServer() {
    srv_.stop();
    th_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The body answered at `path` (default "{}"), its status, and a delay.
  void answer(const std::string& path, const std::string& body, int status = 200, int delay_ms = 0) {
    std::lock_guard<std::mutex> l(m_);
    answers_[path] = {body, status, delay_ms};
  }
  std::vector<Recorded> requests() {
    std::lock_guard<std::mutex> l(m_);
    return reqs_;
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const Recorded& r : requests()) out.push_back(r.path);
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> l(m_);
    reqs_.clear();
  }

 private:
  struct Answer {
    std::string body = "{}";
    int status = 200;
    int delay_ms = 0;
  };
  void handle(const httplib::Request& q, httplib::Response& r) {
    Answer a;
    {
      std::lock_guard<std::mutex> l(m_);
      Recorded rec{q.method, q.path, q.body, q.get_header_value("Content-Type"), {}};
      for (const auto& [k, v] : q.headers) {
        std::string n;
        for (char c : k) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // cpp-httplib files the peer's addresses among the headers.
        if (n != "remote_addr" && n != "remote_port" && n != "local_addr" && n != "local_port")
          rec.header_names.push_back(n);
      }
      reqs_.push_back(rec);
      auto it = answers_.find(q.path);
      if (it != answers_.end()) a = it->second;
    }
    if (a.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(a.delay_ms));
    r.status = a.status;
    r.set_content(a.body, "application/json");
  }

  httplib::Server srv_;
  std::thread th_;
  int port_ = 0;
  std::mutex m_;
  std::map<std::string, Answer> answers_;
  std::vector<Recorded> reqs_;
};

// A port that takes connections and never answers (the kernel completes the
// handshake from the backlog), and a port with nobody on it.
class SilentPort {
 public:
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~SilentPort() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Frames run until `done` holds or the wall-clock limit passes; the network
// runs in real time, the game's clock in fixed steps.
template <class F>
bool pump_until(eng::Engine& e, F done, double limit_s = 5) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    e.step(1.0 / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline void use_curl(eng::Engine& e, double connect_s = 2, double total_s = 4) {
  e.set_http(std::make_unique<eng::CurlHttp>(connect_s, total_s));
}

// Points every endpoint of the engine's settings at `base`.
inline void point_settings_at(eng::Engine& e, const std::string& base) {
  eng::Settings& s = e.settings();
  s.ads_settings_url = base + "/ads_settings";
  s.register_url = base + "/register";
  s.get_score_url = base + "/get_score";
  s.update_score_url = base + "/update_score";
  s.multi_score_url = base + "/multi_score";
  s.leaderboard_url = base + "/leaderboard";
  s.online_url = base + "/online";
}
