// The HTTP layer's bounds and framing: what a connection may cost and how
// long it may take, requests that could be read two ways, pipelines, and a
// stop that does not wait on idle clients.
#include <atomic>
#include <fstream>
#include <thread>

#include "server_harness.h"
#include "server_wire.h"

using namespace server_test;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string post_text(const std::string& path, const std::string& body, const std::string& extra = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

class Http : public ::testing::Test {
 protected:
  // Short times, so the bounds show within a test; few threads, so a
  // layer that gave each connection a thread would run out of them.
  void start(ludo_server::Config c = {}) {
    c.io_threads = 2;
    c.threads = 2;
    // Bursts of requests from one address are the point here, not abuse.
    c.rate_per_address = c.rate_per_device = c.score_rise_per_minute = 0;
    if (c.request_timeout_ms == ludo_server::Config{}.request_timeout_ms) c.request_timeout_ms = 600;
    if (c.idle_timeout_ms == ludo_server::Config{}.idle_timeout_ms) c.idle_timeout_ms = 600;
    server_ = std::make_unique<LiveServer>(fresh_storage("sqlite", dir_), c);
  }
  int port() const { return server_->port(); }
  TempDir dir_;
  std::unique_ptr<LiveServer> server_;
};

TEST_F(Http, FramingAndLimitsAreRefusedWithAJsonAnswerAndAClose) {
  start();
  const std::string settings = R"({"version":"1"})";
  std::string many_fields;
  for (int i = 0; i < 65; ++i) many_fields += "X-F" + std::to_string(i) + ": v\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"two equal lengths", post_text("/ads_settings", settings, "Content-Length: 15\r\n"), 400},
      {"two lengths that differ", post_text("/ads_settings", settings, "Content-Length: 3\r\n"), 400},
      {"a list of lengths", "POST /ads_settings HTTP/1.1\r\nHost: x\r\nContent-Length: 15, 15\r\n\r\n" + settings, 400},
      {"length and chunked", "POST /ads_settings HTTP/1.1\r\nHost: x\r\nContent-Length: 15\r\nTransfer-Encoding: chunked\r\n\r\nf\r\n" + settings + "\r\n0\r\n\r\n", 400},
      {"chunked and length", "POST /ads_settings HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 15\r\n\r\nf\r\n" + settings + "\r\n0\r\n\r\n", 400},
      {"another coding", "POST /ads_settings HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
      {"not HTTP", "HELLO\r\n\r\n", 400},
      {"a bad length", "POST /ads_settings HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", 400},
      {"too many fields", "GET /leaderboard HTTP/1.1\r\nHost: x\r\n" + many_fields + "\r\n", 431},
      {"a header over the size", "GET /leaderboard HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n", 431},
      {"a length over the body limit", "POST /register HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, ' '), 413},
      {"a chunked body over the limit", "POST /register HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1388\r\n" + std::string(5000, ' ') + "\r\n0\r\n\r\n", 413},
  };
  for (const Case& c : cases) {
    Wire w(port());
    ASSERT_TRUE(w.send(c.request)) << c.what;
    auto r = w.read_reply();
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->header("connection"), "close") << c.what;
    json body = json::parse(r->body, nullptr, false);
    EXPECT_TRUE(body.is_object() && body["status"] == 0) << c.what << ": " << r->body;
    EXPECT_TRUE(w.closed_within(2000)) << c.what;
  }
  // Well-framed requests of the same shapes are served.
  auto chunked = exchange(port(), "POST /ads_settings HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nf\r\n" + settings + "\r\n0\r\n\r\n");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 200);
  EXPECT_EQ(json::parse(chunked->body)["status"], 1);
  Wire w(port());
  ASSERT_TRUE(w.send(post_text("/ads_settings", settings, "Expect: 100-continue\r\n").substr(0, 90)));
  auto go_on = w.read_reply();
  ASSERT_TRUE(go_on);
  EXPECT_EQ(go_on->status, 100);
}

// Requests written back to back in one write are all answered, in order,
// each as if sent alone; a write among them is kept.
TEST_F(Http, PipelinedRequestsAreAnsweredInOrder) {
  start();
  auto first = exchange(port(), post_text("/register", R"({"unique":"p1","name":"Pip"})"));
  ASSERT_TRUE(first);
  const std::string token = json::parse(first->body).value("token", "");
  std::string all = post_text("/register", json{{"unique", "p1"}, {"name", "Pip"}, {"token", token}}.dump());
  for (int s = 1; s <= 8; ++s)
    all += post_text(s % 2 ? "/update_score" : "/get_score", json{{"unique", "p1"}, {"score", s}, {"token", token}}.dump());
  all += post_text("/get_score", R"({"unique":"p1"})");
  all += "GET /leaderboard HTTP/1.1\r\nHost: x\r\n\r\n";
  all += post_text("/leaderboard", R"({"unique":"p1"})", "Connection: close\r\n");
  Wire w(port());
  ASSERT_TRUE(w.send(all));
  for (int i = 0; i < 9; ++i) {
    auto r = w.read_reply();
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->status, 200) << i;
    EXPECT_EQ(json::parse(r->body)["status"], 1) << i;
  }
  auto score = w.read_reply();
  ASSERT_TRUE(score);
  EXPECT_EQ(json::parse(score->body)["score"], 8);
  auto get = w.read_reply();
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  auto board = w.read_reply();
  ASSERT_TRUE(board);
  EXPECT_EQ(json::parse(board->body)["msg"]["myrankvscomputer"][0]["vscomputer"], "8");
  EXPECT_TRUE(w.closed_within(2000));
}

// Many more slow and idle sockets than threads: the rest are still served,
// the slow ones get 408 when their time is up and the idle ones are closed.
TEST_F(Http, SlowAndIdleSocketsNeitherBlockOthersNorStay) {
  ludo_server::Config c;
  c.max_connections_per_address = 1000;
  start(c);
  std::vector<Wire> slow, silent, kept;
  for (int i = 0; i < 100; ++i) {
    slow.emplace_back(port());
    silent.emplace_back(port());
    kept.emplace_back(port());
    ASSERT_TRUE(kept.back().send(post_text("/ads_settings", R"({"version":"1"})")));
  }
  for (Wire& k : kept) ASSERT_TRUE(k.read_reply());
  const std::string trickle = "POST /ads_settings HTTP/1.1\r\nHost: x\r\nX-Slow: ";
  auto t0 = Clock::now();
  for (size_t byte = 0; byte < 3; ++byte) {
    for (Wire& s : slow) s.send(trickle.substr(byte, 1));
    auto r = exchange(port(), post_text("/ads_settings", R"({"version":"1"})"));
    ASSERT_TRUE(r) << "no answer while slow sockets are held";
    EXPECT_EQ(r->status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (Wire& s : slow) {
    auto r = s.read_reply(3000);
    ASSERT_TRUE(r) << "a slow request got no answer";
    EXPECT_EQ(r->status, 408);
  }
  EXPECT_LT(ms_since(t0), 2500);
  for (Wire& s : silent) EXPECT_TRUE(s.closed_within(2000));
  for (Wire& k : kept) EXPECT_TRUE(k.closed_within(2000));
}

TEST_F(Http, IdleKeepAliveLastsItsTimeThenCloses) {
  ludo_server::Config c;
  c.idle_timeout_ms = 800;
  start(c);
  Wire w(port());
  ASSERT_TRUE(w.send(post_text("/ads_settings", R"({"version":"1"})")));
  ASSERT_TRUE(w.read_reply());
  auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Still open halfway: another request on it is served.
  ASSERT_TRUE(w.send(post_text("/ads_settings", R"({"version":"1"})")));
  ASSERT_TRUE(w.read_reply());
  t0 = Clock::now();
  EXPECT_TRUE(w.closed_within(3000));
  EXPECT_GT(ms_since(t0), 600);
  EXPECT_LT(ms_since(t0), 2000);
}

// A stream of header fields that never ends is cut off at the header limit
// with 431; the server serves on.
TEST_F(Http, HeaderFloodIsCutOffAtTheLimit) {
  start();
  Wire w(port());
  ASSERT_TRUE(w.send("GET /leaderboard HTTP/1.1\r\nHost: x\r\n"));
  std::string fields;
  for (int i = 0; i < 1000; ++i) fields += "X-Flood-" + std::to_string(i) + ": y\r\n";
  size_t sent = 0;
  std::optional<WireReply> r;
  // Up to a million fields, or until the server answers.
  for (int round = 0; round < 1000 && !r; ++round) {
    if (!w.send(fields)) break;
    sent += fields.size();
    pollfd p{w.fd(), POLLIN, 0};
    if (poll(&p, 1, 0) > 0) r = w.read_reply();
  }
  if (!r) r = w.read_reply();
  ASSERT_TRUE(r) << "no answer after " << sent << " bytes";
  EXPECT_EQ(r->status, 431);
  EXPECT_LT(sent, 10u << 20);
  EXPECT_EQ(server_->post("/ads_settings", R"({"version":"1"})").status(), 1);
}

TEST_F(Http, ConnectionsPerAddressAreCapped) {
  ludo_server::Config c;
  c.max_connections_per_address = 3;
  c.idle_timeout_ms = 10000;
  start(c);
  std::vector<Wire> held;
  for (int i = 0; i < 3; ++i) {
    held.emplace_back(port());
    ASSERT_TRUE(held.back().send(post_text("/ads_settings", R"({"version":"1"})")));
    ASSERT_TRUE(held.back().read_reply());
  }
  Wire fourth(port());
  auto r = fourth.read_reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(json::parse(r->body)["status"], 0);
  // Another address is not counted with them.
  Wire other(port(), "127.0.0.2");
  ASSERT_TRUE(other.send(post_text("/ads_settings", R"({"version":"1"})")));
  auto o = other.read_reply();
  ASSERT_TRUE(o);
  EXPECT_EQ(o->status, 200);
  // One gone frees its place.
  held.pop_back();
  for (int i = 0; i < 50; ++i) {
    Wire again(port());
    again.send(post_text("/ads_settings", R"({"version":"1"})"));
    auto a = again.read_reply();
    if (a && a->status == 200) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "a closed connection still counted against its address";
}

// SIGTERM with idle, slow and half-sent clients held exits at once, cleanly,
// and answers nothing more.
TEST(ServerStop, SigtermExitsQuicklyWithClientsHeld) {
  TempDir dir;
  ChildServer s({"--port", "0", "--database", dir.file("s.db")}, dir.file("log"));
  ASSERT_GT(s.port(), 0) << s.first_line();
  std::vector<Wire> held;
  for (int i = 0; i < 200; ++i) {
    held.emplace_back(s.port());
    if (i % 3 == 1) held.back().send("POST /register HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n\r\n{\"uni");
    if (i % 3 == 2) {
      held.back().send(post_text("/ads_settings", R"({"version":"1"})"));
      ASSERT_TRUE(held.back().read_reply());
    }
  }
  auto t0 = Clock::now();
  int st = s.stop(SIGTERM);
  double took = ms_since(t0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_LT(took, 3000) << "SIGTERM took " << took << " ms";
  for (Wire& w : held) EXPECT_TRUE(w.closed_within(1000));
}

}  // namespace
