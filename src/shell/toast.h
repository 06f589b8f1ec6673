// Short messages over everything, as a phone's toasts: one at a time (a new
// one replaces the old), fading in and out. Long lasts 3.5 s, short 2 s.
#pragma once

#include <string>

#include "engine/engine.h"

class Toast : public eng::Behaviour {
 public:
  static constexpr double kLong = 3.5, kShort = 2.0, kFade = 0.25;
  static constexpr int kLayer = 2000;  // above the ads

  static void show(eng::Engine& e, const std::string& text, bool long_duration);
  // The text on screen now, or empty.
  static std::string showing(eng::Engine& e);

  void update() override;

 private:
  eng::Object* text_ = nullptr;
  std::string message_;
  double shown_at_ = -1, duration_ = 0;
  void set(const std::string& text, double duration);
};
