/*
 * Reads files within fixed bounds and makes text fit for one-line messages. Whole-file reads go
 * through open_regular and fill the caller's text only on success; the positioned read works on a
 * descriptor the caller keeps open.
 */
#include "store/file_read.h"

#include "store/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace eng {

FileRead read_regular_file(const std::string& path, size_t max_bytes, std::string* text, std::string* error) {
  int fd = -1;
  struct stat st{};
  switch (open_regular(path, O_RDONLY, &fd, error, &st)) {
    case Opened::missing: return FileRead::missing;
    case Opened::refused: return FileRead::failed;
    case Opened::ok: break;
  }
  auto too_large = [&] {
    *error = "it is larger than " + std::to_string(max_bytes) + " bytes";
    ::close(fd);
    return FileRead::failed;
  };
  // Refuses an oversized file before reading a byte; the check in the loop covers growth after
  // this point.
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return too_large();
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = std::strerror(errno);
      ::close(fd);
      return FileRead::failed;
    }
    if (n == 0) break;
    // The file may have grown since it was measured.
    if (out.size() + static_cast<size_t>(n) > max_bytes) return too_large();
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  *text = std::move(out);
  return FileRead::ok;
}

// Uses pread, so the descriptor's own file position does not move. On false, part of the buffer
// may already be filled.
bool read_exact_at(int fd, void* to, size_t len, long long at) {
  auto* p = static_cast<unsigned char*>(to);
  while (len > 0) {
    const ssize_t r = ::pread(fd, p, len, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    at += r;
    len -= static_cast<size_t>(r);
  }
  return true;
}

std::string printable(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// The limit counts bytes before escaping, so 60 control bytes still print as 240 characters. If a
// two-byte character sits at bytes 59 and 60, s[60] is a continuation byte, n drops to 59 and the
// whole character is left out.
std::string printable_cut(const std::string& s, size_t max) {
  if (s.size() <= max) return printable(s);
  size_t n = max;
  // Cut on a character boundary of UTF-8.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return printable(s.substr(0, n)) + "...";
}

}  // namespace eng
