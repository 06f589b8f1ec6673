// Small looping animations, stepped a fixed amount every frame.
#pragma once

#include "platform/engine.h"

// Pulses the alpha of its sprite; black at half alpha once its seat finished.
class border_shine : public eng::Behaviour {
 public:
  bool increasing = false;
  bool decresing = false;
  bool i_won = false;
  void awake() override { i_won = false; }
  void update() override;
};

// Bobs its UI element's vertical offset between 60 and 80.
class arrow : public eng::Behaviour {
 public:
  bool increasing = false;
  bool decresing = false;
  void update() override;
};

// Spins its own rotation by -2 degrees a frame.
class rotate_ring : public eng::Behaviour {
 public:
  void update() override;
};

// Spins its first child by -2 degrees a frame.
class loading : public eng::Behaviour {
 public:
  void update() override;
};
