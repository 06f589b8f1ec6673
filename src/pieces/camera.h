// The board camera: pinch zoom, one-finger drag when zoomed in, double tap
// (and every move) back to the resting view.
#pragma once

#include <vector>

#include "engine/engine.h"

class screen_pin;

class NewBehaviourScript : public eng::Behaviour {
 public:
  float orthoZoomSpeed = 5;
  eng::Vec3 Origin;
  eng::Vec3 Diference;
  eng::Object* object_1 = nullptr;  // the board: its sprite bounds limit the view centre

  static constexpr float kRestSize = 7.06f;
  static constexpr float kMinSize = 1.7f;

  void update() override;
  Stepping stepping() const override { return Stepping::OnInput; }
  void stable();
  eng::Vec3 MousePos() const;

  // The frame around the board (seat panels, dice, names, backdrop) keeps
  // its place on screen at every zoom and pan: after each change of the view
  // the pinned objects are put where the resting view showed them.
  void pin_frame();
  void add_pinned(eng::Object* o);

 private:
  std::vector<eng::Ref<screen_pin>> pinned_;
  // The view the pinned were last placed for: the same view places them
  // where they already are.
  bool placed_ = false;
  eng::Vec3 placed_at_;
  float placed_size_ = 0;
};

// Pins a root object to the screen: it is drawn, and tapped, where the
// resting view (size 7.06 at the origin) shows it, whatever the camera does.
class screen_pin : public eng::Behaviour {
 public:
  void start() override;
  // Places the object for the main camera's current view.
  void pin();
  void pin(const eng::Object* cam);  // with the main camera already found
  // For a view centred on `centre` at `k` times the resting size.
  void place(eng::Vec3 centre, float k);

 private:
  bool ready_ = false;
  eng::Vec3 rest_position_, rest_scale_;
};
