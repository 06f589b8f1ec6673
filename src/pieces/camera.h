// The board camera: pinch zoom, one-finger drag when zoomed in, double tap
// (and every move) back to the resting view.
#pragma once

#include "platform/engine.h"

class NewBehaviourScript : public eng::Behaviour {
 public:
  float orthoZoomSpeed = 5;
  eng::Vec3 Origin;
  eng::Vec3 Diference;
  eng::Object* object_1 = nullptr;  // the board: its sprite bounds limit the view centre

  static constexpr float kRestSize = 7.06f;
  static constexpr float kMinSize = 1.7f;

  void update() override;
  void stable();
  eng::Vec3 MousePos() const;
};
