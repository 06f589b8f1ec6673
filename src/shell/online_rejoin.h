// The offer to rejoin an online match the app was killed in: the match's id
// is kept in the store while it is played; on the menu the service is asked
// about it, and while it is still being played the player is asked whether
// to go back to it. A match that is over, unknown, or left is forgotten
// without a word.
#pragma once

#include "engine/engine.h"

class Online_rejoin : public eng::Behaviour {
 public:
  static eng::Ref<Online_rejoin> instance;
  eng::Object* panel = nullptr;  // set in the scene
  bool is_open = false;

  void awake() override;
  void start() override;

  void on_rejoin();
  void on_leave();  // out of the match for good, on the service too
  void close();     // the back key: asked again at the next start

 private:
  void answered();
  void forget();
  bool asking_ = false;
};
