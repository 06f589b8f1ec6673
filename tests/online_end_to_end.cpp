// The client against the real ludo-server on loopback, with a fresh
// database: registration, score fetch and reconciliation both ways, score
// updates and the leaderboard's rows.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "online/private_services.h"
#include "online_fixture.h"
#include "shell/game_manager.h"


namespace {

namespace fs = std::filesystem;

// The server is built beside the tests; LUDO_SERVER names another.
std::string server_binary() {
  if (const char* env = std::getenv("LUDO_SERVER")) return env;
  std::error_code ec;
  fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  for (const fs::path& p : {dir / "ludo-server", dir / "server" / "ludo-server"})
    if (fs::exists(p, ec)) return p.string();
  return {};
}

class RealServer {
 public:
  explicit RealServer(const std::string& bin) {
    char tmpl[] = "ludo-e2e-XXXXXX";
    fs::path base = fs::temp_directory_path() / tmpl;
    std::string t = base.string();
    if (!mkdtemp(t.data())) return;
    dir_ = t;
    int out[2];
    if (pipe(out) != 0) return;
    std::string db = (dir_ / "scores.db").string(), log = (dir_ / "server.log").string();
    std::vector<std::string> args = {bin, "--bind", "127.0.0.1", "--port", "0", "--database", db};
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
      ::execv(bin.c_str(), argv.data());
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
  ~RealServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
    if (out_ >= 0) ::close(out_);
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  const std::string& base() const { return base_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  fs::path dir_;
  std::string base_;
};

TEST(EndToEnd, RegisterReconcileUpdateAndRank) {
  std::string bin = server_binary();
  if (bin.empty()) GTEST_SKIP() << "ludo-server is not built yet";
  RealServer server(bin);
  ASSERT_EQ(server.base().rfind("http://127.0.0.1:", 0), 0u) << "no 'listening on' line from " << bin;

  eng::Engine e{11};
  use_curl(e);
  point_settings_at(e, server.base());
  auto* gm = e.create("Game_Manager")->add<Game_Manager>();
  gm->game_version = "1";
  auto* ps = e.create("Private_services")->add<Private_services>();
  auto settle = [&] { ASSERT_TRUE(pump_until(e, [&] { return e.frame() > 0 && ps->pending_requests() == 0; })); };
  settle();  // the start-of-scene settings request
  eng::KeyValueStore& st = e.store();

  // Two players; the first with a name in Cyrillic and CJK.
  const std::string alice = "Алиса 王";
  Game_Manager::unique_no = "e2e-bob";
  Game_Manager::my_name = "Bob";
  ps->add_user_only();
  settle();  // requests travel side by side: scores count once the player exists
  ps->update_comp(20);
  ps->update_mul(1);
  settle();
  // Bob's scores only count with the token his registration answered.
  EXPECT_EQ(st.get_string("server_token").size(), 64u);
  Game_Manager::unique_no = "e2e-alice";
  Game_Manager::my_name = alice;
  ps->add_user_only();
  settle();

  // Device ahead: the server is told; a device that lost its count gets it back.
  st.set_int("comp_score", 5);
  ps->get_computer();
  settle();
  st.set_int("comp_score", 0);
  ps->get_computer();
  settle();
  EXPECT_EQ(st.get_int("comp_score"), 5);
  // Equal: both keep it.
  ps->get_computer();
  settle();
  EXPECT_EQ(st.get_int("comp_score"), 5);

  // Updates keep the larger total, so a stale one lowers nothing.
  ps->update_comp(11);
  settle();
  ps->update_comp(3);
  ps->update_mul(4);
  settle();
  st.set_int("comp_score", 0);
  ps->get_computer();
  settle();
  EXPECT_EQ(st.get_int("comp_score"), 11);

  gm->show_leaderboard = false;
  ps->get_leader();
  settle();
  using V = std::vector<std::string>;
  EXPECT_EQ(Game_Manager::list_comp_name, (V{"Bob", alice}));
  EXPECT_EQ(Game_Manager::list_comp_score, (V{"20", "11"}));
  EXPECT_EQ(Game_Manager::my_rank_vscomputer, "2");
  EXPECT_EQ(Game_Manager::my_score_vscomputer, "11");
  EXPECT_EQ(Game_Manager::list_multi_name, (V{alice, "Bob"}));
  EXPECT_EQ(Game_Manager::list_multi_score, (V{"4", "1"}));
  EXPECT_EQ(Game_Manager::my_rank_vsmulti, "1");
  EXPECT_EQ(Game_Manager::my_score_vsmulti, "4");
}

}  // namespace
