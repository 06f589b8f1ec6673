// The real ludo-server on loopback with a fresh database, for the client's
// tests: started from the build folder, stopped (or killed and started again
// on the same port and database) by the test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The server is built beside the tests; LUDO_SERVER names another.
inline std::string server_binary() {
  namespace fs = std::filesystem;
  if (const char* env = std::getenv("LUDO_SERVER")) return env;
  std::error_code ec;
  fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  for (const fs::path& p : {dir / "ludo-server", dir / "server" / "ludo-server"})
    if (fs::exists(p, ec)) return p.string();
  return {};
}

class RealServer {
 public:
  // `config`: lines of the server's config file (empty: its defaults).
  explicit RealServer(const std::string& bin, const std::string& config = "") : bin_(bin) {
    namespace fs = std::filesystem;
    char tmpl[] = "ludo-e2e-XXXXXX";
    fs::path base = fs::temp_directory_path() / tmpl;
    std::string t = base.string();
    if (!mkdtemp(t.data())) return;
    dir_ = t;
    if (!config.empty()) {
      std::ofstream(dir_ / "server.conf") << config;
      config_ = (dir_ / "server.conf").string();
    }
    launch("0");
  }
  ~RealServer() {
    stop(SIGTERM);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const std::string& base() const { return base_; }
  // SIGKILL: nothing is flushed or answered on the way out.
  void kill9() { stop(SIGKILL); }
  // Up again on the same port and database; false if it did not say so.
  bool restart() {
    std::string port = base_.substr(base_.rfind(':') + 1);
    std::string was = base_;
    launch(port);
    return base_ == was;
  }

 private:
  void stop(int sig) {
    if (pid_ > 0) {
      ::kill(pid_, sig);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }
  void launch(const std::string& port) {
    base_.clear();
    int out[2];
    if (pipe(out) != 0) return;
    std::string db = (dir_ / "scores.db").string(), log = (dir_ / "server.log").string();
    std::vector<std::string> args = {bin_, "--bind", "127.0.0.1", "--port", port, "--database", db};
    if (!config_.empty()) args.insert(args.end(), {"--config", config_});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // It dies with the test, and never holds the test runner's output
      // open: a test that crashes must not leave the run waiting on it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) _exit(1);
      int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (err >= 0) ::dup2(err, 2);
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execv(bin_.c_str(), argv.data());
      _exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
      ::close(out[0]);
      return;
    }
    out_ = out[0];
    // Its first line says where it listens.
    std::string line;
    pollfd p{out_, POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0) {
      char buf[256];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, size_t(n));
    }
    const std::string prefix = "listening on ";
    if (line.rfind(prefix, 0) == 0) base_ = line.substr(prefix.size(), line.find('\n') - prefix.size());
  }

  std::string bin_, config_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::filesystem::path dir_;
  std::string base_;
};
