#include "store/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace eng {

const char* kind_of_file(mode_t m) {
  if (S_ISDIR(m)) return "it is a folder";
  if (S_ISFIFO(m)) return "it is a pipe";
  if (S_ISCHR(m) || S_ISBLK(m)) return "it is a device";
  if (S_ISSOCK(m)) return "it is a socket";
  return "it is not a regular file";
}

Opened open_regular(const std::string& path, int flags, int* fd, std::string* error, struct stat* st) {
  *fd = -1;
  // O_NONBLOCK: the open of a pipe returns at once instead of waiting for a
  // writer; the check below then refuses it.
  const int f = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (f < 0) {
    const int err = errno;
    struct stat ls{};
    // Only a link to nothing is refused; a file that another program made
    // just after the open is missing all the same for this open.
    if (err == ENOENT && (::lstat(path.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode))) return Opened::missing;
    // A socket (or a link to one) cannot be opened at all; say what it is
    // rather than ENXIO.
    if (::stat(path.c_str(), &ls) == 0 && S_ISSOCK(ls.st_mode)) *error = kind_of_file(ls.st_mode);
    else *error = err == ENOENT ? "it is a link to a file that does not exist" : std::strerror(err);
    return Opened::refused;
  }
  struct stat s{};
  if (::fstat(f, &s) != 0) {
    *error = std::strerror(errno);
    ::close(f);
    return Opened::refused;
  }
  if (!S_ISREG(s.st_mode)) {
    *error = kind_of_file(s.st_mode);
    ::close(f);
    return Opened::refused;
  }
  // A regular file never blocks anyway; blocking reads and writes are what
  // the callers expect.
  const int fl = ::fcntl(f, F_GETFL);
  if (fl >= 0) ::fcntl(f, F_SETFL, fl & ~O_NONBLOCK);
  if (st) *st = s;
  *fd = f;
  return Opened::ok;
}

bool absent_or_regular(const std::string& path, std::string* error) {
  struct stat s{};
  if (::stat(path.c_str(), &s) != 0) {
    if (errno != ENOENT) {
      *error = std::strerror(errno);
      return false;
    }
    struct stat ls{};
    if (::lstat(path.c_str(), &ls) != 0) return true;
    // Made since the look above (another copy of the game creating it): look
    // again; only a link to nothing stays refused.
    if (S_ISLNK(ls.st_mode) && ::stat(path.c_str(), &s) != 0) {
      *error = "it is a link to a file that does not exist";
      return false;
    }
    if (!S_ISLNK(ls.st_mode)) s = ls;
  }
  if (S_ISREG(s.st_mode)) return true;
  *error = kind_of_file(s.st_mode);
  return false;
}

}  // namespace eng
