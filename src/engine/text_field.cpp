/*
 * Edits the text of an input field held as UTF-8, with the caret as a byte offset. apply() runs a
 * batch of edits on a copy: inserted text is cleaned, then cut to the field's limit in UTF-16
 * units, and the caret moves by whole characters. on_focus() sets the caret and selection that
 * apply() starts from.
 */
#include "engine/text_field.h"

#include <algorithm>

#include "engine/engine.h"

namespace eng::text_field {

namespace {

bool cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at s[i], or 0 if it is not one.
size_t seq_len(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte
  // cannot lead and gives 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if (!cont(static_cast<unsigned char>(s[i + k]))) return 0;
  uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  // Overlong forms, surrogates and values past Unicode are not text.
  static const uint32_t min_cp[5] = {0, 0, 0x80, 0x800, 0x10000};
  // The bytes C0 80 decode to 0, below the two-byte minimum 0x80, so they are refused.
  if (cp < min_cp[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

size_t prev_boundary(const std::string& s, size_t at) {
  if (at == 0) return 0;
  size_t i = at - 1;
  while (i > 0 && cont(static_cast<unsigned char>(s[i]))) --i;
  return i;
}

size_t next_boundary(const std::string& s, size_t at) {
  if (at >= s.size()) return s.size();
  size_t i = at + 1;
  while (i < s.size() && cont(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// The longest head of `add` that keeps `base` + head within `room` units.
std::string fit(const std::string& add, int room) {
  // Expects cleaned text: a 0 from seq_len would use up room without moving on.
  std::string out;
  int units = 0;
  for (size_t i = 0; i < add.size();) {
    size_t n = seq_len(add, i);
    // Four-byte characters take a surrogate pair in UTF-16. With room for 3 units, two letters and
    // an emoji are cut to the two letters.
    int w = n == 4 ? 2 : 1;
    if (units + w > room) break;
    out.append(add, i, n);
    units += w;
    i += n;
  }
  return out;
}

}  // namespace

int utf16_units(const std::string& s) {
  int n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (cont(c)) continue;
    n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

std::string clean(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t n = seq_len(s, i);
    if (n == 0) {
      ++i;  // a stray byte
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    bool control = n == 1 ? (c < 0x20 || c == 0x7F)
                          : (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0);  // C1
    if (!control) out.append(s, i, n);
    i += n;
  }
  return out;
}

void on_focus(UiElement& u) {
  const std::string& v = u.value ? *u.value : std::string();
  // Selecting everything lets the first typed character replace the old text.
  u.caret = v.size();
  u.all_selected = !v.empty();
}

bool apply(UiElement& u, const std::vector<TextEdit>& edits) {
  std::string t = u.value.value_or("");
  const std::string before = t;
  size_t caret = std::min(u.caret, t.size());
  // A caret left inside a character (the value was set from outside) moves
  // back to its start.
  while (caret > 0 && caret < t.size() && cont(static_cast<unsigned char>(t[caret]))) --caret;
  bool sel = u.all_selected && !t.empty();
  for (const TextEdit& e : edits) {
    switch (e.kind) {
      case TextEdit::Insert: {
        std::string add = clean(e.text);
        // Text that cleans to nothing leaves the selection as it was.
        if (add.empty()) break;
        // Cleared before the room is measured: with a limit of 5 and "hello" selected, typing
        // "abc" has 5 units free, not 0.
        if (sel) t.clear(), caret = 0, sel = false;
        if (u.max_chars > 0) add = fit(add, u.max_chars - utf16_units(t));
        t.insert(caret, add);
        caret += add.size();
        break;
      }
      case TextEdit::Backspace:
        if (sel) {
          t.clear(), caret = 0, sel = false;
        } else if (caret > 0) {
          size_t p = prev_boundary(t, caret);
          t.erase(p, caret - p);
          caret = p;
        }
        break;
      case TextEdit::Delete:
        if (sel) {
          t.clear(), caret = 0, sel = false;
        } else if (caret < t.size()) {
          t.erase(caret, next_boundary(t, caret) - caret);
        }
        break;
      case TextEdit::Left:
        caret = sel ? 0 : prev_boundary(t, caret);
        sel = false;
        break;
      case TextEdit::Right:
        caret = sel ? t.size() : next_boundary(t, caret);
        sel = false;
        break;
      case TextEdit::Home: caret = 0, sel = false; break;
      case TextEdit::End: caret = t.size(), sel = false; break;
    }
  }
  u.caret = caret;
  u.all_selected = sel;
  // The caret and selection are stored even when the text ends up the same, but a field without a
  // value then stays without one.
  if (t == before) return false;
  u.value = t;
  return true;
}

}  // namespace eng::text_field
