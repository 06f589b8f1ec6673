// Writing a whole file so that it is either all there or not changed at
// all: the bytes go to a temporary name in the same folder, are synced, and
// the name is then moved over the old one.
#pragma once

#include <cstddef>
#include <string>

namespace eng {

// Replaces (or creates) `path` with `size` bytes. On failure (a full disk,
// a folder that cannot be written, a name that is not a regular file) it
// leaves no file behind, keeps any old one, and sets `error` to a message
// naming the path.
bool replace_file(const std::string& path, const void* data, size_t size, std::string* error);

}  // namespace eng
