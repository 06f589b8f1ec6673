// The local match setup: how many play, and their names.
#pragma once

#include "engine/engine.h"

class LOcal : public eng::Behaviour {
 public:
  eng::Object *input_1 = nullptr, *input_2 = nullptr, *input_3 = nullptr, *input_4 = nullptr;
  eng::Object *toggle_2 = nullptr, *toggle_3 = nullptr, *toggle_4 = nullptr;
  eng::Object *txt1 = nullptr, *txt2 = nullptr, *txt3 = nullptr, *txt4 = nullptr;

  void start() override;
  void on_select(int a);
  void on_submit();
};
