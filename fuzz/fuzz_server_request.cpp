// Any bytes as a request body to any endpoint, the online ones too: the
// server's protocol never throws and always answers one JSON object with a
// status it documents.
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
#include "online/service.h"
#include "protocol.h"
#include "sqlite_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ludo_server::Config config;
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
  // Online matches in memory; a wait never holds, so every request answers at once.
  static ludo_server::online::FirstUseTokens tokens;
  static ludo_server::online::OnlineService online(ludo_server::online::Settings{}, nullptr, tokens);
  static const bool released = (online.release_waits(), true);
  (void)released;
  if (size == 0) return 0;
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  ludo_server::Reply r;
  const unsigned pick = data[0] % 17;
  if (pick < 6) {
    r = protocol.handle(static_cast<ludo_server::Endpoint>(pick), body);
  } else {
    bool answered = false;
    online.handle(static_cast<ludo_server::online::OnlineEndpoint>(pick - 6), body, [&](ludo_server::Reply x) {
      r = std::move(x);
      answered = true;
    });
    if (!answered) fuzzcheck::fail("online request not answered", body);
  }
  const int st = r.http_status;
  if (st != 200 && st != 400 && st != 403 && st != 404 && st != 409 && st != 413 && st != 503)
    fuzzcheck::fail("unexpected HTTP status", std::to_string(st));
  nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("status")) fuzzcheck::fail("answer is not a JSON object", r.body);
  return 0;
}
