#include "ai/computer_ai.h"

#include <algorithm>

#include "match/board_controller.h"
#include "pieces/records.h"

eng::Ref<computer_ai> computer_ai::Instance;

namespace {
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

token* computer_ai::Side::rec(size_t i) const {
  return i < recs.size() ? recs[i] : (*objs)[i]->get<token>();
}

computer_ai::Side computer_ai::side(int seat) const {
  BoardController* bc = board();
  if (!bc || static_cast<int>(bc->token_Master_List.size()) <= seat) return {&kNone, {}};
  const std::vector<eng::Object*>& objs = bc->token_Master_List[static_cast<size_t>(seat)];
  std::span<token* const> recs = bc->records(seat);
  return {&objs, recs.size() == objs.size() ? recs : std::span<token* const>{}};
}

BoardController* computer_ai::board() const { return bc_ ? bc_ : BoardController::instance.get(); }

int computer_ai::die() const {
  BoardController* bc = board();
  return bc ? bc->die : 0;
}

void computer_ai::live_opponents() const {
  live_.clear();
  const Side them = side(0);
  for (size_t i = 0; i < them.size(); ++i) {
    const token* t = them.rec(i);
    if (!t->is_dead && !t->is_won && t->token_ai_pos != 0) live_.push_back(t);
  }
}

bool computer_ai::move(eng::Object* piece) {
  if (BoardController* bc = board()) bc->move_token(piece);
  return true;
}

void computer_ai::do_ai() {
  // The controller is looked up once for the whole choice.
  BoardController* outer = bc_;
  bc_ = BoardController::instance.get();
  choose();
  bc_ = outer;
}

void computer_ai::choose() {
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
  return behind(temp_token->get<token>(), box);
}

bool computer_ai::behind(const token* me, int box) const {
  int p = me->token_ai_pos;
  live_opponents();
  for (const token* o : live_) {
    int q = o->token_ai_pos;
    if (p > box) {
      if (p - box <= q && q < p) return true;
    } else if ((p - box + 52 <= q && q <= 52) || (1 <= q && q < p)) {
      return true;
    }
  }
  return false;
}

bool computer_ai::check_for_ahead(eng::Object* temp_token) const { return ahead(temp_token->get<token>()); }

bool computer_ai::ahead(const token* me) const {
  int p = me->token_ai_pos;
  int d = die();
  live_opponents();
  for (int i = 1; i <= d; ++i)
    for (const token* o : live_)
      if (o->token_ai_pos == p + i) return true;
  return false;
}

eng::Object* computer_ai::check_for_nearest_ahead(eng::Object* temp_token) const {
  const int at = nearest_ahead(temp_token->get<token>());
  return at < 0 ? nullptr : (*side(0).objs)[static_cast<size_t>(at)];
}

int computer_ai::nearest_ahead(const token* me) const {
  // One pass: the nearest square from p up to 51; of several there, the first listed.
  const int p = me->token_ai_pos;
  const Side them = side(0);
  int best = -1;
  int best_n = 52;
  for (size_t i = 0; i < them.size(); ++i) {
    const token* t = them.rec(i);
    const int n = t->token_ai_pos;
    if (t->is_dead || t->is_won || n == 0 || n < p || n >= best_n) continue;
    best = static_cast<int>(i);
    best_n = n;
  }
  return best;
}

void computer_ai::bubbleSort() {
  temp_list.clear();
  sort_recs_.clear();
  const Side me = side(1);
  for (size_t i = 0; i < me.size(); ++i)
    if (me.rec(i)->is_eligible) {
      temp_list.push_back(me.obj(i));
      sort_recs_.push_back(me.rec(i));
    }
  const int n = static_cast<int>(temp_list.size());
  for (int i = 0; i < n; ++i)
    for (int j = n - 2; j >= i; --j) {
      const size_t a = static_cast<size_t>(j), b = static_cast<size_t>(j + 1);
      if (sort_recs_[b]->token_ai_pos > sort_recs_[a]->token_ai_pos) {
        std::swap(temp_list[a], temp_list[b]);
        std::swap(sort_recs_[a], sort_recs_[b]);
      }
    }
}

// --------------------------------------------------------------- strategies

bool computer_ai::move_out_of_home() {
  if (die() != 6) return false;
  const Side me = side(1);
  for (size_t i = 0; i < me.size(); ++i)
    if (me.rec(i)->is_dead) return move(me.obj(i));
  return false;
}

bool computer_ai::check_for_win() {
  int d = die();
  const Side me = side(1);
  for (size_t i = 0; i < me.size(); ++i) {
    const token* t = me.rec(i);
    if (!t->is_dead && !t->is_won && t->position + d == 57) return move(me.obj(i));
  }
  return false;
}

bool computer_ai::direct_kill() {
  int d = die();
  const Side me = side(1), them = side(0);
  for (size_t i = 0; i < me.size(); ++i) {
    const token* t = me.rec(i);
    if (t->is_dead || t->is_won) continue;
    for (size_t j = 0; j < them.size(); ++j) {
      const token* v = them.rec(j);
      if (v->is_dead || v->is_won) continue;
      int q = v->token_ai_pos;
      if (!is_safe(q) && q <= 52 && t->token_ai_pos + d == q) return move(me.obj(i));
    }
  }
  return false;
}

bool computer_ai::direct_safe_oppo_behind_6() {
  int d = die();
  const Side me = side(1);
  for (size_t i = 0; i < me.size(); ++i) {
    const token* t = me.rec(i);
    int p = t->token_ai_pos;
    if (!t->is_eligible || is_computer_safe(p) || p > 52) continue;
    if ((is_computer_safe(p + d) || p + d >= 53) && behind(t, 6)) return move(me.obj(i));
  }
  return false;
}

bool computer_ai::behind_6_anyway() {
  const Side me = side(1);
  for (size_t i = 0; i < me.size(); ++i) {
    const token* t = me.rec(i);
    int p = t->token_ai_pos;
    if (!t->is_eligible || is_computer_safe(p) || p > 52) continue;
    if (behind(t, 6) && !ahead(t)) return move(me.obj(i));
  }
  return false;
}

bool computer_ai::adjust_for_safe_direct() {
  int d = die();
  const Side me = side(1);
  for (size_t i = 0; i < me.size(); ++i) {
    const token* t = me.rec(i);
    int p = t->token_ai_pos;
    if (!t->is_eligible || is_computer_safe(p) || p > 52) continue;
    if (is_computer_safe(p + d) || p + d >= 53) return move(me.obj(i));
  }
  return false;
}

bool computer_ai::any1_ahead_6_and_not_behind_on_safe() {
  int d = die();
  const Side me = side(1), them = side(0);
  for (size_t i = 0; i < me.size(); ++i) {
    const token* t = me.rec(i);
    int p = t->token_ai_pos;
    if (!t->is_eligible || !is_computer_safe(p)) continue;
    const int a = nearest_ahead(t);
    if (a < 0) continue;
    int n = them.rec(static_cast<size_t>(a))->token_ai_pos;
    if (n - p >= 0 && n - p <= 6 && p + d <= n && !behind(t, 7)) return move(me.obj(i));
  }
  return false;
}

bool computer_ai::any1_ahead_6_anyway() {
  int d = die();
  const Side me = side(1), them = side(0);
  for (size_t i = 0; i < me.size(); ++i) {
    const token* t = me.rec(i);
    if (!t->is_eligible) continue;
    int p = t->token_ai_pos;
    const int a = nearest_ahead(t);
    if (a < 0) continue;
    int n = them.rec(static_cast<size_t>(a))->token_ai_pos;
    if (n - p >= 0 && n - p <= 6 && p + d <= n) return move(me.obj(i));
  }
  return false;
}

bool computer_ai::move_anyone_dont_go_ahead_of_anyone() {
  int d = die();
  const Side me = side(1), them = side(0);
  for (size_t i = 0; i < me.size(); ++i) {
    const token* t = me.rec(i);
    if (!t->is_eligible) continue;
    const int a = nearest_ahead(t);
    if (a >= 0 && t->token_ai_pos + d <= them.rec(static_cast<size_t>(a))->token_ai_pos) return move(me.obj(i));
  }
  return false;
}

bool computer_ai::move_for_wining() {
  const Side me = side(1);
  for (size_t i = 0; i < me.size(); ++i) {
    const token* t = me.rec(i);
    if (t->is_eligible && t->token_ai_pos >= 53) return move(me.obj(i));
  }
  return false;
}

bool computer_ai::move_anything_anyway() {
  bubbleSort();
  for (size_t i = 0; i < temp_list.size(); ++i)
    if (sort_recs_[i]->is_eligible) return move(temp_list[i]);
  return false;
}
