/*
 * Renames a file and then syncs its folder through a replaceable function pointer.
 */
#include "store/durable_rename.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace eng {

FolderSync folder_sync = ::fsync;

bool sync_folder(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = folder_sync(fd) == 0;
  ::close(fd);
  return ok;
}

bool rename_durably(const std::string& from, const std::string& to, const std::string& dir, std::string* error) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  // The file already has its new name here, so a failed sync still returns true and error carries
  // only a warning.
  if (!sync_folder(dir)) *error = std::string("the move may not survive a power cut: ") + std::strerror(errno);
  return true;
}

}  // namespace eng
