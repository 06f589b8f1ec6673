// Private room codes: six characters that read out and type without doubt,
// so no 0/O and no 1/I.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ludo_server::online {

inline constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr size_t kCodeLength = 6;

std::string fresh_room_code();
// The code as stored (upper case), or nullopt when it cannot be one.
std::optional<std::string> normal_room_code(std::string_view typed);

}  // namespace ludo_server::online
