// HTTP over libcurl's multi interface, moved on from poll() once a frame: no
// threads, no blocking call. Each post carries exactly its body and content
// type; curl's own default headers that would add to that are removed.
// libcurl is opened on the first post; without it every request fails with
// the reason, as requests do with no network.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "net/http.h"

namespace eng {

struct CurlLib;

class CurlHttp : public HttpClient {
 public:
  // Seconds to connect and for the whole transfer; either running out is a
  // failure of that request. `lib` (default: curl_lib()) must outlive this.
  CurlHttp(double connect_timeout_s, double total_timeout_s, const CurlLib* lib = nullptr);
  ~CurlHttp() override;  // drops every transfer without running its handler
  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  using HttpClient::post;
  uint64_t post(const std::string& url, const std::string& body, const std::string& content_type, Done done,
                double timeout_s) override;
  void cancel(uint64_t id) override;
  void poll() override;
  size_t pending() const override;

  // Larger answers fail rather than grow without bound.
  static constexpr size_t kMaxResponseBytes = 1 << 20;

 // One transfer in flight (public for curl's write callback).
  struct Transfer;

 private:
  struct Finished {
    uint64_t id;
    Done done;
    HttpResponse response;
  };
  void finish(void* easy, int code);  // CURL*, CURLcode
  // Opens libcurl and the multi handle on the first post; false with the
  // reason when that cannot be done.
  bool start(std::string* why);

  const CurlLib* lib_;
  bool started_ = false;
  std::string start_error_;
  void* multi_ = nullptr;  // CURLM*
  long connect_ms_, total_ms_;
  std::map<uint64_t, std::unique_ptr<Transfer>> running_;
  std::deque<Finished> finished_;  // outcomes not handed over yet, in completion order
  std::deque<Finished>* handing_ = nullptr;  // those poll() is handing over right now
  uint64_t next_ = 1;
};

}  // namespace eng
