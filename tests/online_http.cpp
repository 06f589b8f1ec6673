// The curl HTTP layer on its own: polled, never blocking, handlers in the
// order transfers finish, cancel and teardown without handlers.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "online_fixture.h"
#include "net/http.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls until nothing is pending or the limit passes.
bool drain(eng::HttpClient& h, double limit_s = 5) {
  auto end = Clock::now() + std::chrono::duration<double>(limit_s);
  while (h.pending() > 0) {
    if (Clock::now() > end) return false;
    h.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(CurlHttp, PostsTheExactBytesAndReportsTheAnswer) {
  TestServer server;
  server.answer("/x", "answer \x01 body", 404);
  eng::CurlHttp h(2, 4);
  const std::string body("a\0b\xff{\"", 6);
  std::vector<eng::HttpResponse> got;
  h.post(server.base() + "/x", body, "text/plain; charset=x", [&](const eng::HttpResponse& r) { got.push_back(r); });
  EXPECT_TRUE(got.empty());  // nothing runs inside post
  ASSERT_TRUE(drain(h));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].ok);  // any HTTP status is an answer
  EXPECT_EQ(got[0].status, 404);
  EXPECT_EQ(got[0].body, "answer \x01 body");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, body);
  EXPECT_EQ(reqs[0].content_type, "text/plain; charset=x");
}

TEST(CurlHttp, HandlersRunInTheOrderTransfersFinish) {
  TestServer server;
  server.answer("/slow", "slow", 200, 400);
  server.answer("/mid", "mid", 200, 150);
  server.answer("/fast", "fast");
  eng::CurlHttp h(2, 4);
  std::vector<std::string> order;
  auto rec = [&](const eng::HttpResponse& r) { order.push_back(r.body); };
  h.post(server.base() + "/slow", "", "text/plain", rec);
  h.post(server.base() + "/mid", "", "text/plain", rec);
  h.post(server.base() + "/fast", "", "text/plain", rec);
  EXPECT_EQ(h.pending(), 3u);
  ASSERT_TRUE(drain(h));
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "mid", "slow"}));
}

TEST(CurlHttp, CancelAndTeardownDropHandlers) {
  TestServer server;
  server.answer("/a", "a", 200, 100);
  int ran = 0;
  {
    eng::CurlHttp h(2, 4);
    uint64_t first = h.post(server.base() + "/a", "", "text/plain", [&](const eng::HttpResponse&) { ++ran; });
    uint64_t second = h.post(server.base() + "/a", "", "text/plain", [&](const eng::HttpResponse&) { ran += 10; });
    h.cancel(first);
    EXPECT_EQ(h.pending(), 1u);
    ASSERT_TRUE(drain(h));
    EXPECT_EQ(ran, 10);
    h.cancel(second);  // already handled: nothing to do
    // A handler may cancel another request.
    server.answer("/slow", "", 200, 300);
    uint64_t later = 0;
    h.post(server.base() + "/b", "", "text/plain", [&](const eng::HttpResponse&) { h.cancel(later); });
    later = h.post(server.base() + "/slow", "", "text/plain", [&](const eng::HttpResponse&) { ran += 100; });
    ASSERT_TRUE(drain(h));
    EXPECT_EQ(ran, 10);
    h.post(server.base() + "/a", "", "text/plain", [&](const eng::HttpResponse&) { ran += 1000; });
    h.poll();
  }  // torn down with one in flight
  EXPECT_EQ(ran, 10);
}

// A request that failed already (its outcome queued for the next poll) is
// still pending: cancelling it, before the poll or from an earlier handler of
// that poll, means its handler never runs. A client that ends with its scene
// cancels exactly such requests.
TEST(CurlHttp, ARequestThatFailedAlreadyIsCancelledToo) {
  for (bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "no network" : "curl");
    std::unique_ptr<eng::HttpClient> h;
    if (offline) h = std::make_unique<eng::OfflineHttp>();
    else h = std::make_unique<eng::CurlHttp>(2, 4);
    // A content type with a line break fails inside post, before any poll.
    const std::string bad = offline ? "text/plain" : "bad\r\nX: 1";
    std::vector<std::string> ran;
    uint64_t third = 0;
    uint64_t first = h->post("http://127.0.0.1:1/a", "", bad, [&](const eng::HttpResponse&) { ran.push_back("first"); });
    h->post("http://127.0.0.1:1/b", "", bad, [&](const eng::HttpResponse&) {
      ran.push_back("second");
      h->cancel(third);
    });
    third = h->post("http://127.0.0.1:1/c", "", bad, [&](const eng::HttpResponse&) { ran.push_back("third"); });
    h->cancel(first);
    ASSERT_TRUE(drain(*h));
    EXPECT_EQ(ran, std::vector<std::string>{"second"});
  }
}

TEST(CurlHttp, FailuresAreReportedWithAReason) {
  SilentPort silent;
  SilentPort refused;
  std::string refused_url = refused.base() + "/x";
  refused.close();
  eng::CurlHttp h(1, 0.3);
  struct Got {
    bool ok = true;
    std::string error;
  };
  std::vector<Got> got(4);
  auto into = [&](size_t i) { return [&got, i](const eng::HttpResponse& r) { got[i] = {r.ok, r.error}; }; };
  auto t0 = Clock::now();
  h.post(silent.base() + "/x", "{}", "text/plain", into(0));
  h.post(refused_url, "{}", "text/plain", into(1));
  h.post("ftp://127.0.0.1/x", "{}", "text/plain", into(2));
  h.post("http://127.0.0.1:1/x", "{}", "bad\r\nX-Injected: 1", into(3));
  ASSERT_TRUE(drain(h));
  double took = std::chrono::duration<double>(Clock::now() - t0).count();
  for (const Got& g : got) {
    EXPECT_FALSE(g.ok);
    EXPECT_FALSE(g.error.empty());
  }
  EXPECT_NE(got[0].error.find("timed out"), std::string::npos) << got[0].error;
  EXPECT_LT(took, 3.0);  // the total timeout, not curl's default of never
}

// A held long poll outlasts the client's default: its own time-out counts
// for it alone.
TEST(CurlHttp, APerRequestTimeOutReplacesTheDefaultForThatRequestOnly) {
  TestServer server;
  server.answer("/slow", "late", 200, 700);
  eng::CurlHttp h(1, 0.3);
  std::vector<eng::HttpResponse> got(2);
  h.post(server.base() + "/slow", "{}", "text/plain", [&](const eng::HttpResponse& r) { got[0] = r; }, 3);
  h.post(server.base() + "/slow", "{}", "text/plain", [&](const eng::HttpResponse& r) { got[1] = r; });
  ASSERT_TRUE(drain(h));
  EXPECT_TRUE(got[0].ok) << got[0].error;
  EXPECT_EQ(got[0].body, "late");
  EXPECT_FALSE(got[1].ok);
}

TEST(CurlHttp, AnAnswerOverTheLimitFails) {
  TestServer server;
  server.answer("/big", std::string(eng::CurlHttp::kMaxResponseBytes + 1, 'x'));
  eng::CurlHttp h(2, 4);
  eng::HttpResponse got;
  got.ok = true;
  h.post(server.base() + "/big", "", "text/plain", [&](const eng::HttpResponse& r) { got = r; });
  ASSERT_TRUE(drain(h));
  EXPECT_FALSE(got.ok);
  EXPECT_NE(got.error.find("larger than"), std::string::npos) << got.error;
}

}  // namespace
