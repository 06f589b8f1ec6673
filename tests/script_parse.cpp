/*
 * Checks the text format for scripted input from parsing to its effect on the engine. Accepted
 * scripts are turned into lists of short strings and compared whole, which covers order as well as
 * content; rejected ones must give an exact message with file name and line. The last test feeds
 * parsed entries to an engine frame by frame, where feeding has to come before the step that makes
 * the input visible. Screenshots take a separate path: they are asked for by frame and are not
 * input events.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/input_script.h"

using eng::InputEvent;
using eng::InputScript;

namespace {

// One entry as a short string: "FRAME kind x,y#touch", "FRAME text=...",
// "FRAME shot=FILE", so a whole script compares as a list.
std::string show(const InputScript::Entry& e) {
  std::string s = std::to_string(e.frame) + " ";
  // A screenshot entry carries a path in place of an input event, so it is dealt with before the
  // event is looked at.
  if (e.shot) return s + "shot=" + e.path;
  const InputEvent& ev = e.event;
  auto at = [&] {
    char b[64];
    // %g drops trailing zeros, so the expected strings can say 270 and 1.5 without padding.
    std::snprintf(b, sizeof b, " %g,%g#%d", ev.pos.x, ev.pos.y, ev.touch);
    return std::string(b);
  };
  switch (ev.type) {
    case InputEvent::Down: return s + "down" + at();
    case InputEvent::Move: return s + "move" + at();
    case InputEvent::Up: return s + "up" + at();
    case InputEvent::Back: return s + "back";
    case InputEvent::Text: return s + "text=" + ev.text;
    case InputEvent::Backspace: return s + "backspace";
    case InputEvent::Enter: return s + "enter";
    case InputEvent::Wheel: return s + "wheel";
    default: break;
  }
  // A type not handled above shows as "?", which matches no expected entry, so it fails the
  // comparison instead of passing unseen.
  return s + "?";
}

// A failed parse is reported with its message, but the entries are still returned, so the caller's
// comparison also shows how far the result is off.
std::vector<std::string> parse_ok(const std::string& text) {
  InputScript s;
  std::string err;
  EXPECT_TRUE(eng::parse_input_script(text, "s.txt", &s, &err)) << err;
  std::vector<std::string> v;
  for (auto& e : s.entries) v.push_back(show(e));
  return v;
}

// A tap is shorthand for two entries, down on its own frame and up on the next: "10 tap 270 480"
// gives 10 down and 11 up. Touch number 0 is used when a line names none. Inside quotes a # is
// plain text, outside it starts a comment.
TEST(InputScript, GoodScripts) {
  struct Case {
    std::string text;
    std::vector<std::string> entries;
  } cases[] = {
      {"", {}},
      {"# only a comment\n\n   \n", {}},
      {"10 tap 270 480", {"10 down 270,480#0", "11 up 270,480#0"}},
      {"3 down 1.5 2.25\n4 move 10 20\n5 up 10 20   # lift\n",
       {"3 down 1.5,2.25#0", "4 move 10,20#0", "5 up 10,20#0"}},
      {"7 down 5 6 1\n8 up 5 6 1", {"7 down 5,6#1", "8 up 5,6#1"}},
      {"2 back\n2 backspace\n2 enter", {"2 back", "2 backspace", "2 enter"}},
      {"4 text \"Ann \\\"A\\\" # not a comment\\\\\"", {"4 text=Ann \"A\" # not a comment\\"}},
      {"4 text \"\"", {"4 text="}},
      {"9 shot out/menu.png", {"9 shot=out/menu.png"}},
      {"9 shot \"with space.png\"", {"9 shot=with space.png"}},
      {"\t12\ttap\t1\t2\r\n", {"12 down 1,2#0", "13 up 1,2#0"}},
      // Out of order lines are sorted by frame; one frame keeps line order,
      // and a tap's release comes before later lines of its next frame.
      {"20 back\n5 tap 1 1\n6 text \"a\"\n5 shot a.png",
       {"5 down 1,1#0", "5 shot=a.png", "6 up 1,1#0", "6 text=a", "20 back"}},
  };
  for (auto& c : cases) EXPECT_EQ(parse_ok(c.text), c.entries) << c.text;
}

TEST(InputScript, BadLinesNameFileAndLine) {
  struct Case {
    std::string text;
    std::string error;  // the whole message
  } cases[] = {
      {"1 tap 1 2\nfoo tap 1 2", "s.txt:2: expected a frame number, got 'foo'"},
      {"0 back", "s.txt:1: frame numbers start at 1, got 0"},
      {"-3 back", "s.txt:1: frame numbers start at 1, got -3"},
      {"# c\n5", "s.txt:2: missing command after the frame number (one of tap, down, move, up, back, text, "
                 "backspace, enter, shot)"},
      {"5 jump 1 2", "s.txt:1: unknown command 'jump' (one of tap, down, move, up, back, text, backspace, enter, "
                     "shot)"},
      {"5 tap 1", "s.txt:1: tap needs X Y and an optional touch number"},
      {"5 down 1 2 3 4", "s.txt:1: down needs X Y and an optional touch number"},
      {"5 move x 2", "s.txt:1: bad X 'x'"},
      {"5 up 1 2px", "s.txt:1: bad Y '2px'"},
      {"5 down 1 2 -1", "s.txt:1: bad touch number '-1' (0 to 99)"},
      {"5 down 100000 -100000 99", ""},  // the edges are fine
      {"5 back now", "s.txt:1: back takes no arguments"},
      {"5 text hello", "s.txt:1: text needs one quoted string, like: 5 text \"hello\""},
      {"5 text \"open", "s.txt:1: unterminated string"},
      {"5 text \"a\\n\"", "s.txt:1: unknown escape \\n (use \\\" or \\\\)"},
      {"5 text \"a\"b", "s.txt:1: text right after a closing quote"},
      {"5 shot", "s.txt:1: shot needs one file name"},
      {"99999999999999999999 back", "s.txt:1: expected a frame number, got '99999999999999999999'"},
      {"5 down 1 2 100", "s.txt:1: bad touch number '100' (0 to 99)"},
      {"5 down 1 2 999", "s.txt:1: bad touch number '999' (0 to 99)"},
      // Huge coordinates would turn into infinities and NaNs further on.
      {"5 tap 3.4e38 10", "s.txt:1: X 3.4e38 is out of range (-100000 to 100000)"},
      {"5 tap 10 1e39", "s.txt:1: Y 1e39 is out of range (-100000 to 100000)"},
      {"5 move -100000.5 1", "s.txt:1: X -100000.5 is out of range (-100000 to 100000)"},
      {"5 move nan 1", "s.txt:1: bad X 'nan'"},
      {"5 up 1 inf", "s.txt:1: bad Y 'inf'"},
      // Control bytes from the file are shown, never sent to the terminal.
      {"5 \x1b[2Jtap 1 2", "s.txt:1: unknown command '\\x1b[2Jtap' (one of tap, down, move, up, back, text, "
                            "backspace, enter, shot)"},
      {"5 text \"a\\\x07\"", "s.txt:1: unknown escape \\\\x07 (use \\\" or \\\\)"},
  };
  for (auto& c : cases) {
    InputScript s;
    std::string err;
    // An empty expected error means the script must be accepted, so one comparison serves both
    // kinds of row.
    EXPECT_EQ(eng::parse_input_script(c.text, "s.txt", &s, &err), c.error.empty()) << c.text;
    EXPECT_EQ(err, c.error) << c.text;
  }
}

TEST(InputScript, FeedsItsFrameScaledToTheWindow) {
  InputScript s;
  std::string err;
  // The tap spreads over two frames, pressed on 2 and released on 3, and the text and the shot
  // each share a frame with one half of it.
  ASSERT_TRUE(eng::parse_input_script("2 tap 270 480\n2 text \"hi\"\n3 shot a.png\n", "s", &s, &err)) << err;
  eng::Engine e;
  // Twice the default size and wider: the canvas is letterboxed at the sides.
  e.set_window_size(1280, 1920);
  // Script coordinates are canvas units. The scale is 1920 / 960 = 2, so the canvas covers 1080 of
  // the 1280 pixels and leaves a bar of 100 on either side: x = 100 + 2 * 270 = 640, y = 2 * 480 =
  // 960.
  eng::Vec2 centre = eng::script_to_window(e, {270, 480});
  EXPECT_FLOAT_EQ(centre.x, 640);
  EXPECT_FLOAT_EQ(centre.y, 960);
  eng::Vec2 corner = eng::script_to_window(e, {0, 0});
  EXPECT_FLOAT_EQ(corner.x, 100);
  EXPECT_FLOAT_EQ(corner.y, 0);

  // Frame 1 has no entries, so nothing may be pressed yet; an entry delivered a frame early would
  // show here.
  eng::feed_script_frame(e, s, 1);
  e.step(1.0 / 60);
  EXPECT_FALSE(e.input().pointer_down);
  eng::feed_script_frame(e, s, 2);
  e.step(1.0 / 60);
  EXPECT_TRUE(e.input().pointer_down);
  // The engine reports the pointer in window pixels, so this is the scaled position, not the 270,
  // 480 of the script.
  EXPECT_EQ(e.input().pointer, (eng::Vec2{640, 960}));
  EXPECT_EQ(e.input().text, "hi");
  eng::feed_script_frame(e, s, 3);
  e.step(1.0 / 60);
  // The script has no line for this release: it is the second half of the tap on frame 2.
  EXPECT_TRUE(e.input().pointer_up);
  EXPECT_EQ(eng::script_shots(s, 3), std::vector<std::string>{"a.png"});
  // Frame 2 has entries but no shot, so the lookup must go by kind as well as by frame.
  EXPECT_TRUE(eng::script_shots(s, 2).empty());
}

}  // namespace
