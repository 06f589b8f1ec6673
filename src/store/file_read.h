// Reading small text files that come from outside (settings, input scripts)
// without trusting what the name points at: a pipe would block for ever and
// a device would never end, so only regular files are read, up to a limit.
#pragma once

#include <cstddef>
#include <string>

namespace eng {

enum class FileRead { ok, missing, failed };

// Reads `path` whole into `text`. `missing` only when nothing of that name
// exists (a link to nothing or a loop of links is `failed`); `failed` sets
// `error` to the reason without the path ("it is a folder", "it is larger
// than 65536 bytes", ...).
FileRead read_regular_file(const std::string& path, size_t max_bytes, std::string* text, std::string* error);

// Reads exactly `len` bytes of the open file `fd` from byte `at`, through
// short reads and interruptions; false at the file's end or on an error.
bool read_exact_at(int fd, void* to, size_t len, long long at);

// `s` with control bytes and DEL shown as \xNN, so a message prints on one
// line and cannot move the terminal's cursor.
std::string printable(const std::string& s);

// printable(s) cut to about `max` bytes, with "..." when cut.
std::string printable_cut(const std::string& s, size_t max = 60);

}  // namespace eng
