// The files of a folder (the browser build's page) for GET and HEAD.
//
// - A path is percent-decoded; one holding a NUL or another control byte is
//   400. A segment starting with "." (dotfiles, "..") is 404, so is a path
//   whose resolved target (symbolic links followed) lies outside the folder
//   or is not a regular file. "/" is index.html.
// - Content-Type by extension. ETag (size and modification time) and
//   Last-Modified, with 304 for a matching If-None-Match, or, without one,
//   an If-Modified-Since not older than the file.
// - Cache-Control: a name carrying a content hash, eight or more hex digits
//   between two dots just before the extension (ludo.0123abcd.wasm), is
//   "public, max-age=31536000, immutable"; every other file "no-cache", so
//   the page is revalidated each time.
// - Encodings, by Accept-Encoding: a "NAME.br" or "NAME.gz" file beside the
//   file is sent as it is (br first); text and .wasm without one are gzipped
//   here, once per ETag, and kept in memory. Vary: Accept-Encoding always.
// - One byte range at most ("bytes=A-B", "A-", "-N"), of the file itself
//   (a request with Range is answered uncompressed); a Range with several
//   ranges is answered 200 with the whole file; one past the end is 416.
//   If-Range is honoured with the ETag or the Last-Modified date.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "http_server.h"

namespace ludo_server {

class StaticFiles {
 public:
  // False if `dir` is not a readable folder.
  bool open(const std::string& dir);
  bool is_open() const { return !root_.empty(); }

  // The answer for a GET or HEAD, or nullopt when there is no such file to
  // serve (the caller answers 404, or what else the path means to it).
  std::optional<HttpResponse> serve(const HttpRequest& req);

  // The rules above, for their tests.
  static std::string content_type(const std::string& name);
  static bool immutable_name(const std::string& name);

 private:
  std::shared_ptr<const std::string> gzipped(const std::string& key, int fd, uint64_t size);

  std::string root_;  // resolved, no trailing slash
  std::mutex cache_mu_;
  std::unordered_map<std::string, std::shared_ptr<const std::string>> cache_;
  std::deque<std::string> cache_order_;
  size_t cache_bytes_ = 0;
};

}  // namespace ludo_server
