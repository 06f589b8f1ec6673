// Splits a line of UTF-8 text into runs that one font draws in one
// direction, in the order they appear on screen: a name may mix Latin with
// Arabic or CJK, which no single system font covers, and Arabic and Hebrew
// read right to left. Pure C++, so the splitting tests without a window.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sdl::text {

struct CodePoint {
  char32_t c;
  size_t at, len;  // its bytes in the text
};

// Invalid bytes each become U+FFFD, so any input decodes.
std::vector<CodePoint> decode(std::string_view s);

bool is_rtl(char32_t c);
// Letters and other characters that set a direction (digits do not).
bool is_strong(char32_t c);
// Combining marks stay in the font of the character they sit on.
bool is_mark(char32_t c);
// ISO 15924 script of a strong character, for the shaper: "Arab", "Hebr",
// "Hani", ...; "Zyyy" for the rest.
const char* script_of(char32_t c);

struct Run {
  size_t begin = 0, end = 0;  // bytes of the text
  int face = 0;
  bool rtl = false;
  const char* script = "Zyyy";
};

struct Line {
  bool rtl = false;       // base direction: that of the first strong character
  std::vector<Run> runs;  // in visual order, left to right
};

// `face_of` answers which font draws a character (0 is the main font).
Line split(std::string_view s, const std::function<int(char32_t)>& face_of);

// The end (in bytes) of the longest head of `s` whose width, measured by
// `width`, is at most `room`; always on a character boundary.
size_t fit_head(std::string_view s, float room, const std::function<float(std::string_view)>& width);

}  // namespace sdl::text
