// Small looping animations, stepped a fixed amount every frame.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "engine/engine.h"

// Pulses the alpha of its sprite; black at half alpha once its seat finished.
class border_shine : public eng::Behaviour {
 public:
  bool increasing = false;
  bool decresing = false;
  bool i_won = false;
  void awake() override { i_won = false; }
  void update() override;
  Stepping stepping() const override { return Stepping::Animates; }
};

// Bobs its UI element's vertical offset between 60 and 80.
class arrow : public eng::Behaviour {
 public:
  bool increasing = false;
  bool decresing = false;
  void update() override;
  Stepping stepping() const override { return Stepping::Animates; }
  void frames_skipped(int frames) override;
};

// Spins its own rotation by -2 degrees a frame.
class rotate_ring : public eng::Behaviour {
 public:
  void update() override;
  Stepping stepping() const override { return Stepping::Animates; }
  void frames_skipped(int frames) override;
};

// Spins its first child by -2 degrees a frame.
class loading : public eng::Behaviour {
 public:
  void update() override;
  Stepping stepping() const override { return Stepping::Animates; }
  void frames_skipped(int frames) override;
};

// A panel's dimmer follows the panel: it fades in as the panel grows and
// keeps covering the whole screen while the panel is small. On the panel's
// root; its first child is the dimmer.
class panel_fade : public eng::Behaviour {
 public:
  float alpha = 0.55f;  // the dimmer's alpha when the panel is open
  void update() override;
  Stepping stepping() const override { return Stepping::Animates; }
};

// Celebrates on an end panel when it opens: confetti over the screen and a
// shine across the card. On the panel's root; the pieces go into `layer`.
class celebrate : public eng::Behaviour {
 public:
  eng::Object* layer = nullptr;  // the canvas: confetti draws above the panel
  eng::Object* card = nullptr;
  eng::Object* medal = nullptr;  // shown for a win
  std::function<bool()> cheer;   // false: a loss, only the shine (unset: always cheer)
  void update() override;
  Stepping stepping() const override { return Stepping::Animates; }
  size_t pieces() const { return bits_.size(); }

 private:
  struct Bit {
    eng::Object* o;
    uint64_t id;
    eng::Vec2 pos, vel;
    float spin, age, life, phase;
  };
  void burst();
  bool open_ = false;
  double since_ = 0;
  eng::Object* shine_ = nullptr;
  std::vector<Bit> bits_;
  std::minstd_rand rng_{7};  // the match's own random source stays untouched
};

// Runs a piece of scene code every frame (a control's look that follows
// what the rules set, say).
class every_frame : public eng::Behaviour {
 public:
  std::function<void()> fn;
  void update() override {
    if (fn) fn();
  }
};

// Lets a page taller than the screen scroll: a drag moves its UI element up
// and down within `range` canvas units and glides on after the finger
// lifts; the mouse wheel scrolls too.
class scroll_drag : public eng::Behaviour {
 public:
  float range = 0;  // how far the page can move up
  float scroll() const { return scroll_; }
  void start() override;
  void update() override;

 private:
  float base_ = 0, scroll_ = 0, vel_ = 0, last_y_ = 0;
  bool dragging_ = false;
};
