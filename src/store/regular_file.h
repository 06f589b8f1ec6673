// Opening a file of the data folder without trusting what its name points
// at: the open of a pipe with no writer blocks for good, a read of one blocks
// until someone writes, and a device may never end. So a name is opened
// without blocking, the opened thing is looked at, and only a regular file
// is kept.
#pragma once

#include <sys/stat.h>

#include <string>

namespace eng {

enum class Opened { ok, missing, refused };

// Opens `path` with `flags` (O_RDONLY, O_RDWR, ...; O_CLOEXEC and O_NOCTTY
// are added). On `ok`, `*fd` is a blocking descriptor of a regular file and
// `*st` (when given) its status. `missing`: nothing of that name exists.
// `refused`: `*error` says why, without the path ("it is a pipe", "it is a
// link to a file that does not exist", strerror's words).
Opened open_regular(const std::string& path, int flags, int* fd, std::string* error, struct stat* st = nullptr);

// Checks a name that another library will open (SQLite opens its own files):
// true when nothing of that name exists or it is a regular file; otherwise
// false with the reason. It opens nothing, so it cannot block.
bool absent_or_regular(const std::string& path, std::string* error);

// Words for a file type that is not a regular file.
const char* kind_of_file(mode_t mode);

}  // namespace eng
