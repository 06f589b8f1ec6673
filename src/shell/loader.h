// The splash scene's start-up steps.
#pragma once

#include "engine/engine.h"

class loader : public eng::Behaviour {
 public:
  eng::Object* logo = nullptr;
  void awake() override;
  void start() override;
  int GetVersionCode();
  void load_scene();
};
