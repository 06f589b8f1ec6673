// The computer opponent: picks one of seat 1's pieces for the die value by a
// fixed ladder of eleven strategies and hands it to the match. It keeps
// nothing from one call to the next and uses no randomness.
#pragma once

#include <vector>

#include "platform/engine.h"

class token;

class computer_ai : public eng::Behaviour {
 public:
  static eng::Ref<computer_ai> Instance;
  std::vector<eng::Object*> temp_list;  // scratch for the last strategy

  void awake() override;
  void do_ai();

  bool move_out_of_home();
  bool check_for_win();
  bool direct_kill();
  bool direct_safe_oppo_behind_6();
  bool behind_6_anyway();
  bool adjust_for_safe_direct();
  bool any1_ahead_6_and_not_behind_on_safe();
  bool any1_ahead_6_anyway();
  bool move_anyone_dont_go_ahead_of_anyone();
  bool move_for_wining();
  bool move_anything_anyway();

  bool check_for_behind(eng::Object* temp_token, int box) const;
  bool check_for_ahead(eng::Object* temp_token) const;
  eng::Object* check_for_nearest_ahead(eng::Object* temp_token) const;
  void bubbleSort();

  static bool is_safe(int n);           // capture safety
  static bool is_computer_safe(int n);  // every other safety test: the safe squares and 26

 private:
  int die() const;
  const std::vector<eng::Object*>& mine() const;
  const std::vector<eng::Object*>& theirs() const;
  std::vector<token*> live_opponents() const;
  bool move(eng::Object* piece);
};
