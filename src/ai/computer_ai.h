// The computer opponent's seat on the board: when the match waits for its
// choice, it asks the rules for the computer's piece and moves it. The
// choice itself (the ladder of strategies) is rules::choose.
#pragma once

#include "engine/engine.h"

class computer_ai : public eng::Behaviour {
 public:
  static eng::Ref<computer_ai> Instance;

  void awake() override;
  // Moves the piece the rules choose for the seat to play; false if none can move.
  bool do_ai();
};
