#include "ai/computer_ai.h"

#include <algorithm>

#include "match/board_controller.h"
#include "pieces/records.h"

eng::Ref<computer_ai> computer_ai::Instance;

namespace {
token* rec(eng::Object* o) { return o->get<token>(); }
const std::vector<eng::Object*> kNone;
}  // namespace

void computer_ai::awake() { eng::register_instance(Instance, this); }

bool computer_ai::is_safe(int n) {
  switch (n) {
    case 1: case 9: case 14: case 22: case 27: case 35: case 40: case 48: return true;
    default: return false;
  }
}

bool computer_ai::is_computer_safe(int n) { return n == 26 || is_safe(n); }

int computer_ai::die() const {
  BoardController* bc = BoardController::instance.get();
  return bc ? bc->die : 0;
}

const std::vector<eng::Object*>& computer_ai::mine() const {
  BoardController* bc = BoardController::instance.get();
  return bc && bc->token_Master_List.size() > 1 ? bc->token_Master_List[1] : kNone;
}

const std::vector<eng::Object*>& computer_ai::theirs() const {
  BoardController* bc = BoardController::instance.get();
  return bc && !bc->token_Master_List.empty() ? bc->token_Master_List[0] : kNone;
}

std::vector<token*> computer_ai::live_opponents() const {
  std::vector<token*> v;
  for (eng::Object* o : theirs()) {
    token* t = rec(o);
    if (!t->is_dead && !t->is_won && t->token_ai_pos != 0) v.push_back(t);
  }
  return v;
}

bool computer_ai::move(eng::Object* piece) {
  if (BoardController* bc = BoardController::instance.get()) bc->move_token(piece);
  return true;
}

void computer_ai::do_ai() {
  if (move_out_of_home()) return;
  if (check_for_win()) return;
  if (direct_kill()) return;
  if (direct_safe_oppo_behind_6()) return;
  if (behind_6_anyway()) return;
  if (adjust_for_safe_direct()) return;
  if (any1_ahead_6_and_not_behind_on_safe()) return;
  if (any1_ahead_6_anyway()) return;
  if (move_anyone_dont_go_ahead_of_anyone()) return;
  if (move_for_wining()) return;
  move_anything_anyway();
}

// ------------------------------------------------------------------ queries

bool computer_ai::check_for_behind(eng::Object* temp_token, int box) const {
  int p = rec(temp_token)->token_ai_pos;
  for (token* o : live_opponents()) {
    int q = o->token_ai_pos;
    if (p > box) {
      if (p - box <= q && q < p) return true;
    } else if ((p - box + 52 <= q && q <= 52) || (1 <= q && q < p)) {
      return true;
    }
  }
  return false;
}

bool computer_ai::check_for_ahead(eng::Object* temp_token) const {
  int p = rec(temp_token)->token_ai_pos;
  int d = die();
  const std::vector<token*> live = live_opponents();
  for (int i = 1; i <= d; ++i)
    for (token* o : live)
      if (o->token_ai_pos == p + i) return true;
  return false;
}

eng::Object* computer_ai::check_for_nearest_ahead(eng::Object* temp_token) const {
  // One pass: the nearest square from p up to 51; of several there, the first listed.
  const int p = rec(temp_token)->token_ai_pos;
  eng::Object* best = nullptr;
  int best_n = 52;
  for (eng::Object* o : theirs()) {
    const token* t = rec(o);
    const int n = t->token_ai_pos;
    if (t->is_dead || t->is_won || n == 0 || n < p || n >= best_n) continue;
    best = o;
    best_n = n;
  }
  return best;
}

void computer_ai::bubbleSort() {
  temp_list.clear();
  for (eng::Object* o : mine())
    if (rec(o)->is_eligible) temp_list.push_back(o);
  const int n = static_cast<int>(temp_list.size());
  for (int i = 0; i < n; ++i)
    for (int j = n - 2; j >= i; --j)
      if (rec(temp_list[static_cast<size_t>(j + 1)])->token_ai_pos > rec(temp_list[static_cast<size_t>(j)])->token_ai_pos)
        std::swap(temp_list[static_cast<size_t>(j)], temp_list[static_cast<size_t>(j + 1)]);
}

// --------------------------------------------------------------- strategies

bool computer_ai::move_out_of_home() {
  if (die() != 6) return false;
  for (eng::Object* o : mine())
    if (rec(o)->is_dead) return move(o);
  return false;
}

bool computer_ai::check_for_win() {
  int d = die();
  for (eng::Object* o : mine()) {
    token* t = rec(o);
    if (!t->is_dead && !t->is_won && t->position + d == 57) return move(o);
  }
  return false;
}

bool computer_ai::direct_kill() {
  int d = die();
  for (eng::Object* o : mine()) {
    token* t = rec(o);
    if (t->is_dead || t->is_won) continue;
    for (eng::Object* x : theirs()) {
      token* v = rec(x);
      if (v->is_dead || v->is_won) continue;
      int q = v->token_ai_pos;
      if (!is_safe(q) && q <= 52 && t->token_ai_pos + d == q) return move(o);
    }
  }
  return false;
}

bool computer_ai::direct_safe_oppo_behind_6() {
  int d = die();
  for (eng::Object* o : mine()) {
    token* t = rec(o);
    int p = t->token_ai_pos;
    if (!t->is_eligible || is_computer_safe(p) || p > 52) continue;
    if ((is_computer_safe(p + d) || p + d >= 53) && check_for_behind(o, 6)) return move(o);
  }
  return false;
}

bool computer_ai::behind_6_anyway() {
  for (eng::Object* o : mine()) {
    token* t = rec(o);
    int p = t->token_ai_pos;
    if (!t->is_eligible || is_computer_safe(p) || p > 52) continue;
    if (check_for_behind(o, 6) && !check_for_ahead(o)) return move(o);
  }
  return false;
}

bool computer_ai::adjust_for_safe_direct() {
  int d = die();
  for (eng::Object* o : mine()) {
    token* t = rec(o);
    int p = t->token_ai_pos;
    if (!t->is_eligible || is_computer_safe(p) || p > 52) continue;
    if (is_computer_safe(p + d) || p + d >= 53) return move(o);
  }
  return false;
}

bool computer_ai::any1_ahead_6_and_not_behind_on_safe() {
  int d = die();
  for (eng::Object* o : mine()) {
    token* t = rec(o);
    int p = t->token_ai_pos;
    if (!t->is_eligible || !is_computer_safe(p)) continue;
    eng::Object* a = check_for_nearest_ahead(o);
    if (!a) continue;
    int n = rec(a)->token_ai_pos;
    if (n - p >= 0 && n - p <= 6 && p + d <= n && !check_for_behind(o, 7)) return move(o);
  }
  return false;
}

bool computer_ai::any1_ahead_6_anyway() {
  int d = die();
  for (eng::Object* o : mine()) {
    token* t = rec(o);
    if (!t->is_eligible) continue;
    int p = t->token_ai_pos;
    eng::Object* a = check_for_nearest_ahead(o);
    if (!a) continue;
    int n = rec(a)->token_ai_pos;
    if (n - p >= 0 && n - p <= 6 && p + d <= n) return move(o);
  }
  return false;
}

bool computer_ai::move_anyone_dont_go_ahead_of_anyone() {
  int d = die();
  for (eng::Object* o : mine()) {
    token* t = rec(o);
    if (!t->is_eligible) continue;
    eng::Object* a = check_for_nearest_ahead(o);
    if (a && t->token_ai_pos + d <= rec(a)->token_ai_pos) return move(o);
  }
  return false;
}

bool computer_ai::move_for_wining() {
  for (eng::Object* o : mine()) {
    token* t = rec(o);
    if (t->is_eligible && t->token_ai_pos >= 53) return move(o);
  }
  return false;
}

bool computer_ai::move_anything_anyway() {
  bubbleSort();
  for (eng::Object* o : temp_list)
    if (rec(o)->is_eligible) return move(o);
  return false;
}
