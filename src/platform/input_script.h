// Scripts of input replayed at given frames, so menus and matches can be
// driven and pictured from outside exactly as a person's taps would.
//
// One event a line, `#` starts a comment (outside quotes):
//   FRAME tap X Y [ID]     press at FRAME, release at FRAME + 1
//   FRAME down X Y [ID]    press (ID: touch number, 0 = primary pointer)
//   FRAME move X Y [ID]
//   FRAME up X Y [ID]
//   FRAME back             the back key
//   FRAME text "typed"     typed text; \" and \\ escape
//   FRAME backspace
//   FRAME enter
//   FRAME shot FILE.png    save what is drawn at the end of FRAME
// Frames are the engine's frame numbers, counted from 1: an event of frame F
// is in the input of frame F. X and Y are window pixels at the default
// window size; other sizes are scaled through the canvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace eng {

struct InputScript {
  struct Entry {
    int64_t frame = 0;
    int line = 0;       // source line, for messages
    bool shot = false;  // a screenshot instead of an event
    InputEvent event;   // position in script pixels
    std::string path;   // shot file
  };
  std::string file;
  std::vector<Entry> entries;  // by frame; lines of one frame keep their order

  bool empty() const { return entries.empty(); }
  int64_t last_frame() const { return entries.empty() ? 0 : entries.back().frame; }
  // The entries of one frame, in order.
  std::vector<const Entry*> at(int64_t frame) const;
};

// Parses a script; on failure `error` reads "FILE:LINE: message".
bool parse_input_script(const std::string& text, const std::string& file, InputScript* out, std::string* error);
// Reads and parses a file; a missing file is an error too.
bool load_input_script(const std::string& path, InputScript* out, std::string* error);

// Maps a point in script pixels (the default window) to the engine's window.
Vec2 script_to_window(const Engine& e, Vec2 script_px);

// Feeds the events of `frame` (the frame about to run) to the engine.
void feed_script_frame(Engine& e, const InputScript& s, int64_t frame);
// The shot files of `frame`.
std::vector<std::string> script_shots(const InputScript& s, int64_t frame);

}  // namespace eng
