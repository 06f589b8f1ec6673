/*
 * Turns a line of UTF-8 into runs ready to draw from left to right, and finds how much of a text
 * fits a given width. To split a line, the code decodes it, takes a base direction from the first
 * strong character, gives each character a level, groups neighbours that agree on font, level and
 * script, and then puts the groups in screen order. The width search cuts between the same decoded
 * characters. Results are byte offsets into the caller's text, taken from the positions recorded
 * while decoding.
 */
#include "platform/sdl/text_runs.h"

#include <algorithm>

namespace sdl::text {

std::vector<CodePoint> decode(std::string_view s) {
  std::vector<CodePoint> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length; 0 marks a byte that cannot start a character, such as a
    // stray continuation byte 0x82.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    bool ok = n != 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      ok = (d & 0xC0) == 0x80;
      // Each continuation byte adds six bits: C3 A9 starts as 3, then 3 << 6 | 0x29 gives 0xE9.
      cp = (cp << 6) | (d & 0x3F);
    }
    // Smallest value allowed for each length, indexed by n. C0 80 decodes to 0, below 0x80, so
    // this overlong form is refused, as are surrogates.
    static const char32_t min_cp[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < min_cp[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back({0xFFFD, i, 1});
      // Skip one byte only, so a valid character right after a broken one is still found. A text
      // ending in E2 82 gives two U+FFFD.
      ++i;
      continue;
    }
    out.push_back({cp, i, n});
    i += n;
  }
  return out;
}

bool is_rtl(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

namespace {
bool is_digit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9);
}
}  // namespace

bool is_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0591 && c <= 0x05BD) || (c >= 0x05BF && c <= 0x05C7) ||
         (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
         (c >= 0x06D6 && c <= 0x06ED) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D;
}

bool is_strong(char32_t c) {
  // Must come first: Arabic digits and vowel marks lie inside the range is_rtl accepts and would
  // otherwise count as strong.
  if (is_digit(c) || is_mark(c)) return false;
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  // Latin-1 punctuation and symbols, general punctuation, symbols and
  // emoji carry no direction.
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;
  if (c >= 0x3000 && c <= 0x303F) return false;
  if ((c >= 0xFE10 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF20)) return false;
  if (c >= 0x1F000 && c <= 0x1FAFF) return false;
  if (c == 0xFFFD) return false;
  // Arabic punctuation inside the Arabic block.
  if (c == 0x060C || c == 0x061B || c == 0x061F || c == 0x066A || c == 0x066B || c == 0x066C) return false;
  return true;
}

const char* script_of(char32_t c) {
  // Hebrew is tested before is_rtl, which covers both Hebrew blocks and would label them "Arab".
  if (c >= 0x0590 && c <= 0x05FF) return "Hebr";
  if (c >= 0xFB1D && c <= 0xFB4F) return "Hebr";
  if (is_rtl(c)) return "Arab";
  if ((c >= 0x0370 && c <= 0x03FF) || (c >= 0x1F00 && c <= 0x1FFF)) return "Grek";
  if (c >= 0x0400 && c <= 0x052F) return "Cyrl";
  if (c >= 0x3040 && c <= 0x30FF) return "Kana";
  if (c >= 0x1100 && c <= 0x11FF) return "Hang";
  if (c >= 0xAC00 && c <= 0xD7AF) return "Hang";
  if ((c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF)) return "Hani";
  if (is_strong(c)) return "Latn";
  return "Zyyy";
}

Line split(std::string_view s, const std::function<int(char32_t)>& face_of) {
  Line line;
  std::vector<CodePoint> cps = decode(s);
  if (cps.empty()) return line;
  for (const CodePoint& p : cps)
    if (is_strong(p.c)) {
      line.rtl = is_rtl(p.c);
      break;
    }
  // Even levels read left to right, odd ones right to left.
  const int base = line.rtl ? 1 : 0;

  // Each character's direction: strong ones their own; digits left to right,
  // but counted with a preceding right-to-left letter when neutrals between
  // them are resolved; neutrals take the direction on both sides, else the base.
  enum Dir { L, R, N };
  const size_t n = cps.size();
  std::vector<Dir> dir(n, N), as(n, N);  // as: direction seen by neighbouring neutrals
  std::vector<bool> digit(n, false);
  bool last_r = line.rtl;
  for (size_t i = 0; i < n; ++i) {
    char32_t c = cps[i].c;
    if (is_strong(c)) {
      dir[i] = as[i] = is_rtl(c) ? R : L;
      last_r = dir[i] == R;
    } else if (is_digit(c)) {
      digit[i] = true;
      dir[i] = L;
      as[i] = last_r ? R : L;
    }
  }
  // Marks follow the character before them.
  for (size_t i = 1; i < n; ++i)
    if (is_mark(cps[i].c) && dir[i] == N) dir[i] = dir[i - 1], as[i] = as[i - 1], digit[i] = digit[i - 1];
  std::vector<int> level(n, base);
  const Dir base_dir = line.rtl ? R : L;
  for (size_t i = 0; i < n;) {
    if (dir[i] != N) {
      if (dir[i] == R) {
        level[i] = 1;
      } else if (digit[i]) {
        // After a right-to-left letter a number gets level 2 even in a left-to-right line, so it
        // moves with the level 1 text around it.
        level[i] = (base == 1 || as[i] == R) ? 2 : 0;
      } else {
        level[i] = base == 1 ? 2 : 0;
      }
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && dir[j] == N) ++j;
    Dir before = i == 0 ? base_dir : as[i - 1];
    Dir after = j == n ? base_dir : as[j];
    // In "abc", a space, two Hebrew letters and "!", the "!" has R before it and the base L after
    // it, so it takes L and stays at the right end.
    Dir d = before == after ? before : base_dir;
    for (size_t k = i; k < j; ++k) level[k] = d == R ? 1 : (base == 1 ? 2 : 0);
    i = j;
  }

  // Runs of one font, one level and one script.
  std::vector<int> face(n, 0);
  // A mark copies the face already chosen for its predecessor, without asking face_of.
  for (size_t i = 0; i < n; ++i) face[i] = (i > 0 && is_mark(cps[i].c)) ? face[i - 1] : face_of(cps[i].c);
  std::vector<std::pair<Run, int>> runs;  // with its level
  for (size_t i = 0; i < n; ++i) {
    const char* sc = is_strong(cps[i].c) ? script_of(cps[i].c) : nullptr;
    // The shaper needs Arabic and Hebrew told apart; other scripts share a run.
    auto joins = [](std::string_view a, std::string_view b) {
      bool ra = a == "Arab" || a == "Hebr", rb = b == "Arab" || b == "Hebr";
      // "Zyyy" means no strong character yet, so a run that opens with spaces or digits accepts
      // whichever script comes first.
      return a == "Zyyy" || a == b || (!ra && !rb);
    };
    bool same = !runs.empty() && runs.back().first.face == face[i] && runs.back().second == level[i] &&
                (!sc || joins(runs.back().first.script, sc));
    if (!same) {
      Run r;
      r.begin = cps[i].at;
      r.face = face[i];
      r.rtl = level[i] % 2 == 1;
      r.script = "Zyyy";
      runs.push_back({r, level[i]});
    }
    Run& r = runs.back().first;
    r.end = cps[i].at + cps[i].len;
    if (sc && std::string_view(r.script) == "Zyyy") r.script = sc;
  }

  // Reverse every stretch at or above each level, highest first.
  int top = 0;
  for (auto& [r, lv] : runs) top = std::max(top, lv);
  for (int lv = top; lv >= 1; --lv)
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].second < lv) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].second >= lv) ++j;
      // Whole runs move; their byte ranges stay as they are. Levels 0 1 2 1 0 for A B C D E: level
      // 2 turns C alone, level 1 turns B C D, giving A D C B E.
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  for (auto& [r, lv] : runs) line.runs.push_back(r);
  return line;
}

size_t fit_head(std::string_view s, float room, const std::function<float(std::string_view)>& width) {
  std::vector<CodePoint> cps = decode(s);
  size_t lo = 0, hi = cps.size();  // characters
  auto end_of = [&](size_t k) { return k == 0 ? size_t{0} : cps[k - 1].at + cps[k - 1].len; };
  if (width(s) <= room) return s.size();
  hi = cps.size() - 1;
  // Holds that lo characters fit and more than hi do not, which relies on a longer head never
  // measuring narrower.
  while (lo < hi) {
    // Rounds up so the search ends: with lo 3 and hi 4, rounding down would try 3 again forever.
    size_t mid = (lo + hi + 1) / 2;
    if (width(s.substr(0, end_of(mid))) <= room)
      lo = mid;
    else
      hi = mid - 1;
  }
  // A mark never starts what is cut away from its letter.
  while (lo > 0 && lo < cps.size() && is_mark(cps[lo].c)) --lo;
  return end_of(lo);
}

}  // namespace sdl::text
