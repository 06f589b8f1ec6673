/*
 * Writes the new contents beside the target and renames them over it. Links are resolved first,
 * then the bytes are written, synced and closed, and only the rename touches the target's name.
 * Failures from the first write up to the rename go through abandon, which removes the temporary.
 */
#include "store/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace eng {

bool replace_file(const std::string& path, const void* data, size_t size, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = "cannot save " + path + ": " + why;
    return false;
  };
  if (path.empty()) return fail("no file name");
  // Through a link, the file it points at is the one replaced.
  fs::path target = path;
  std::error_code ec;
  if (fs::is_symlink(target, ec)) {
    fs::path real = fs::weakly_canonical(target, ec);
    if (ec) return fail(ec.message());
    target = real;
  }
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail("it is not a regular file");

  fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  static unsigned counter = 0;
  // The process id keeps two running programs apart and the counter two calls in one program. The
  // temporary shares the target's folder because a rename cannot cross file systems.
  fs::path temp = dir / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                         std::to_string(counter++));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(std::strerror(errno));
  // The error number comes in by value, before close and unlink can overwrite errno.
  auto abandon = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return fail(std::strerror(err));
  };
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Space a file system only reserves is found missing here, not at write.
  if (::fsync(fd) != 0) return abandon(errno);
  int rc = ::close(fd);
  // Marks the descriptor as gone even when close failed, so abandon does not close the same number
  // twice.
  fd = -1;
  if (rc != 0) return abandon(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(errno);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace eng
