// Any bytes as a request body to any endpoint: the server's protocol never
// throws and always answers one JSON object with a status it documents.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <unistd.h>
#include <string>

#include <nlohmann/json.hpp>

#include "config.h"
#include "fuzz_checks.h"
#include "protocol.h"
#include "sqlite_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No limits: a fuzzer's pace is not abuse, and every input should reach
  // the whole path.
  static ludo_server::Config config = [] {
    ludo_server::Config c;
    c.rate_per_address = c.rate_per_device = c.score_rise_per_minute = 0;
    return c;
  }();
  // A real file: the store wants its write-ahead log. One per process,
  // removed at exit.
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / ("ludo-fuzz-" + std::to_string(getpid()) + ".db")).string();
    static std::string keep = p;
    std::atexit([] {
      for (const char* sfx : {"", "-wal", "-shm"}) std::remove((keep + sfx).c_str());
    });
    return p;
  }();
  static ludo_server::SqliteStorage storage(path);
  static ludo_server::Protocol protocol(config, storage);
  if (size == 0) return 0;
  auto endpoint = static_cast<ludo_server::Endpoint>(data[0] % 6);
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  ludo_server::Reply r = protocol.handle(endpoint, body, "127.0.0.1");
  if (r.http_status != 200 && r.http_status != 400 && r.http_status != 401 && r.http_status != 403 &&
      r.http_status != 413 && r.http_status != 503)
    fuzzcheck::fail("unexpected HTTP status", std::to_string(r.http_status));
  nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("status")) fuzzcheck::fail("answer is not a JSON object", r.body);
  return 0;
}
