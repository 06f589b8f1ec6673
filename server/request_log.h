// The request log on stderr, one line per request, written in batches by a
// thread of its own: the network threads never wait on the log's file.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace ludo_server {

class RequestLog {
 public:
  RequestLog();
  // Writes what is left.
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  void add(const std::string& line);  // with its newline
  // Writes every line added so far.
  void flush();

 private:
  void run();
  std::mutex mu_;
  std::condition_variable cv_;
  std::string pending_;
  bool stopping_ = false;
  std::mutex write_mu_;  // one writer at a time, in order
  std::thread thread_;
};

}  // namespace ludo_server
