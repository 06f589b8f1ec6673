/*
 * Turns a request path into an HTTP response from one folder. serve decodes and splits the path,
 * open_under resolves and opens the file, and the body is then picked from a precompressed
 * sibling, a gzip copy held in memory or the file itself; the ETag, 304 and range answers follow
 * from that pick. open has to succeed first, because root_ is the prefix that opened paths are
 * tested against. The gzip cache is shared between concurrent calls and is guarded by cache_mu_.
 */
#include "static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "gzip.h"

namespace ludo_server {

namespace {

constexpr uint64_t kMaxGzipSource = 32u << 20;  // larger files go as they are
// Counts the compressed bytes plus the key bytes; gzipped evicts the oldest entries once the sum
// passes this.
constexpr size_t kMaxCacheBytes = 64u << 20;

std::string lower(std::string s) {
  // The cast matters: std::tolower is undefined for a negative char, which a byte above 0x7F may
  // be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Lowercased text after the last dot, so "/js/App.JS" gives "js". A dot before the last slash
// belongs to a folder: "/a.b/readme" gives an empty string.
std::string extension(const std::string& name) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return lower(name.substr(dot + 1));
}

// The first two tests match prefixes, so a type carrying "; charset=utf-8" still counts.
bool compressible(const std::string& type) {
  return type.rfind("text/", 0) == 0 || type.rfind("application/json", 0) == 0 ||
         type == "application/manifest+json" || type == "image/svg+xml" || type == "application/wasm";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class Decode { ok, bad };

// Decodes into `out`, which holds a partial result when bad is returned. "%2e" becomes 2 * 16 + 14
// = 46, a dot.
Decode percent_decode(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '%') {
      // Both digits must exist: for "%4", i + 2 is 2, equal to the size, so the escape is cut
      // short.
      if (i + 2 >= in.size()) return Decode::bad;
      int h = hex_value(in[i + 1]), l = hex_value(in[i + 2]);
      if (h < 0 || l < 0) return Decode::bad;
      c = static_cast<unsigned char>(h * 16 + l);
      i += 2;
    }
    // Tested after decoding, so "%00" is refused just like a raw control byte. Bytes from 0x80 up
    // pass, which lets UTF-8 names through.
    if (c < 0x20 || c == 0x7F) return Decode::bad;
    out += static_cast<char>(c);
  }
  return Decode::ok;
}

std::string http_date(time_t t) {
  tm g{};
  gmtime_r(&t, &g);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &g);
  return buf;
}

std::optional<time_t> parse_http_date(std::string_view s) {
  // strptime needs a terminated string, which a string_view does not promise.
  std::string text(s);
  tm g{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &g);
  // Text left over after "GMT" makes the date invalid, and the caller then ignores the header.
  if (!end || *end) return std::nullopt;
  return timegm(&g);
}

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> split_list(std::string_view s) {
  std::vector<std::string> out;
  size_t at = 0;
  // at ends as size + 1 after the last item, which stops the loop; empty items, as in "a,,b", are
  // dropped.
  while (at <= s.size()) {
    size_t comma = s.find(',', at);
    if (comma == std::string_view::npos) comma = s.size();
    std::string t = trim(s.substr(at, comma - at));
    if (!t.empty()) out.push_back(t);
    at = comma + 1;
  }
  return out;
}

// Whether Accept-Encoding takes `coding` (q above 0, by name or by "*").
bool accepts(std::string_view header, const std::string& coding) {
  // Kept apart so that an explicit name beats the star wherever each stands: "gzip;q=0, *" refuses
  // gzip but takes br.
  std::optional<bool> named, star;
  for (const std::string& item : split_list(header)) {
    size_t semi = item.find(';');
    std::string name = lower(trim(item.substr(0, semi)));
    bool ok = true;
    if (semi != std::string::npos) {
      std::string param = lower(trim(item.substr(semi + 1)));
      if (param.rfind("q=", 0) == 0) ok = std::strtod(param.c_str() + 2, nullptr) > 0.0;
    }
    if (name == coding) named = ok;
    if (name == "*") star = ok;
  }
  return named ? *named : star.value_or(false);
}

bool etag_matches(std::string_view header, const std::string& etag) {
  for (std::string t : split_list(header)) {
    if (t == "*") return true;
    // Weak comparison: the W/ mark is dropped, so a tag weakened on its way still matches.
    if (t.rfind("W/", 0) == 0) t = t.substr(2);
    if (t == etag) return true;
  }
  return false;
}

struct Range {
  uint64_t first = 0, last = 0;
};

enum class RangeKind { none, one, unsatisfiable };

// "bytes=A-B" | "bytes=A-" | "bytes=-N"; several ranges or another unit
// are read as none (the whole file).
RangeKind parse_range(std::string_view h, uint64_t size, Range& r) {
  std::string v = trim(h);
  if (v.rfind("bytes=", 0) != 0) return RangeKind::none;
  v = trim(v.substr(6));
  if (v.find(',') != std::string::npos) return RangeKind::none;
  size_t dash = v.find('-');
  if (dash == std::string::npos) return RangeKind::none;
  std::string a = trim(v.substr(0, dash)), b = trim(v.substr(dash + 1));
  auto num = [](const std::string& s, uint64_t& out) {
    // Nineteen digits at most always fit in 64 bits, as 9999999999999999999 is below 2^64.
    if (s.empty() || s.size() > 19) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
  };
  uint64_t x = 0, y = 0;
  // Suffix form, the last N bytes. With size 1000, "-200" gives 800 to 999, and "-5000" is widened
  // to the whole file, 0 to 999.
  if (a.empty()) {
    if (!num(b, y)) return RangeKind::none;
    if (y == 0 || size == 0) return RangeKind::unsatisfiable;
    r.first = y >= size ? 0 : size - y;
    r.last = size - 1;
    return RangeKind::one;
  }
  if (!num(a, x)) return RangeKind::none;
  if (!b.empty()) {
    // A reversed range such as "9-3" is malformed and ignored, unlike a start past the end, which
    // is unsatisfiable.
    if (!num(b, y) || y < x) return RangeKind::none;
  } else {
    // An open end is clipped to the last byte below. With size 1000, "900-" gives 900 to 999.
    y = UINT64_MAX;
  }
  if (x >= size) return RangeKind::unsatisfiable;
  r.first = x;
  r.last = std::min(y, size - 1);
  return RangeKind::one;
}

struct Opened {
  std::shared_ptr<OpenFile> file;
  struct stat st {};
};

// `path` resolved (links followed) must lie under `root`, with no segment
// there starting with a dot, and be a regular file.
std::optional<Opened> open_under(const std::string& root, const std::string& path) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return std::nullopt;
  std::string resolved = buf;
  // The slash after the prefix is what tells a root "/srv/www" from its neighbour "/srv/www2/x".
  if (resolved.size() <= root.size() + 1 || resolved.compare(0, root.size(), root) != 0 || resolved[root.size()] != '/')
    return std::nullopt;
  // The search starts at the end of the root, so the root's own path may contain dot folders.
  if (resolved.find("/.", root.size()) != std::string::npos) return std::nullopt;
  // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG test then turns away.
  int fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  Opened o;
  o.file = std::make_shared<OpenFile>(fd);
  // fstat works on the descriptor, so size and time describe the file really opened, even if the
  // name is replaced meanwhile.
  if (fstat(fd, &o.st) != 0 || !S_ISREG(o.st.st_mode)) return std::nullopt;
  return o;
}

// Size and nanosecond mtime in hex, with the suffix inside the quotes: 4096 bytes with "-br"
// starts "1000- and ends -br". The suffix keeps each encoding's tag distinct.
std::string etag_of(const struct stat& st, const char* suffix) {
  char buf[96];
  long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  std::snprintf(buf, sizeof buf, "\"%llx-%llx%s\"", static_cast<unsigned long long>(st.st_size),
                static_cast<unsigned long long>(ns), suffix);
  return buf;
}

}  // namespace

bool StaticFiles::open(const std::string& dir) {
  char buf[PATH_MAX];
  if (!realpath(dir.c_str(), buf)) return false;
  struct stat st {};
  if (stat(buf, &st) != 0 || !S_ISDIR(st.st_mode) || access(buf, R_OK | X_OK) != 0) return false;
  // The resolved form is kept because open_under compares it with resolved paths; a root with
  // links in it would match nothing.
  root_ = buf;
  if (root_ == "/") root_.clear();  // every path is under "/"; keep "" + "/x"
  if (root_.empty()) return false;
  return true;
}

// Only the last extension counts, so "app.js.gz" asked for by name is application/gzip. serve
// passes the requested name, so a sibling sent in its place keeps the original's type.
std::string StaticFiles::content_type(const std::string& name) {
  static const std::unordered_map<std::string, std::string> types = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"wasm", "application/wasm"},
      {"data", "application/octet-stream"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"svg", "image/svg+xml"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"gz", "application/gzip"},
      {"br", "application/octet-stream"},
  };
  auto it = types.find(extension(name));
  return it == types.end() ? "application/octet-stream" : it->second;
}

// For "ludo.0123abcd.wasm", ext is 13 and dot is 4, leaving 13 - 4 - 1 = 8 digits, just enough. A
// base name starting with either dot fails, and the ext == 0 test also keeps ext - 1 from
// wrapping.
bool StaticFiles::immutable_name(const std::string& name) {
  size_t slash = name.rfind('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  size_t ext = base.rfind('.');
  if (ext == std::string::npos || ext == 0) return false;
  size_t dot = base.rfind('.', ext - 1);
  if (dot == std::string::npos || dot == 0) return false;
  size_t digits = ext - dot - 1;
  if (digits < 8) return false;
  for (size_t i = dot + 1; i < ext; ++i) {
    if (hex_value(base[i]) < 0) return false;
  }
  return true;
}

// Returns nullptr when the file can't be read in full and an empty string when gzip doesn't pay;
// serve sends the plain file for both. The lock is not held while reading and compressing, so
// other requests go on. Two threads may thus compress the same key, and the first to insert wins.
std::shared_ptr<const std::string> StaticFiles::gzipped(const std::string& key, int fd, uint64_t size) {
  {
    std::lock_guard<std::mutex> lock(cache_mu_);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
  }
  std::string raw(size, '\0');
  uint64_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, raw.data() + got, size - got, static_cast<off_t>(got));
    // Zero means the file became shorter than the size taken at open; a partial body must not be
    // cached under that ETag.
    if (n <= 0) return nullptr;
    got += static_cast<uint64_t>(n);
  }
  std::optional<std::string> z = gzip(raw);
  if (!z || z->size() >= raw.size()) z = std::string();  // not worth it: remembered as empty
  auto value = std::make_shared<const std::string>(std::move(*z));
  std::lock_guard<std::mutex> lock(cache_mu_);
  auto [it, fresh] = cache_.emplace(key, value);
  if (fresh) {
    cache_order_.push_back(key);
    cache_bytes_ += value->size() + key.size();
    // Oldest insertion goes first. Stopping at one entry keeps the one just added, so `it` stays
    // valid for the return even if that entry alone is over the limit.
    while (cache_bytes_ > kMaxCacheBytes && cache_order_.size() > 1) {
      auto old = cache_.find(cache_order_.front());
      // Subtracted before the erase, which frees both strings; the sum must mirror what was added
      // on insertion.
      cache_bytes_ -= old->second->size() + old->first.size();
      cache_.erase(old);
      cache_order_.pop_front();
    }
  }
  return it->second;
}

// A malformed path gets a 400 here, while nullopt leaves the answer to the caller.
std::optional<HttpResponse> StaticFiles::serve(const HttpRequest& req) {
  HttpResponse res;
  res.head = req.method == "HEAD";
  std::string path;
  if (percent_decode(req.path, path) != Decode::ok || path.empty() || path[0] != '/') {
    res.status = 400;
    res.add("Content-Type", "application/json");
    res.set_body("{\"status\":0,\"error\":\"bad path\"}");
    return res;
  }
  if (path == "/") path = "/index.html";
  if (path.back() == '/') return std::nullopt;  // a folder
  std::string rel;
  // Splits the decoded path, so "%2e%2e" and "%2F" act as ".." and "/". Empty segments vanish:
  // "//a///b" becomes "/a/b".
  for (size_t at = 1; at <= path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string seg = path.substr(at, slash - at);
    at = slash + 1;
    if (seg.empty()) continue;
    if (seg[0] == '.') return std::nullopt;  // dotfiles, "." and ".."
    rel += "/" + seg;
  }
  if (rel.empty()) return std::nullopt;
  const std::string full = root_ + rel;
  std::optional<Opened> file = open_under(root_, full);
  if (!file) return std::nullopt;

  const std::string type = content_type(rel);
  const struct stat& st = file->st;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const std::string last_modified = http_date(st.st_mtim.tv_sec);
  const std::string range_header(req.header("Range"));
  // Ranges count bytes of the file itself, so a wanted range skips every encoding below and
  // body_size stays equal to size.
  const bool want_range = !range_header.empty() && req.method == "GET";

  // The representation: a sibling, gzip made here, or the file itself.
  std::shared_ptr<OpenFile> body_file = file->file;
  std::shared_ptr<const std::string> body_bytes;
  uint64_t body_size = size;
  std::string encoding, etag = etag_of(st, "");
  std::string_view accept = req.header("Accept-Encoding");
  if (!want_range && !accept.empty()) {
    std::optional<Opened> sib;
    // Siblings pass through open_under too, so a link named "x.br" is held to the same root and
    // dot rules.
    if (accepts(accept, "br") && (sib = open_under(root_, full + ".br"))) {
      encoding = "br";
    } else if (accepts(accept, "gzip") && (sib = open_under(root_, full + ".gz"))) {
      encoding = "gzip";
    }
    if (sib) {
      body_file = sib->file;
      body_size = static_cast<uint64_t>(sib->st.st_size);
      etag = etag_of(sib->st, encoding == "br" ? "-br" : "-gz");
    } else if (accepts(accept, "gzip") && compressible(type) && size > 0 && size <= kMaxGzipSource) {
      std::string zetag = etag_of(st, "-gzip");
      // The ETag is part of the key, so an edited file misses the cache and its old copy ages out
      // by eviction.
      auto z = gzipped(full + "\n" + zetag, file->file->fd, size);
      if (z && !z->empty()) {
        encoding = "gzip";
        // The file is let go because the body now comes from memory; only one of the two sources
        // may be set.
        body_file.reset();
        body_bytes = std::move(z);
        body_size = body_bytes->size();
        etag = zetag;
      }
    }
  }

  res.add("Content-Type", type);
  res.add("ETag", etag);
  res.add("Last-Modified", last_modified);
  res.add("Cache-Control", immutable_name(rel) ? "public, max-age=31536000, immutable" : "no-cache");
  res.add("Vary", "Accept-Encoding");
  res.add("Accept-Ranges", "bytes");
  if (!encoding.empty()) res.add("Content-Encoding", encoding);

  std::string_view inm = req.header("If-None-Match");
  bool not_modified = false;
  // If-None-Match, when present, decides alone; the date is not even read, as it is only good to
  // the second.
  if (!inm.empty()) {
    not_modified = etag_matches(inm, etag);
  } else if (auto ims = parse_http_date(req.header("If-Modified-Since"))) {
    // Whole seconds on both sides, since HTTP dates carry no fraction. The time is the original
    // file's, even when a sibling is sent.
    not_modified = st.st_mtim.tv_sec <= *ims;
  }
  if (not_modified) {
    res.status = 304;
    res.head = true;
    return res;
  }

  res.file = body_file;
  res.body = body_bytes;
  res.offset = 0;
  res.length = body_size;
  if (want_range) {
    std::string_view if_range = req.header("If-Range");
    // A stale If-Range turns the request into a plain 200 with the whole file, so a client never
    // joins pieces of two versions.
    bool current = if_range.empty() || trim(if_range) == etag || trim(if_range) == last_modified;
    Range r;
    RangeKind kind = current ? parse_range(range_header, size, r) : RangeKind::none;
    if (kind == RangeKind::unsatisfiable) {
      res.status = 416;
      res.file.reset();
      res.length = 0;
      res.add("Content-Range", "bytes */" + std::to_string(size));
      return res;
    }
    if (kind == RangeKind::one) {
      res.status = 206;
      res.offset = r.first;
      // Both ends are inclusive: "bytes=0-99" of 1000 gives length 100 and "bytes 0-99/1000".
      res.length = r.last - r.first + 1;
      res.add("Content-Range", "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" + std::to_string(size));
    }
  }
  return res;
}

}  // namespace ludo_server
