// The input the front ends hand to the engine (raw events) and what the
// game reads of a frame's input (the snapshot).
#pragma once

#include <string>
#include <vector>

#include "engine/text_field.h"
#include "engine/types.h"

namespace eng {

struct Touch {
  int id = 0;
  Vec2 pos;    // window pixels, y down
  Vec2 delta;  // movement since the last frame
  int tap_count = 1;
  enum Phase { Began, Moved, Stationary, Ended } phase = Began;
};

struct InputSnapshot {
  std::vector<Touch> touches;  // touches down this frame (ended ones included once)
  bool pointer_down = false;   // primary pointer went down this frame
  bool pointer_held = false;
  bool pointer_up = false;     // went up this frame
  Vec2 pointer;                // window pixels, y down
  bool back = false;
  std::string text;            // typed this frame
  bool backspace = false;
  bool enter = false;
  std::vector<TextEdit> edits;  // typing, deleting and caret keys, in order
  int touch_count() const;     // touches currently down (not ended)
};

// Raw events that the front ends (window, script) hand to the engine.
struct InputEvent {
  enum Type { Down, Move, Up, Back, Text, Backspace, Enter, Wheel, Delete, Left, Right, Home, End } type = Down;
  int touch = 0;  // 0 is the mouse / primary pointer
  Vec2 pos;
  std::string text;
  float wheel = 0;
};

}  // namespace eng
