// The computer opponent: picks one of seat 1's pieces for the die value by a
// fixed ladder of eleven strategies and hands it to the match. It keeps
// nothing from one call to the next and uses no randomness.
#pragma once

#include <span>
#include <vector>

#include "engine/engine.h"

class token;
class BoardController;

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
  // A seat's pieces with their records (kept by the match where it has them).
  struct Side {
    const std::vector<eng::Object*>* objs;
    std::span<token* const> recs;  // empty: ask each piece
    size_t size() const { return objs->size(); }
    eng::Object* obj(size_t i) const { return (*objs)[i]; }
    token* rec(size_t i) const;
  };
  Side side(int seat) const;
  BoardController* board() const;
  int die() const;
  void live_opponents() const;  // into live_
  bool behind(const token* me, int box) const;
  bool ahead(const token* me) const;
  int nearest_ahead(const token* me) const;  // index among seat 0's pieces, or -1
  void choose();
  bool move(eng::Object* piece);

  // Scratch, and the controller while do_ai runs: nothing carries over.
  mutable std::vector<const token*> live_;
  std::vector<token*> sort_recs_;  // beside temp_list
  BoardController* bc_ = nullptr;
};
