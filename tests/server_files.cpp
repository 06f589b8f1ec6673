// The page's files (--web-root): what may be served and what not, types,
// revalidation, caching, ranges and encodings, through the real program.
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>

#include "server_harness.h"
#include "server_wire.h"

using namespace server_test;

namespace {

// Inflates a complete gzip body in memory. Input that doesn't reach a proper end of stream, such
// as plain or cut-off bytes, gives the marker text instead, so a comparison fails with something
// readable.
std::string gunzip(const std::string& in) {
  z_stream z{};
  // 15 is the largest window; adding 16 makes zlib accept a gzip header only, so a body in bare
  // zlib format fails here.
  inflateInit2(&z, 15 + 16);
  std::string out;
  char buf[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  // Z_OK means there is more to do. Input that ends early can't loop for ever: inflate then makes
  // no progress and returns Z_BUF_ERROR.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is the room left over, so the difference is what this round produced.
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "<not gzip>";
}

// The stream is a temporary, closed when the statement ends, so the bytes are in the file before
// the next step runs. Binary mode keeps sizes exact for the range and length checks.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The tests share one site folder and one child server, made once for the suite. They only send
// GET and HEAD, so none changes what another sees. The folder is complete before the server
// starts.
class Files : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    fs::path root = dir_->path() / "site";
    std::string script;
    for (int i = 0; i < 400; ++i) script += "console.log('line " + std::to_string(i) + "');\n";
    // The length is given because the literal starts with a NUL; without it the string would be
    // empty.
    wasm_ = std::string("\0asm\1\0\0\0", 8);
    // Repeating text, so it compresses well: 8 + 17400 = 17408 bytes, which the size check in the
    // encodings test relies on.
    for (int i = 0; i < 3000; ++i) wasm_ += "func" + std::to_string(i % 50);
    write(root / "index.html", "<!doctype html><title>Ludo</title>");
    write(root / "ludo.js", script);
    write(root / "ludo.wasm", wasm_);
    // This would shrink well too, so a plain reply shows that the type decided, not the gain.
    write(root / "ludo.data", std::string(3000, 'd'));
    write(root / "app.0123abcd.js", script);
    // Not real Brotli. The body arriving as exactly this text proves that the stored sibling was
    // sent.
    write(root / "app.0123abcd.js.br", "BROTLI-BYTES");
    write(root / "style.css", "body { margin: 0 }\n");
    write(root / "style.css.gz", "GZIP-BYTES");
    write(root / "manifest.webmanifest", "{}");
    write(root / "icon.png", "PNG");
    write(root / "font.woff2", "W2");
    write(root / "font.ttf", "TT");
    write(root / "pic.svg", "<svg/>");
    write(root / "data.json", "[]");
    write(root / ".secret", "hidden");
    write(root / ".git" / "config", "hidden");
    write(root / "sub" / "page.html", "<p>sub</p>");
    // Beside the root, not in it, so that "../outside/secret.txt" names a file that does exist.
    write(dir_->path() / "outside" / "secret.txt", "outside the root");
    fs::create_symlink(dir_->path() / "outside" / "secret.txt", root / "out.txt");
    fs::create_symlink(dir_->path() / "outside", root / "outdir");
    // A relative target is resolved from the folder holding the link, so this one and the next
    // stay within the root.
    fs::create_symlink("index.html", root / "home.html");
    fs::create_symlink(".secret", root / "shown.txt");
    // The bytes of index.html as written, for the range checks.
    server_ = new ChildServer({"--port", "0", "--database", dir_->file("f.db"), "--web-root", root.string()}, dir_->file("log"));
    // port() waits for the child's first line and stays 0 if that isn't the listening line; the
    // message then shows what was printed.
    ASSERT_GT(server_->port(), 0) << server_->first_line();
  }
  static void TearDownTestSuite() {
    // The server goes first: its destructor kills the child and waits for it, so nothing uses the
    // folder while it is removed.
    delete server_;
    delete dir_;
  }
  // `headers` must be whole lines, each ending in CRLF, as only the closing blank line is added
  // here. When no reply arrives the test is marked failed and goes on with an empty reply.
  static WireReply get(const std::string& path, const std::string& headers = "", const char* method = "GET") {
    auto r = exchange(server_->port(), std::string(method) + " " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n",
                      std::string(method) == "HEAD");
    EXPECT_TRUE(r) << path;
    return r ? *r : WireReply{};
  }
  static TempDir* dir_;
  static ChildServer* server_;
  static std::string wasm_;
};
TempDir* Files::dir_ = nullptr;
ChildServer* Files::server_ = nullptr;
std::string Files::wasm_;

// The paths go out as written, so no client library tidies up the ".." or the escapes before the
// server sees them.
TEST_F(Files, OnlyRegularFilesUnderTheRootAreServed) {
  struct Case {
    const char* path;
    int status;
  } cases[] = {
      {"/", 200},
      {"/index.html", 200},
      {"/sub/page.html", 200},
      {"/home.html", 200},  // a link that stays inside
      {"/out.txt", 404},    // a link to a file outside
      {"/outdir/secret.txt", 404},
      {"/../outside/secret.txt", 404},
      {"/%2e%2e/outside/secret.txt", 404},
      {"/sub/..%2f..%2foutside/secret.txt", 404},
      {"/.secret", 404},
      {"/.git/config", 404},
      {"/%2esecret", 404},
      {"/shown.txt", 404},  // a link to a dotfile
      {"/sub", 404},
      {"/sub/", 404},
      {"/nothing.html", 404},
      {"/index.html%00.png", 400},
      {"/%00", 400},
      {"/index%0a.html", 400},
      {"/index.html%zz", 400},
  };
  for (const Case& c : cases) {
    WireReply r = get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    // Checked whatever the status, so a refusal that leaks the file's text fails too.
    EXPECT_EQ(r.body.find("outside the root"), std::string::npos) << c.path;
    EXPECT_EQ(r.body.find("hidden"), std::string::npos) << c.path;
    if (c.status != 200) {
      EXPECT_EQ(json::parse(r.body, nullptr, false)["status"], 0) << c.path;
    }
  }
  EXPECT_EQ(get("/").body, "<!doctype html><title>Ludo</title>");
  // The endpoints still answer beside the files.
  EXPECT_EQ(get("/leaderboard").status, 405);
}

TEST_F(Files, TypesAndCacheRules) {
  struct Case {
    const char* path;
    const char* type;
    const char* cache;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8", "no-cache"},
      {"/ludo.js", "text/javascript; charset=utf-8", "no-cache"},
      {"/ludo.wasm", "application/wasm", "no-cache"},
      {"/ludo.data", "application/octet-stream", "no-cache"},
      {"/app.0123abcd.js", "text/javascript; charset=utf-8", "public, max-age=31536000, immutable"},
      {"/style.css", "text/css; charset=utf-8", "no-cache"},
      {"/manifest.webmanifest", "application/manifest+json", "no-cache"},
      {"/icon.png", "image/png", "no-cache"},
      {"/font.woff2", "font/woff2", "no-cache"},
      {"/font.ttf", "font/ttf", "no-cache"},
      {"/pic.svg", "image/svg+xml", "no-cache"},
      {"/data.json", "application/json", "no-cache"},
  };
  for (const Case& c : cases) {
    WireReply r = get(c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.header("content-type"), c.type) << c.path;
    EXPECT_EQ(r.header("cache-control"), c.cache) << c.path;
    // Expected even for types sent plain, and though these requests offer no encoding.
    EXPECT_EQ(r.header("vary"), "Accept-Encoding") << c.path;
    EXPECT_TRUE(r.has("etag") && r.has("last-modified")) << c.path;
  }
  // The hash rule: eight or more hex digits between two dots before the extension.
  std::pair<const char*, bool> names[] = {{"a.0123abcd.js", true},  {"a.0123ABCDEF99.wasm", true}, {"a.0123abc.js", false},
                                          {"a.0123abcg.js", false}, {"0123abcd.js", false},        {"a.0123abcd", false}};
  // The refused names each miss one part: seven digits, a "g", no dot before the digits, no
  // extension after them.
  for (auto [name, immutable] : names) EXPECT_EQ(ludo_server::StaticFiles::immutable_name(name), immutable) << name;
}

TEST_F(Files, RevalidationAnswers304) {
  WireReply first = get("/ludo.js");
  std::string etag = first.header("etag"), modified = first.header("last-modified");
  // An empty tag would make the conditions below meaningless, so the test stops here.
  ASSERT_FALSE(etag.empty());
  struct Case {
    std::string headers;
    int status;
  } cases[] = {
      {"If-None-Match: " + etag + "\r\n", 304},
      {"If-None-Match: \"other\", W/" + etag + "\r\n", 304},
      {"If-None-Match: *\r\n", 304},
      {"If-None-Match: \"other\"\r\n", 200},
      {"If-Modified-Since: " + modified + "\r\n", 304},
      {"If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\r\n", 200},
      {"If-Modified-Since: not a date\r\n", 200},
      // If-None-Match wins over If-Modified-Since.
      {"If-None-Match: \"other\"\r\nIf-Modified-Since: " + modified + "\r\n", 200},
  };
  for (const Case& c : cases) {
    WireReply r = get("/ludo.js", c.headers);
    EXPECT_EQ(r.status, c.status) << c.headers;
    // A 304 has no body but repeats the tag and the cache rule.
    if (c.status == 304) {
      EXPECT_TRUE(r.body.empty());
      EXPECT_EQ(r.header("etag"), etag);
      EXPECT_EQ(r.header("cache-control"), "no-cache");
    }
  }
  // A representation of its own has its own tag.
  WireReply z = get("/ludo.js", "Accept-Encoding: gzip\r\n");
  EXPECT_NE(z.header("etag"), etag);
  // The tag is compared with that of the encoding this request would get, so the gzip tag matches
  // only along with gzip.
  EXPECT_EQ(get("/ludo.js", "Accept-Encoding: gzip\r\nIf-None-Match: " + z.header("etag") + "\r\n").status, 304);
}

TEST_F(Files, AtMostOneRange) {
  // Must equal index.html as the set-up writes it: 34 bytes, so "bytes=-4" becomes 30-33/34 and
  // "bytes=5-100000" is cut to 5-33/34.
  const std::string page = "<!doctype html><title>Ludo</title>";
  const std::string size = std::to_string(page.size());
  std::string many = "bytes=0-";
  // With the first, 201 ranges that each cover the page: sent one by one they would be 6834 bytes
  // for a 34-byte file.
  for (int i = 0; i < 200; ++i) many += ",0-" + std::to_string(page.size() - 1);
  struct Case {
    std::string range;
    int status;
    std::string body;
    std::string content_range;
  } cases[] = {
      {"bytes=0-8", 206, page.substr(0, 9), "bytes 0-8/" + size},
      {"bytes=10-", 206, page.substr(10), "bytes 10-" + std::to_string(page.size() - 1) + "/" + size},
      {"bytes=-4", 206, page.substr(page.size() - 4), "bytes " + std::to_string(page.size() - 4) + "-" + std::to_string(page.size() - 1) + "/" + size},
      {"bytes=5-100000", 206, page.substr(5), "bytes 5-" + std::to_string(page.size() - 1) + "/" + size},
      {"bytes=100000-", 416, "", "bytes */" + size},
      {"bytes=-0", 416, "", "bytes */" + size},
      {many, 200, page, ""},  // several ranges: the whole file, once
      {"bytes=0-1,5-6", 200, page, ""},
      {"bytes=9-2", 200, page, ""},
      {"lines=1-2", 200, page, ""},
  };
  for (const Case& c : cases) {
    // Gzip is offered, yet the reply must stay plain, since the offsets count bytes of the file
    // itself.
    WireReply r = get("/index.html", "Range: " + c.range + "\r\nAccept-Encoding: gzip\r\n");
    EXPECT_EQ(r.status, c.status) << c.range.substr(0, 40);
    EXPECT_EQ(r.body, c.body) << c.range.substr(0, 40);
    EXPECT_EQ(r.header("content-range"), c.content_range) << c.range.substr(0, 40);
    EXPECT_FALSE(r.has("content-encoding")) << c.range.substr(0, 40);
  }
  std::string etag = get("/index.html").header("etag");
  EXPECT_EQ(get("/index.html", "Range: bytes=0-3\r\nIf-Range: " + etag + "\r\n").status, 206);
  // With a stale tag the whole file comes back, so a client can't join parts of two versions.
  EXPECT_EQ(get("/index.html", "Range: bytes=0-3\r\nIf-Range: \"stale\"\r\n").status, 200);
}

TEST_F(Files, EncodingsBySiblingOrMadeHere) {
  // Fetched without an offer of gzip, so it is plain; app.0123abcd.js was written from the same
  // text.
  std::string script = get("/ludo.js").body;
  struct Case {
    const char* path;
    const char* accept;
    const char* encoding;  // "" for none
    std::string body;      // what the body decodes to
  } cases[] = {
      {"/app.0123abcd.js", "gzip, deflate, br", "br", "BROTLI-BYTES"},
      {"/app.0123abcd.js", "br;q=0, gzip", "gzip", script},  // made here: no .gz beside it
      {"/style.css", "gzip, br", "gzip", "GZIP-BYTES"},       // the sibling as it is
      {"/style.css", "identity", "", "body { margin: 0 }\n"},
      {"/ludo.wasm", "gzip", "gzip", wasm_},
      {"/ludo.wasm", "*", "gzip", wasm_},
      {"/ludo.wasm", "gzip;q=0", "", wasm_},
      {"/ludo.wasm", "", "", wasm_},
      {"/ludo.data", "gzip", "", std::string(3000, 'd')},  // not text
      {"/icon.png", "gzip, br", "", "PNG"},
  };
  for (const Case& c : cases) {
    // An empty `accept` sends no header at all, which is a different case from "identity".
    std::string h = *c.accept ? std::string("Accept-Encoding: ") + c.accept + "\r\n" : "";
    WireReply r = get(c.path, h);
    EXPECT_EQ(r.status, 200) << c.path << " " << c.accept;
    EXPECT_EQ(r.header("content-encoding"), c.encoding) << c.path << " " << c.accept;
    EXPECT_EQ(r.header("vary"), "Accept-Encoding") << c.path;
    // Only gzip made by the server is unpacked. The stored sibling is no gzip stream; its "GZIP"
    // prefix marks it for comparison as it is.
    std::string body = std::string(c.encoding) == "gzip" && c.body.rfind("GZIP", 0) != 0 ? gunzip(r.body) : r.body;
    EXPECT_EQ(body, c.body) << c.path << " " << c.accept;
    if (std::string(c.encoding) == "gzip" && c.body == wasm_) {
      // Under 4352 of 17408 bytes, so the body was really compressed and not just wrapped.
      EXPECT_LT(r.body.size(), wasm_.size() / 4);
    }
  }
  // Made once: the same bytes, the same tag, again.
  WireReply a = get("/ludo.wasm", "Accept-Encoding: gzip\r\n"), b = get("/ludo.wasm", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(a.body, b.body);
  EXPECT_EQ(a.header("etag"), b.header("etag"));
  // HEAD: the same header, no body.
  WireReply head = get("/ludo.wasm", "Accept-Encoding: gzip\r\n", "HEAD");
  EXPECT_EQ(head.status, 200);
  // The length is that of the gzip body a GET would bring, not of the file on disk.
  EXPECT_EQ(head.header("content-length"), std::to_string(a.body.size()));
  EXPECT_TRUE(head.body.empty());
}

}  // namespace
