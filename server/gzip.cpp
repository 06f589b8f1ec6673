/*
 * Compresses a whole buffer in one zlib call and returns it in gzip framing.
 */
#include "gzip.h"

#include <zlib.h>

namespace ludo_server {

std::optional<std::string> gzip(std::string_view data, int level) {
  z_stream z{};
  // 15 + 16: the gzip wrapper rather than raw zlib.
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  // deflateBound is the worst case for this stream, so one Z_FINISH call has room to end it;
  // total_out then cuts the string to the bytes written.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace ludo_server
