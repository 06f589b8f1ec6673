// The ludo-server program itself: its command line, its configuration file,
// its log, and a kill under write load that loses no answered write.
#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <mutex>
#include <sstream>
#include <thread>

#include "server_harness.h"

using namespace server_test;

namespace {

// Runs the real binary in two ways: through a shell for command lines that should end by
// themselves, and as a child process that serves requests until a signal stops it. Each test keeps
// its configuration, database and log in its own temporary directory. Logs are read after the
// process has ended, and stored data is checked by starting a second process on the same database.
// The kill test runs once per backend, with writer threads noting each score only after it was
// answered.
std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs the program to its end; returns the exit code and what it printed.
int run_to_end(const std::vector<std::string>& args, std::string& out) {
  // The command goes through a shell, so each argument is put in single quotes and must not
  // contain one itself. Standard error is folded into the output because the tests look for
  // messages there.
  std::string cmd = std::string(LUDO_SERVER_BIN);
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  out.clear();
  while (fgets(buf, sizeof buf, p)) out += buf;
  int st = pclose(p);
  // An end that is no normal exit becomes -1, which matches none of the codes 0, 1 and 2 expected
  // below.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(ServerProgram, CommandLineAndConfigErrors) {
  TempDir dir;
  std::string out;
  EXPECT_EQ(run_to_end({"--help"}, out), 0);
  EXPECT_NE(out.find("--database"), std::string::npos);
  // 70000 is above 65535, the highest TCP port. Mistakes in the command line or configuration exit
  // with 2, a database that does not open with 1.
  EXPECT_EQ(run_to_end({"--port", "70000"}, out), 2);
  EXPECT_NE(out.find("--port"), std::string::npos);
  EXPECT_EQ(run_to_end({"--bogus"}, out), 2);
  EXPECT_EQ(run_to_end({"--port"}, out), 2);

  std::string bad = dir.file("bad.conf");
  std::ofstream(bad) << "# fine\nexit_inter = 1\nlatest_version = soon\n";
  EXPECT_EQ(run_to_end({"--config", bad, "--port", "0", "--database", dir.file("a.db")}, out), 2);
  EXPECT_NE(out.find("line 3"), std::string::npos) << out;
  // Opening the file again truncates it, so the space inside the path is the only mistake left.
  std::ofstream(bad) << "leaderboard_path = /x y\n";
  EXPECT_EQ(run_to_end({"--config", bad, "--port", "0", "--database", dir.file("a.db")}, out), 2);
  EXPECT_EQ(run_to_end({"--config", dir.file("missing.conf"), "--port", "0"}, out), 2);
  // A database that cannot be opened.
  EXPECT_EQ(run_to_end({"--port", "0", "--database", dir.path().string()}, out), 1);
  EXPECT_NE(out.find("ludo-server:"), std::string::npos);
}

TEST(ServerProgram, ServesTheConfiguredPathsLogsWithoutPlayersAndStopsOnSigterm) {
  TempDir dir;
  std::string conf = dir.file("server.conf");
  std::ofstream(conf) << "leaderboard_path = /v2/board\nregister_path = /v2/hello\ncomputer_banner = 0\n"
                         "latest_version = 30\noldest_version = 20\n";
  std::string log = dir.file("log");
  ChildServer s({"--port", "0", "--database", dir.file("p.db"), "--config", conf}, log);
  ASSERT_GT(s.port(), 0) << s.first_line();
  httplib::Client c = s.client();
  // The id and the name carry "secret" and "Secret" so that the log can be searched for them at
  // the end. The search is case-sensitive, hence one check for each.
  Answer hello = post(c, "/v2/hello", R"({"unique":"secret-device","name":"Secret Name"})");
  EXPECT_EQ(hello.status(), 1);
  const std::string token = hello.body.value("token", std::string());
  ASSERT_EQ(token.size(), 64u);
  // A configured path replaces the default one, which then answers 404. /update_score was not
  // configured and stays where it was.
  EXPECT_EQ(post(c, "/register", R"({"unique":"secret-device","name":"Secret Name"})").http, 404);
  EXPECT_EQ(post(c, "/update_score", R"({"unique":"secret-device","score":3})").status(), 1);
  Answer a = post(c, "/v2/board", R"({"unique":"secret-device"})");
  EXPECT_EQ(a.body["msg"]["myrankvscomputer"][0]["rank"], "1");
  // Version 25 lies between the configured oldest 20 and latest 30.
  a = post(c, "/ads_settings", R"({"version":"25"})");
  EXPECT_EQ(a.body["computer_banner"], 0);
  EXPECT_EQ(a.body["version_control"], 1);

  // The server is stopped before its log is read, so the log is complete. WIFEXITED tells an
  // orderly exit from a death by the signal itself.
  int st = s.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  std::string text = slurp(log);
  EXPECT_NE(text.find("POST /v2/hello 200 "), std::string::npos) << text;
  EXPECT_NE(text.find("POST /register 404 "), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
  EXPECT_EQ(text.find(token), std::string::npos) << text;
}

TEST(ServerProgram, SigintStopsCleanlyAndKeepsTheWrites) {
  TempDir dir;
  std::string db = dir.file("p.db");
  {
    ChildServer s({"--port", "0", "--database", db}, dir.file("log"));
    httplib::Client c = s.client();
    ASSERT_EQ(post(c, "/register", R"({"unique":"i1","name":"Ina"})").status(), 1);
    ASSERT_EQ(post(c, "/multi_score", R"({"unique":"i1","score":6})").status(), 1);
    int st = s.stop(SIGINT);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  ChildServer again({"--port", "0", "--database", db}, dir.file("log"));
  httplib::Client c = again.client();
  json m = post(c, "/leaderboard", R"({"unique":"i1"})").body["msg"];
  EXPECT_EQ(m["myrankvsmulti"], json::parse(R"([{"name":"Ina","rank":"1","vsmulti":"6"}])"));
}

// Writers keep storing rising scores; the server is killed outright
// mid-stream. Every write that was answered is there after a restart.
class ServerKill : public ::testing::TestWithParam<std::string> {};

TEST_P(ServerKill, UnderWriteLoadKeepsEveryAnsweredWrite) {
  TempDir dir;
  std::string db = fresh_database(GetParam(), dir);
  if (db.empty()) GTEST_SKIP() << "PostgreSQL cannot run here: " << PgCluster::shared().why_not();
  const int writers = 6;
  // The key is the player joined with the path, such as "w0/update_score", because each path feeds
  // its own score.
  std::map<std::string, int> answered;  // highest answered score per player
  std::set<std::string> registered;
  std::mutex mu;
  {
    ChildServer s({"--port", "0", "--database", db}, dir.file("log1"));
    ASSERT_GT(s.port(), 0) << s.first_line();
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::vector<std::thread> ts;
    for (int w = 0; w < writers; ++w) {
      ts.emplace_back([&, w] {
        httplib::Client c = s.client();
        std::string u = "w" + std::to_string(w);
        if (post(c, "/register", json{{"unique", u}, {"name", "Writer " + std::to_string(w)}}.dump()).status() != 1) return;
        {
          std::lock_guard<std::mutex> lock(mu);
          registered.insert(u);
        }
        // Odd scores go to one path and even ones to the other, so each path sees a rising series:
        // 1, 3, 5 and 2, 4, 6.
        for (int score = 1; !stop; ++score) {
          const char* path = score % 2 ? "/update_score" : "/multi_score";
          if (post(c, path, json{{"unique", u}, {"score", score}}.dump()).status() != 1) break;
          std::lock_guard<std::mutex> lock(mu);
          // Reached only after an answer with status 1, so a write cut off by the kill is never
          // counted as answered.
          answered[u + path] = score;
          ++writes;
        }
      });
    }
    while (writes < 300) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The kill comes before the stop flag so that the writers are still sending when the process
    // dies. The join then lets the maps be read without the lock.
    s.stop(SIGKILL);
    stop = true;
    for (auto& t : ts) t.join();
  }
  // A writer that could not register returns early and would leave nothing to compare.
  ASSERT_EQ(registered.size(), static_cast<size_t>(writers));
  ChildServer again({"--port", "0", "--database", db}, dir.file("log2"));
  ASSERT_GT(again.port(), 0) << again.first_line();
  httplib::Client c = again.client();
  for (int w = 0; w < writers; ++w) {
    std::string u = "w" + std::to_string(w);
    json m = post(c, "/leaderboard", json{{"unique", u}}.dump()).body["msg"];
    ASSERT_EQ(m["myrankvscomputer"].size(), 1u) << u;
    // At least, not equal: a write may be stored while its answer is lost. With 41 answered and 43
    // stored the check holds, with 39 stored it fails.
    EXPECT_GE(std::stoi(m["myrankvscomputer"][0]["vscomputer"].get<std::string>()), answered[u + "/update_score"]) << u;
    EXPECT_GE(std::stoi(m["myrankvsmulti"][0]["vsmulti"].get<std::string>()), answered[u + "/multi_score"]) << u;
    EXPECT_EQ(m["myrankvscomputer"][0]["name"], "Writer " + std::to_string(w));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerKill, ::testing::ValuesIn(backends()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
