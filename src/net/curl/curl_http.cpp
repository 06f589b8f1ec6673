/*
 * Sends POST requests through libcurl's multi interface and reports each outcome to a handler run
 * from poll(). post() gets curl ready through start() and puts a configured transfer in running_;
 * poll() lets curl work, finish() moves what completed to finished_, and the handlers run from
 * there. A request that cannot be started goes straight to finished_, so its handler waits for a
 * poll() too. cancel() looks in running_ first, then among the outcomes still to be handed over.
 */
#include "net/curl/curl_http.h"

#include "net/curl/curl_lib.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace eng {

// Owns one curl handle and what curl points into while it runs: the header list, which curl does
// not copy, and the error buffer. It lives on the heap so those addresses hold when ownership
// moves.
struct CurlHttp::Transfer {
  const CurlLib* lib = nullptr;
  uint64_t id = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  Done done;
  std::string body;
  bool too_large = false;
  char error[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy) lib->curl_easy_cleanup(easy);
    if (headers) lib->curl_slist_free_all(headers);
  }
};

namespace {

// Never gives 0, which curl would read as its default or as no limit: 0.0004 s rounds to 0 and
// becomes 1 ms.
long to_ms(double s) { return std::max(1L, std::lround(s * 1000)); }

// Taking fewer bytes than offered makes curl stop the transfer. With 1,048,000 bytes held, a piece
// of 1,000 is refused, since 1,049,000 exceeds 1,048,576; a body of exactly the limit passes.
size_t on_data(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<CurlHttp::Transfer*>(user);
  size_t bytes = size * n;
  if (t->body.size() + bytes > CurlHttp::kMaxResponseBytes) {
    t->too_large = true;
    return 0;  // curl ends the transfer with a write error
  }
  t->body.append(data, bytes);
  return bytes;
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

CurlHttp::CurlHttp(double connect_timeout_s, double total_timeout_s, const CurlLib* lib)
    : lib_(lib), connect_ms_(to_ms(connect_timeout_s)), total_ms_(to_ms(total_timeout_s)) {}

CurlHttp::~CurlHttp() {
  // Handles leave the multi handle before clear() cleans them up, and the multi handle goes last,
  // the order curl asks for.
  for (auto& [id, t] : running_) lib_->curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
  running_.clear();
  finished_.clear();
  if (multi_) lib_->curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

bool CurlHttp::start(std::string* why) {
  if (!started_) {
    // Set before the attempt, so a failure stays in start_error_ and is given to each later post
    // without another try.
    started_ = true;
    if (!lib_) lib_ = &curl_lib();
    if (!lib_->ok()) {
      start_error_ = "no web requests: " + lib_->error;
    } else {
      // curl_global_init counts its calls; once per library table is enough.
      if (lib_ == &curl_lib()) {
        static std::once_flag once;
        std::call_once(once, [this] { lib_->curl_global_init(CURL_GLOBAL_DEFAULT); });
      } else {
        lib_->curl_global_init(CURL_GLOBAL_DEFAULT);
      }
      multi_ = lib_->curl_multi_init();
      if (!multi_) start_error_ = "the HTTP layer could not start";
    }
  }
  *why = start_error_;
  return start_error_.empty();
}

uint64_t CurlHttp::post(const std::string& url, const std::string& body, const std::string& content_type,
                        Done done, double timeout_s) {
  uint64_t id = next_++;
  // Queues the failure for a later poll() and moves done away, so post() must return right after
  // it.
  auto fail = [&](const std::string& why) {
    HttpResponse r;
    r.error = why;
    finished_.push_back({id, std::move(done), std::move(r)});
    return id;
  };
  std::string why;
  if (!start(&why)) return fail(why);
  if (has_line_break(content_type)) return fail("content type holds a line break");

  auto t = std::make_unique<Transfer>();
  t->lib = lib_;
  t->id = id;
  t->easy = lib_->curl_easy_init();
  if (!t->easy) return fail("could not start a transfer");
  CURL* e = t->easy;
  // Only the content type goes out; "Expect:" and "Accept:" with no value
  // take curl's defaults away.
  for (const std::string& h : {"Content-Type: " + content_type, std::string("Expect:"), std::string("Accept:")}) {
    curl_slist* more = lib_->curl_slist_append(t->headers, h.c_str());
    if (!more) return fail("out of memory for the headers");
    t->headers = more;
  }
  // The size is set before COPYPOSTFIELDS because curl copies that many bytes during that call;
  // the body may then hold zero bytes and need not outlive post().
  bool set = lib_->curl_easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK &&
             lib_->curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
             lib_->curl_easy_setopt(e, CURLOPT_POST, 1L) == CURLE_OK &&
             lib_->curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
             lib_->curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.data()) == CURLE_OK &&
             lib_->curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers) == CURLE_OK &&
             lib_->curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connect_ms_) == CURLE_OK &&
             lib_->curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeout_s > 0 ? to_ms(timeout_s) : total_ms_) == CURLE_OK &&
             lib_->curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             lib_->curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_data) == CURLE_OK &&
             lib_->curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get()) == CURLE_OK &&
             lib_->curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error) == CURLE_OK &&
             lib_->curl_easy_setopt(e, CURLOPT_PRIVATE, t.get()) == CURLE_OK;
  if (!set) return fail("bad request settings for '" + url + "'");
  if (lib_->curl_multi_add_handle(static_cast<CURLM*>(multi_), e) != CURLM_OK) return fail("could not queue the transfer");
  t->done = std::move(done);
  running_.emplace(id, std::move(t));
  return id;
}

void CurlHttp::finish(void* easy, int code) {
  Transfer* raw = nullptr;
  lib_->curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_PRIVATE, &raw);
  if (!raw) return;
  auto it = running_.find(raw->id);
  if (it == running_.end()) return;
  // Ownership leaves the map but lasts to the end of finish(), so the handle is out of multi_
  // before the destructor cleans it up.
  std::unique_ptr<Transfer> t = std::move(it->second);
  running_.erase(it);
  lib_->curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);

  HttpResponse r;
  if (code == CURLE_OK) {
    r.ok = true;
    lib_->curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &r.status);
    r.body = std::move(t->body);
  } else if (t->too_large) {
    // Tested ahead of curl's own text, which would only report a write error.
    r.error = "answer larger than " + std::to_string(kMaxResponseBytes) + " bytes";
  } else {
    r.error = t->error[0] ? t->error : lib_->curl_easy_strerror(static_cast<CURLcode>(code));
  }
  finished_.push_back({t->id, std::move(t->done), std::move(r)});
}

void CurlHttp::poll() {
  if (!running_.empty()) {
    auto* m = static_cast<CURLM*>(multi_);
    int still = 0;
    lib_->curl_multi_perform(m, &still);
    int left = 0;
    while (CURLMsg* msg = lib_->curl_multi_info_read(m, &left)) {
      // The handle and result are passed by value, as msg is no longer valid once the handle
      // leaves multi_.
      if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
    }
  }
  // Hand over only what finished by now: a request a handler starts waits for
  // a later poll, and a handler may cancel one that is still queued here.
  std::deque<Finished> now;
  now.swap(finished_);
  handing_ = &now;
  while (!now.empty()) {
    // Taken off the queue first, so pending() no longer counts it and no iterator is held that a
    // cancel() in the handler could invalidate.
    Finished f = std::move(now.front());
    now.pop_front();
    if (f.done) f.done(f.response);
  }
  handing_ = nullptr;
}

void CurlHttp::cancel(uint64_t id) {
  auto it = running_.find(id);
  if (it != running_.end()) {
    lib_->curl_multi_remove_handle(static_cast<CURLM*>(multi_), it->second->easy);
    running_.erase(it);
    return;
  }
  auto drop = [id](std::deque<Finished>& q) {
    q.erase(std::remove_if(q.begin(), q.end(), [id](const Finished& f) { return f.id == id; }), q.end());
  };
  drop(finished_);
  if (handing_) drop(*handing_);
}

size_t CurlHttp::pending() const { return running_.size() + finished_.size() + (handing_ ? handing_->size() : 0); }

}  // namespace eng
