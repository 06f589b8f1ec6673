/*
 * Gathers log lines in a string under mu_ and writes them to descriptor 2 from a background
 * thread, every 50 ms or sooner once 64 KiB are waiting.
 */
#include "request_log.h"

#include <unistd.h>

#include <chrono>

namespace ludo_server {

namespace {
constexpr size_t kBatch = 64 * 1024;  // written at once past this size
constexpr auto kEvery = std::chrono::milliseconds(50);
}  // namespace

RequestLog::RequestLog() : thread_([this] { run(); }) {}

RequestLog::~RequestLog() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_one();
  thread_.join();
  // run() can leave its loop with lines still pending; with the thread joined, this writes them.
  flush();
}

void RequestLog::add(const std::string& line) {
  bool full;
  {
    std::lock_guard<std::mutex> lock(mu_);
    pending_ += line;
    full = pending_.size() >= kBatch;
  }
  if (full) cv_.notify_one();
}

void RequestLog::flush() {
  // Taken before mu_, so batches are written in the order they were swapped out; add() waits only
  // for the swap.
  std::lock_guard<std::mutex> writing(write_mu_);
  std::string out;
  {
    std::lock_guard<std::mutex> lock(mu_);
    out.swap(pending_);
  }
  size_t at = 0;
  while (at < out.size()) {
    ssize_t n = ::write(2, out.data() + at, out.size() - at);
    if (n <= 0) break;  // a log that cannot be written is dropped
    at += static_cast<size_t>(n);
  }
}

void RequestLog::run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    cv_.wait_for(lock, kEvery, [this] { return stopping_ || pending_.size() >= kBatch; });
    if (pending_.empty()) continue;
    lock.unlock();
    flush();
    lock.lock();
  }
}

}  // namespace ludo_server
