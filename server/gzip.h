// Gzip (zlib) of a whole body, for answers compressed on the fly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ludo_server {

// nullopt if zlib fails.
std::optional<std::string> gzip(std::string_view data, int level = 6);

}  // namespace ludo_server
