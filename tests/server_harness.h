// Helpers of the server tests: temp folders, a server in this process on a
// free port, and the real program as a child process.
#pragma once

#include <httplib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "config.h"
#include "http_service.h"
#include "storage.h"

namespace server_test {

namespace fs = std::filesystem;
using nlohmann::json;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "ludo-server-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

struct Answer {
  int http = 0;  // 0: no answer arrived
  json body;
  int status() const { return body.is_object() && body.contains("status") ? body["status"].get<int>() : -1; }
};

// Posts `body` as it is.
inline Answer post_raw(httplib::Client& c, const std::string& path, const std::string& body,
                       std::string* retry_after = nullptr) {
  auto r = c.Post(path, body, "application/x-www-form-urlencoded");
  Answer a;
  if (!r) return a;
  a.http = r->status;
  a.body = json::parse(r->body, nullptr, false);
  if (retry_after) *retry_after = r->get_header_value("Retry-After");
  return a;
}

// The tokens registrations answered, by device id: what the game keeps.
class Tokens {
 public:
  static Tokens& held() {
    static Tokens t;
    return t;
  }
  std::string get(const std::string& unique) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = tokens_.find(unique);
    return it == tokens_.end() ? std::string() : it->second;
  }
  void set(const std::string& unique, const std::string& token) {
    std::lock_guard<std::mutex> lock(mu_);
    tokens_[unique] = token;
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::string> tokens_;
};

// Posts as the game does: a score or name change of a device that
// registered carries its token (unless the body has one), and a token
// answered is kept.
inline Answer post(httplib::Client& c, const std::string& path, const std::string& body) {
  json req = json::parse(body, nullptr, false);
  std::string sent = body;
  std::string unique;
  if (req.is_object() && req.contains("unique")) {
    const json& u = req["unique"];
    unique = u.is_string() ? u.get<std::string>() : u.is_number_integer() ? u.dump() : std::string();
    std::string token = unique.empty() ? std::string() : Tokens::held().get(unique);
    // Put in as text, so the rest of the body (its padding) stays as sent.
    size_t open = body.find('{');
    bool change = req.contains("score") || req.contains("name");
    if (change && !token.empty() && !req.contains("token") && open != std::string::npos)
      sent = body.substr(0, open + 1) + "\"token\":" + json(token).dump() + "," + body.substr(open + 1);
  }
  Answer a = post_raw(c, path, sent);
  if (!unique.empty() && a.body.is_object() && a.body.contains("token") && a.body["token"].is_string())
    Tokens::held().set(unique, a.body["token"].get<std::string>());
  return a;
}

// Limits that the tests' pace would hit, off: only the tests of the limits
// keep them.
inline ludo_server::Config without_limits(ludo_server::Config c) {
  c.rate_per_address = c.rate_per_device = c.score_rise_per_minute = 0;
  return c;
}
constexpr const char* kNoLimitsConfig = "rate_per_address = 0\nrate_per_device = 0\nscore_rise_per_minute = 0\n";

// A server on a free loopback port, over storage the caller opened.
class LiveServer {
 public:
  explicit LiveServer(std::unique_ptr<ludo_server::Storage> storage, ludo_server::Config config = {},
                      bool keep_limits = false)
      : config_(keep_limits ? std::move(config) : without_limits(std::move(config))),
        storage_(std::move(storage)),
        service_(config_, *storage_) {
    service_.set_logging(false);
    port_ = service_.bind("127.0.0.1", 0);
    if (port_ <= 0) throw std::runtime_error("cannot bind");
    thread_ = std::thread([this] { service_.run(); });
  }
  ~LiveServer() {
    service_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  ludo_server::Storage& storage() { return *storage_; }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(5);
    c.set_tcp_nodelay(true);
    c.set_read_timeout(10);
    return c;
  }
  Answer post(const std::string& path, const std::string& body) {
    httplib::Client c = client();
    return server_test::post(c, path, body);
  }

 private:
  ludo_server::Config config_;
  std::unique_ptr<ludo_server::Storage> storage_;
  ludo_server::HttpService service_;
  int port_ = 0;
  std::thread thread_;
};

// The built ludo-server program as a child, its log in a file; killed when
// dropped. Without a --config of the caller's it runs without the limits.
class ChildServer {
 public:
  ChildServer(std::vector<std::string> args, const std::string& log_file) {
    if (std::find(args.begin(), args.end(), "--config") == args.end()) {
      std::string conf = log_file + ".conf";
      std::ofstream(conf) << kNoLimitsConfig;
      args.push_back("--config");
      args.push_back(conf);
    }
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // It dies with the test, even one that crashes.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      int log = open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(out[1], 1);
      dup2(log, 2);
      close(out[0]);
      std::vector<char*> argv;
      std::string bin = LUDO_SERVER_BIN;
      argv.push_back(bin.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~ChildServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }
  // Waits for the line the program prints once it listens; so two children
  // made one after the other start at the same time.
  const std::string& first_line() {
    if (!ready_) {
      ready_ = true;
      first_line_ = read_line(out_, 10000);
      const std::string prefix = "listening on http://127.0.0.1:";
      if (first_line_.rfind(prefix, 0) == 0) port_ = std::atoi(first_line_.c_str() + prefix.size());
    }
    return first_line_;
  }
  int port() {
    first_line();
    return port_;
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port());
    c.set_connection_timeout(5);
    c.set_tcp_nodelay(true);
    c.set_read_timeout(10);
    return c;
  }
  // Sends `sig` and waits; the exit status as waitpid reports it.
  int stop(int sig) {
    kill(pid_, sig);
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return st;
  }

  static std::string read_line(int fd, int timeout_ms) {
    std::string line;
    char c;
    while (true) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) break;
      if (read(fd, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  bool ready_ = false;
  std::string first_line_;
};

// Appends an online wait's answer's events to `log`, which they must follow
// on from, and sets `over` at the end's event; empty when all is well, else
// what went wrong.
inline std::string take_events(const json& wait, std::vector<json>& log, bool& over) {
  if (wait["status"] != 1) return "wait refused: " + wait.dump();
  for (const json& e : wait["events"]) {
    if (e["seq"] != log.size() + 1) return "event out of order: " + e.dump();
    log.push_back(e);
    over = over || e["type"] == "over";
  }
  return {};
}

}  // namespace server_test

namespace server_test {

// The storage backends the endpoint tests run on.
std::vector<std::string> backends();
// Fresh, empty storage of `backend`; nullptr (and a line saying why) when the
// backend cannot run here, for the caller to GTEST_SKIP.
std::unique_ptr<ludo_server::Storage> fresh_storage(const std::string& backend, const TempDir& dir);
// The --database argument of a fresh, empty database; empty when it cannot.
std::string fresh_database(const std::string& backend, const TempDir& dir);

// A throwaway PostgreSQL cluster on a socket in its own temp folder, shared
// by the tests of one process.
class PgCluster {
 public:
  static PgCluster& shared();
  // Empty when the cluster runs; why it cannot otherwise.
  const std::string& why_not() const { return why_not_; }
  std::string create_database();  // its URL, empty on failure
  std::string url(const std::string& db) const;
  // Runs `sql` on the database at `url`; false when it fails.
  bool run_sql(const std::string& url, const std::string& sql);
  bool stop();
  bool start();
  ~PgCluster();

 private:
  PgCluster();
  void watch_over();
  std::unique_ptr<TempDir> dir_;
  std::string bin_, data_, sock_, as_, why_not_;
};

}  // namespace server_test
