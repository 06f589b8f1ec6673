// Any bytes to the server. A first byte below 0xF0 picks an endpoint and the
// rest is its body (the online endpoints too): the protocol never throws and always answers one JSON
// object with a status it documents. From 0xF0 up the rest is the bytes of a
// connection: the HTTP layer reads one request as a socket would (refused
// with 400, 413 or 431, or complete within the bytes given), and a complete
// GET or HEAD goes to the page's files, a POST to the protocol.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>
#include <string>

#include <nlohmann/json.hpp>

#include "config.h"
#include "fuzz_checks.h"
#include "http_server.h"
#include "online/service.h"
#include "protocol.h"
#include "sqlite_storage.h"
#include "static_files.h"

namespace {

namespace fs = std::filesystem;

// A real folder: the store wants its write-ahead log, the files a root.
// One per process, removed at exit.
const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("ludo-fuzz-" + std::to_string(getpid()));
    fs::create_directories(d / "site" / "sub");
    fs::create_directories(d / "outside");
    std::ofstream(d / "site" / "index.html") << "<p>page</p>";
    std::ofstream(d / "site" / "a.0123abcd.js") << "let a = 1; let b = 2; let c = 3; let d = 4;";
    std::ofstream(d / "site" / "a.0123abcd.js.gz") << "not really gzip";
    std::ofstream(d / "site" / "sub" / "x.wasm") << std::string(300, 'w');
    std::ofstream(d / "site" / ".hidden") << "hidden";
    std::ofstream(d / "outside" / "secret") << "secret";
    std::error_code ec;
    fs::create_symlink(d / "outside" / "secret", d / "site" / "link", ec);
    static std::string keep = d.string();
    std::atexit([] {
      std::error_code e;
      fs::remove_all(keep, e);
    });
    return d;
  }();
  return dir;
}

void check_json(const ludo_server::Reply& r) {
  if (r.http_status != 200 && r.http_status != 400 && r.http_status != 401 && r.http_status != 403 &&
      r.http_status != 404 && r.http_status != 409 && r.http_status != 413 &&
      r.http_status != 429 && r.http_status != 503)
    fuzzcheck::fail("unexpected HTTP status", std::to_string(r.http_status));
  nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("status")) fuzzcheck::fail("answer is not a JSON object", r.body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No limits: a fuzzer's pace is not abuse, and every input should reach
  // the whole path.
  static ludo_server::Config config = [] {
    ludo_server::Config c;
    c.rate_per_address = c.rate_per_device = c.score_rise_per_minute = 0;
    return c;
  }();
  static ludo_server::SqliteStorage storage((scratch() / "fuzz.db").string());
  static ludo_server::Protocol protocol(config, storage);
  static ludo_server::StaticFiles& files = *[] {
    auto* f = new ludo_server::StaticFiles;
    if (!f->open((scratch() / "site").string())) fuzzcheck::fail("cannot open the site folder", "");
    return f;
  }();
  // Online matches in memory; a wait never holds, so every request answers at once.
  static ludo_server::online::FirstUseTokens tokens;
  static ludo_server::online::OnlineService& online = *[] {
    auto* o = new ludo_server::online::OnlineService(ludo_server::online::Settings{}, nullptr, tokens);
    o->release_waits();
    return o;
  }();
  if (size == 0) return 0;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] < 0xF0) {
    const unsigned pick = data[0] % 17;
    if (pick < 6) {
      check_json(protocol.handle(static_cast<ludo_server::Endpoint>(pick), rest, "127.0.0.1"));
      return 0;
    }
    bool answered = false;
    online.handle(static_cast<ludo_server::online::OnlineEndpoint>(pick - 6), rest, [&](ludo_server::Reply x) {
      check_json(x);
      answered = true;
    });
    if (!answered) fuzzcheck::fail("online request not answered", rest);
    return 0;
  }

  ludo_server::HttpLimits limits;
  limits.max_header_bytes = 1024;
  limits.max_header_count = 16;
  limits.max_body_bytes = 512;
  ludo_server::ParsedRequest p = ludo_server::parse_request(rest, limits);
  if (p.status != 0 && p.status != 400 && p.status != 413 && p.status != 431)
    fuzzcheck::fail("unexpected refusal", std::to_string(p.status));
  if (p.status != 0 && p.complete) fuzzcheck::fail("refused and complete", p.why);
  if (!p.complete) return 0;
  if (p.consumed > rest.size()) fuzzcheck::fail("read past the bytes", std::to_string(p.consumed));
  if (p.request.body.size() > limits.max_body_bytes) fuzzcheck::fail("body over the limit", std::to_string(p.request.body.size()));
  const ludo_server::HttpRequest& req = p.request;
  if (req.method == "GET" || req.method == "HEAD") {
    std::optional<ludo_server::HttpResponse> r = files.serve(req);
    if (!r) return 0;
    int s = r->status;
    if (s != 200 && s != 206 && s != 304 && s != 400 && s != 416) fuzzcheck::fail("unexpected file status", std::to_string(s));
    if (r->body && (r->body->find("secret") != std::string::npos || r->body->find("hidden") != std::string::npos))
      fuzzcheck::fail("served what is out of reach", req.target);
    if (r->file && s == 206 && r->length == 0) fuzzcheck::fail("an empty range", req.target);
    return 0;
  }
  if (req.method == "POST") check_json(protocol.handle(static_cast<ludo_server::Endpoint>(req.path.size() % 6), req.body, "127.0.0.1"));
  return 0;
}
