#include "monkey/invariants.h"

#include <cmath>
#include <unordered_set>

#include "ai/computer_ai.h"
#include "match/board_controller.h"
#include "pieces/records.h"
#include "shell/admob_manager.h"
#include "shell/audio_manager.h"
#include "shell/button_handler.h"
#include "shell/game_manager.h"
#include "shell/main_menu.h"

namespace monkey {

namespace {

bool finite(eng::Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite(eng::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

using Live = std::unordered_set<const eng::Object*>;

// Pointers are compared, never followed, until they are known to be live.
template <class T>
std::string handle(const eng::Ref<T>& r, const Live& live, const char* name) {
  T* t = r.get();
  if (t && !live.count(t->object())) return std::string(name) + "::instance reaches a dead object";
  return {};
}

std::string transforms(const eng::Engine& e, const Live& live) {
  for (const eng::Object* o : live) {
    if (!finite(o->position()) || !finite(o->lossy_scale())) return o->name + ": position or scale not finite";
    if (o->camera && !(std::isfinite(o->camera->ortho_size) && o->camera->ortho_size > 0))
      return o->name + ": camera size " + std::to_string(o->camera->ortho_size);
    if (o->sprite && !finite(e.world_to_screen(o->position()))) return o->name + ": not finite on screen";
    if (o->ui) {
      eng::Rect r = e.ui_rect(o);
      if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) || !std::isfinite(r.h))
        return o->name + ": interface rectangle not finite";
    }
  }
  const eng::InputSnapshot& in = e.input();
  if (!finite(in.pointer)) return "pointer not finite";
  for (const eng::Touch& t : in.touches)
    if (!finite(t.pos) || !finite(t.delta)) return "touch not finite";
  return {};
}

std::string board(const eng::Engine& e, const BoardController& bc, const Live& live) {
  if (bc.die_object && !live.count(bc.die_object)) return "die_object is dead";
  if (bc.token_to_move && !live.count(bc.token_to_move)) return "token_to_move is dead";
  // Pieces being walked home keep their old square numbers until they
  // reach the yard.
  std::unordered_set<const eng::Object*> walking;
  for (size_t k = static_cast<size_t>(std::max(bc.kill_counter, 0)); k < bc.to_kill.size(); ++k)
    walking.insert(bc.to_kill[k]);
  for (size_t s = 0; s < bc.token_Master_List.size(); ++s) {
    const auto& pieces = bc.token_Master_List[s];
    for (size_t i = 0; i < pieces.size(); ++i) {
      std::string who = "seat " + std::to_string(s) + " piece " + std::to_string(i) + ": ";
      if (!live.count(pieces[i])) return who + "dead object in the board's list";
      const token* t = pieces[i]->get<token>();
      if (!t) return who + "no record";
      if (t->is_eligible && static_cast<int>(s) != bc.turn) return who + "eligible out of turn";
      if (t->is_eligible && t->is_won) return who + "eligible though finished";
      if (t->is_won != (t->position == 57)) return who + "finished flag and position 57 disagree";
      if (walking.count(pieces[i])) continue;
      bool at_rest = e.tween_count(pieces[i]) == 0 && bc.token_to_move != pieces[i];
      auto away = [&](const eng::Object* place) {
        eng::Vec3 a = pieces[i]->position(), b = place->position();
        return std::hypot(a.x - b.x, a.y - b.y) > 0.3f;
      };
      if (t->is_dead) {
        if (t->position != 0 || t->global_pos != 0) return who + "in the yard with a square";
        if (!t->his_home || !live.count(t->his_home->object())) return who + "in the yard without a spot";
        if (at_rest && away(t->his_home->object())) return who + "at rest away from its yard spot";
        continue;
      }
      if (t->position < 1 || t->position > 57) return who + "position " + std::to_string(t->position);
      if (s >= bc.box_Master_List.size() || bc.box_Master_List[s].size() < 57) return who + "no path";
      const box_script* sq = bc.box_Master_List[s][static_cast<size_t>(t->position - 1)];
      if (!live.count(sq->object())) return who + "square object is dead";
      if (t->global_pos != sq->box_pos)
        return who + "global_pos " + std::to_string(t->global_pos) + " on a square numbered " +
               std::to_string(sq->box_pos);
      // A piece at rest stands on the square its record names (pieces that
      // share a square are spread by less than half a square).
      if (at_rest && away(sq->object())) return who + "at rest away from its square " + std::to_string(t->position);
    }
  }
  return {};
}

}  // namespace

std::string first_broken(const eng::Engine& e) {
  Live live;
  for (const eng::Object* o : e.objects()) live.insert(o);
  std::string bad;
  if (!(bad = handle(BoardController::instance, live, "BoardController")).empty()) return bad;
  if (!(bad = handle(computer_ai::Instance, live, "computer_ai")).empty()) return bad;
  if (!(bad = handle(audio_manager::instance, live, "audio_manager")).empty()) return bad;
  if (!(bad = handle(Admob_Manager::instance, live, "Admob_Manager")).empty()) return bad;
  if (!(bad = handle(Button_Handler::instance, live, "Button_Handler")).empty()) return bad;
  if (!(bad = handle(Game_Manager::instance, live, "Game_Manager")).empty()) return bad;
  if (!(bad = handle(Main_menu::instance, live, "Main_menu")).empty()) return bad;
  if (!(bad = transforms(e, live)).empty()) return bad;
  if (const BoardController* bc = BoardController::instance.get())
    if (!(bad = board(e, *bc, live)).empty()) return bad;
  return {};
}

}  // namespace monkey
