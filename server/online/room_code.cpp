/*
 * Draws room codes from libsodium's random source and brings typed ones to the stored form.
 */
#include "online/room_code.h"

#include <sodium.h>

namespace ludo_server::online {

// Empty when libsodium cannot start.
std::string fresh_room_code() {
  if (sodium_init() < 0) return {};
  std::string code;
  for (size_t i = 0; i < kCodeLength; ++i)
    code += kCodeAlphabet[randombytes_uniform(static_cast<uint32_t>(kCodeAlphabet.size()))];
  return code;
}

std::optional<std::string> normal_room_code(std::string_view typed) {
  if (typed.size() != kCodeLength) return std::nullopt;
  std::string code;
  for (char c : typed) {
    // Folded before the lookup: 'b' becomes 'B', while 'o' becomes 'O', which the alphabet lacks.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (kCodeAlphabet.find(c) == std::string_view::npos) return std::nullopt;
    code += c;
  }
  return code;
}

}  // namespace ludo_server::online
