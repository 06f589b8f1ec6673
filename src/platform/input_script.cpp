/*
 * Turns the text of an input script into entries sorted by frame, and plays them back one frame at
 * a time. Text is split into lines, each line into tokens, and the tokens into one or two entries;
 * the first bad line stops the parse and leaves the caller's script as it was. Playback looks a
 * frame up by binary search, so the entries must stay sorted. Events and shots share that list:
 * one function feeds the events before the frame runs, the other names the pictures to save after
 * it.
 */
#include "platform/input_script.h"

#include "store/file_read.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace eng {

namespace {

// The flag lets parse_line() refuse "5" in quotes as a frame number, and tells an empty quoted
// string from no token at all.
struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line into words and quoted strings; drops a trailing comment.
bool tokenize(const std::string& line, std::vector<Token>* out, std::string* error) {
  size_t i = 0, n = line.size();
  while (i < n) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token t;
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < n) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          // A backslash that ends the line has nothing to escape; leaving here with closed still
          // false reports it as an unterminated string.
          if (i >= n) break;
          char e = line[i++];
          if (e != '"' && e != '\\') {
            *error = "unknown escape \\" + printable(std::string(1, e)) + " (use \\\" or \\\\)";
            return false;
          }
          d = e;
        }
        t.text += d;
      }
      if (!closed) {
        *error = "unterminated string";
        return false;
      }
      // A closing quote must be followed by a blank, a comment or the end of the line: "a"b is
      // refused, while "a"#note passes.
      if (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
        *error = "text right after a closing quote";
        return false;
      }
      out->push_back(std::move(t));
    } else {
      Token t;
      // A # ends a word even without a blank before it, so a bare file name like a#1.png is cut to
      // a; such names need quotes.
      while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
        if (line[i] == '"') {
          *error = "a quote inside a word";
          return false;
        }
        t.text += line[i++];
      }
      out->push_back(std::move(t));
    }
  }
  return true;
}

// The whole string must be a number that fits: 12x fails because parsing stops before the x,
// though *v may already hold 12 by then. A leading + or blank is refused too.
bool parse_int(const std::string& s, int64_t* v) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// errno is cleared first because strtod() sets it on a range error but never resets it. The end
// check refuses trailing text, and the finite check refuses words strtod() accepts, such as inf
// and nan.
bool parse_float(const std::string& s, float* v) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(d)) return false;
  *v = static_cast<float>(d);
  return true;
}

constexpr const char* kCommands = "tap, down, move, up, back, text, backspace, enter, shot";

// Far outside any window, yet small enough that every transform of it
// stays finite.
constexpr float kMaxCoord = 100000;

// A script of hand-written or generated events; a file far larger is a
// mistake, and reading it whole would take memory the game needs.
constexpr size_t kMaxScriptBytes = 2 * 1024 * 1024;

// Parses one non-blank line into entries; returns false with a message.
bool parse_line(const std::vector<Token>& tok, int line_no, std::vector<InputScript::Entry>* out, std::string* error) {
  int64_t frame = 0;
  if (tok[0].quoted || !parse_int(tok[0].text, &frame)) {
    *error = "expected a frame number, got '" + printable_cut(tok[0].text) + "'";
    return false;
  }
  if (frame < 1) {
    *error = "frame numbers start at 1, got " + printable_cut(tok[0].text);
    return false;
  }
  // The cap also leaves room for the frame + 1 that a tap computes below.
  if (frame > (int64_t{1} << 40)) {
    *error = "frame number too large: " + printable_cut(tok[0].text);
    return false;
  }
  if (tok.size() < 2) {
    *error = "missing command after the frame number (one of " + std::string(kCommands) + ")";
    return false;
  }
  const std::string& cmd = tok[1].text;
  // Cannot wrap around, since fewer than two tokens were refused above.
  size_t nargs = tok.size() - 2;
  auto arg = [&](size_t i) -> const Token& { return tok[i + 2]; };
  InputScript::Entry en;
  en.frame = frame;
  en.line = line_no;

  if (!tok[1].quoted && (cmd == "tap" || cmd == "down" || cmd == "move" || cmd == "up")) {
    if (nargs < 2 || nargs > 3) {
      *error = printable_cut(cmd) + " needs X Y and an optional touch number";
      return false;
    }
    float x = 0, y = 0;
    for (size_t i = 0; i < 2; ++i) {
      float* v = i == 0 ? &x : &y;
      if (arg(i).quoted || !parse_float(arg(i).text, v)) {
        *error = std::string("bad ") + (i == 0 ? "X" : "Y") + " '" + printable_cut(arg(i).text) + "'";
        return false;
      }
      if (std::fabs(*v) > kMaxCoord) {
        *error = std::string(i == 0 ? "X" : "Y") + " " + printable_cut(arg(i).text) + " is out of range (-100000 to 100000)";
        return false;
      }
    }
    int64_t id = 0;
    if (nargs == 3 && (arg(2).quoted || !parse_int(arg(2).text, &id) || id < 0 || id > 99)) {
      *error = "bad touch number '" + printable_cut(arg(2).text) + "' (0 to 99)";
      return false;
    }
    en.event.touch = static_cast<int>(id);
    en.event.pos = {x, y};
    // A tap becomes two entries: 5 tap 10 20 presses at frame 5 and releases at frame 6, at the
    // same point and with the same touch number.
    if (cmd == "tap") {
      en.event.type = InputEvent::Down;
      out->push_back(en);
      en.frame = frame + 1;
      en.event.type = InputEvent::Up;
    } else {
      en.event.type = cmd == "down" ? InputEvent::Down : cmd == "move" ? InputEvent::Move : InputEvent::Up;
    }
    out->push_back(en);
    return true;
  }
  if (!tok[1].quoted && (cmd == "back" || cmd == "backspace" || cmd == "enter")) {
    if (nargs != 0) {
      *error = printable_cut(cmd) + " takes no arguments";
      return false;
    }
    en.event.type = cmd == "back" ? InputEvent::Back : cmd == "enter" ? InputEvent::Enter : InputEvent::Backspace;
    out->push_back(en);
    return true;
  }
  if (!tok[1].quoted && cmd == "text") {
    if (nargs != 1 || !arg(0).quoted) {
      *error = "text needs one quoted string, like: " + printable_cut(tok[0].text) + " text \"hello\"";
      return false;
    }
    // An empty quoted string is accepted here, unlike the empty file name that shot refuses below.
    en.event.type = InputEvent::Text;
    en.event.text = arg(0).text;
    out->push_back(en);
    return true;
  }
  if (!tok[1].quoted && cmd == "shot") {
    if (nargs != 1 || arg(0).text.empty()) {
      *error = "shot needs one file name";
      return false;
    }
    en.shot = true;
    en.path = arg(0).text;
    out->push_back(en);
    return true;
  }
  *error = "unknown command '" + printable_cut(cmd) + "' (one of " + kCommands + ")";
  return false;
}

}  // namespace

// Needs entries sorted by frame. The pointers lead into that vector, so they hold only while the
// script is alive and its entries are unchanged. A frame without entries gives an empty list.
std::vector<const InputScript::Entry*> InputScript::at(int64_t frame) const {
  auto lo = std::lower_bound(entries.begin(), entries.end(), frame,
                             [](const Entry& e, int64_t f) { return e.frame < f; });
  std::vector<const Entry*> v;
  for (auto it = lo; it != entries.end() && it->frame == frame; ++it) v.push_back(&*it);
  return v;
}

bool parse_input_script(const std::string& text, const std::string& file, InputScript* out, std::string* error) {
  InputScript s;
  s.file = file;
  std::istringstream in(text);
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    std::vector<Token> tok;
    std::string msg;
    // A blank or comment-only line yields no tokens and is skipped, but still counts towards the
    // line number.
    if (!tokenize(line, &tok, &msg) || (!tok.empty() && !parse_line(tok, line_no, &s.entries, &msg))) {
      *error = printable(file) + ":" + std::to_string(line_no) + ": " + msg;
      return false;
    }
  }
  // Lines may come in any order, and a tap's release is stored ahead of later lines for its own
  // frame: 5 tap then 5 move gives frames 5, 6, 5, sorted to 5, 5, 6. The sort must be stable so
  // that events of one frame replay in the order written.
  std::stable_sort(s.entries.begin(), s.entries.end(),
                   [](const InputScript::Entry& a, const InputScript::Entry& b) { return a.frame < b.frame; });
  *out = std::move(s);
  return true;
}

// Errors from reading name only the path; errors from parsing also carry the line.
bool load_input_script(const std::string& path, InputScript* out, std::string* error) {
  std::string text, why;
  FileRead r = read_regular_file(path, kMaxScriptBytes, &text, &why);
  if (r != FileRead::ok) {
    *error = "cannot read input script " + printable(path) + ": " +
             (r == FileRead::missing ? std::string("no such file") : why);
    return false;
  }
  return parse_input_script(text, path, out, error);
}

// Undoes the letterboxing of the default window, then applies that of the current one. Canvas y
// runs upwards while window y runs down, hence the flip: the point (vx, vy), the canvas's top left
// corner in the window, maps to (0, kCanvasH).
Vec2 script_to_window(const Engine& e, Vec2 p) {
  // Through the canvas, so a point keeps its place on the letterboxed canvas
  // whatever the window's shape.
  float s = std::min(kDefaultWindowW / kCanvasW, kDefaultWindowH / kCanvasH);
  // Half the space left over on each axis; the axis that decided s has none, so its offset is 0.
  float vx = (kDefaultWindowW - kCanvasW * s) / 2, vy = (kDefaultWindowH - kCanvasH * s) / 2;
  Vec2 canvas{(p.x - vx) / s, kCanvasH - (p.y - vy) / s};
  return e.canvas_to_screen(canvas);
}

// The position is mapped on a copy, at the moment of feeding, so the script stays in its own
// pixels and can be replayed on a window of another size.
void feed_script_frame(Engine& e, const InputScript& s, int64_t frame) {
  for (const InputScript::Entry* en : s.at(frame)) {
    if (en->shot) continue;
    InputEvent ev = en->event;
    ev.pos = script_to_window(e, ev.pos);
    e.feed(ev);
  }
}

std::vector<std::string> script_shots(const InputScript& s, int64_t frame) {
  std::vector<std::string> v;
  for (const InputScript::Entry* en : s.at(frame))
    if (en->shot) v.push_back(en->path);
  return v;
}

}  // namespace eng
