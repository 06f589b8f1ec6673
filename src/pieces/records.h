// The piece record `token` and the square record `box_script`, and the two
// small die behaviours. The match writes the records; the behaviours here
// only show state and report taps.
#pragma once

#include "engine/engine.h"

// Square record: on every board square and yard spot.
class box_script : public eng::Behaviour {
 public:
  int box_pos = 0;     // number on the shared 52-square loop, -1 off the loop
  int home_pos = 0;    // yard spots: 1 while a piece stands on it
  int box_ai_pos = 0;  // the computer's numbering
  int adjust_no = 0;   // physical square id for stacking
};

// Piece record, with the per-frame highlight and the tap.
class token : public eng::Behaviour {
 public:
  int position = 0;
  bool is_won = false;
  bool is_dead = true;
  bool is_eligible = false;
  int global_pos = 0;
  box_script* his_home = nullptr;
  int token_ai_pos = 0;
  int token_id = 0;
  int adjust_no = 0;
  bool increasing = false;
  bool decresing = false;

  void update() override;  // highlight
  Stepping stepping() const override { return Stepping::Animates; }
  void frames_skipped(int frames) override;
  void on_tap() override;

  eng::Object* visual(int i) const { return object()->child(i); }
};

// Die that can be tapped to roll (the local match's per-seat dice).
class dice : public eng::Behaviour {
 public:
  void awake() override;
  void on_tap() override;
  void stop();
};

// Die that only reports the end of its roll (the computer match's die).
class anim_script : public eng::Behaviour {
 public:
  void awake() override;
  void stop();
};

// The two-flag pulse shared by the highlight, the borders and the arrow.
// Returns the value to write, or nothing when this frame writes nothing.
struct Pulse {
  static bool step(float v, float lo, float hi, float s, bool& increasing, bool& decresing, float& out);
};
