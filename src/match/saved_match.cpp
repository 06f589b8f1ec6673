/*
 * Writes a match in progress as lines of text and reads it back strictly. Writer and reader share
 * one fixed line order, so a change to either needs the same change in the other. Reading peels
 * one line at a time off a view of the input, checks each value as it comes, and then checks that
 * the parts agree with each other. The result holds a match only when everything has passed;
 * otherwise it holds just the error.
 */
#include "match/saved_match.h"

#include <charconv>
#include <cstdio>

#include "rules/text.h"

namespace match {

namespace {

// Names are stored as hex so that a newline inside one cannot break the line format.
std::string hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps both indexes within 0 to 15 for bytes above 127 too: byte 0xC3 becomes
  // "c3", where a negative char would index before the table.
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Takes lower-case digits only, as hex writes them. Empty input gives an empty name; on failure
// out may hold the part already decoded.
bool unhex(std::string_view h, std::string& out) {
  if (h.size() % 2) return false;
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  out.clear();
  for (size_t i = 0; i < h.size(); i += 2) {
    int a = val(h[i]), b = val(h[i + 1]);
    if (a < 0 || b < 0) return false;
    out += static_cast<char>(a * 16 + b);
  }
  return true;
}

template <class T>
bool number(std::string_view s, T& v, int base = 10) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // The whole text must be used up, so "12x" fails, and so does a number too large for T.
  return ec == std::errc{} && p == s.data() + s.size();
}

// Splits off the next line, which must be `key=...`; gives the value.
bool line(std::string_view& rest, std::string_view key, std::string_view& value) {
  const size_t nl = rest.find('\n');
  std::string_view l = rest.substr(0, nl);
  // rest moves on even when the key turns out wrong, so callers have to stop at the first failure.
  // A last line without a newline leaves rest empty.
  rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  // The length test comes before the index. An empty value passes here, so "rolls=" is turned away
  // later by number.
  if (l.size() <= key.size() || l.substr(0, key.size()) != key || l[key.size()] != '=') return false;
  value = l.substr(key.size() + 1);
  return true;
}

}  // namespace

std::string to_text(const SavedMatch& m) {
  std::string t = "ludo-saved 1\nscene=" + m.scene + "\nlevel=" + rules::level_name(m.level) + "\n";
  for (const std::string& n : m.names) t += "name=" + hex(n) + "\n";
  // Four words of 16 digits, three commas and the closing zero take 68 bytes.
  char buf[80];
  std::snprintf(buf, sizeof buf, "%016llx,%016llx,%016llx,%016llx", static_cast<unsigned long long>(m.random[0]),
                static_cast<unsigned long long>(m.random[1]), static_cast<unsigned long long>(m.random[2]),
                static_cast<unsigned long long>(m.random[3]));
  t += std::string("random=") + buf + "\n";
  t += "rolls=" + std::to_string(m.rolls) + "\nmoves=" + std::to_string(m.moves) + "\n";
  t += "state=" + rules::to_text(m.state) + "\n";
  return t;
}

ParsedMatch from_text(std::string_view text) {
  ParsedMatch r;
  auto fail = [&](std::string why) {
    r.error = std::move(why);
    return r;
  };
  constexpr std::string_view kHead = "ludo-saved 1\n";
  if (text.substr(0, kHead.size()) != kHead) return fail("not a saved match of version 1");
  std::string_view rest = text.substr(kHead.size()), v;
  SavedMatch m;
  if (!line(rest, "scene", v) || (v != "computer" && v != "Gameplay")) return fail("bad scene line");
  m.scene = std::string(v);
  if (!line(rest, "level", v)) return fail("bad level line");
  auto level = rules::parse_level(v);
  if (!level) return fail("unknown level");
  m.level = *level;
  // The number of names cannot be judged yet, because the state that gives the seat count comes
  // last.
  while (rest.substr(0, 5) == "name=") {
    std::string n;
    if (!line(rest, "name", v) || !unhex(v, n)) return fail("bad name line");
    m.names.push_back(std::move(n));
  }
  // The length is 67: word i starts at i * 17, and the commas sit at 16, 33 and 50. Checking it
  // first keeps the indexing below in range.
  if (!line(rest, "random", v) || v.size() != 4 * 17 - 1) return fail("bad random line");
  for (size_t i = 0; i < 4; ++i) {
    if (i < 3 && v[i * 17 + 16] != ',') return fail("bad random line");
    if (!number(v.substr(i * 17, 16), m.random[i], 16)) return fail("bad random line");
  }
  if ((m.random[0] | m.random[1] | m.random[2] | m.random[3]) == 0) return fail("random state all zero");
  if (!line(rest, "rolls", v) || !number(v, m.rolls) || m.rolls < 0) return fail("bad rolls line");
  if (!line(rest, "moves", v) || !number(v, m.moves) || m.moves < 0) return fail("bad moves line");
  if (!line(rest, "state", v)) return fail("bad state line");
  rules::FromText st = rules::from_text(v);
  if (!st.ok) return fail(std::string("bad state: ") + (st.error ? st.error : "?"));
  m.state = st.state;
  // The newline to_text writes after the state has been consumed by line, so anything left is
  // extra text.
  if (!rest.empty()) return fail("text after the state");
  if (m.names.size() != m.state.seat_count) return fail("one name a seat expected");
  if (m.state.phase == rules::Phase::Over) return fail("the match is over");
  const bool computer_scene = m.scene == "computer";
  // This works both ways: the "computer" scene needs a two-seat match in Computer mode, and such a
  // match may not name "Gameplay". A Computer match with three seats has to be in "Gameplay".
  if (computer_scene != (m.state.mode == rules::Mode::Computer && m.state.seat_count == 2))
    return fail("scene does not fit the match");
  r.match = std::move(m);
  return r;
}

}  // namespace match
