// The panel "Play vs Computer" opens on the main menu: the computer's level
// and how many computers play, both remembered in the store, and the button
// that starts the match (one computer: the two-colour "computer" scene; two
// or three: the four-colour board of "Gameplay" with computer seats).
#pragma once

#include "engine/engine.h"
#include "rules/computer.h"

class computer_setup : public eng::Behaviour {
 public:
  static eng::Ref<computer_setup> instance;

  eng::Object* panel = nullptr;  // set in the scene
  bool is_open = false;
  rules::Level level = rules::Level::Normal;
  int opponents = 1;

  // Stored choices; a missing or unknown one reads as Normal and one opponent.
  static constexpr const char* kLevelKey = "comp_level";
  static constexpr const char* kOpponentsKey = "comp_opponents";

  void awake() override;
  void open();   // reads the stored choice, then shows the panel
  void close();  // with the click, as the back key closes the other panels
  void choose_level(rules::Level l);
  void choose_opponents(int n);  // 1..3; anything else is ignored
  void on_play();
};
