/*
 * Looks over a running engine and describes the first broken rule it meets, or returns an empty
 * string. A set of the engine's current objects is built first, and the pointers held by handles
 * and board lists are looked up in it. The checks go from handles to transforms to the board, and
 * later ones rely on earlier ones having passed. Nothing in the engine is changed, so it can run
 * between any two frames.
 */
#include "monkey/invariants.h"

#include <cmath>
#include <unordered_set>

#include "ai/computer_ai.h"
#include "match/board_check.h"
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
  // An empty handle is no fault; only one that leads to an object outside the live set is.
  T* t = r.get();
  if (t && !live.count(t->object())) return std::string(name) + "::instance reaches a dead object";
  return {};
}

// The live set has no order, so when several objects are broken at once, which one is named is
// arbitrary.
std::string transforms(const eng::Engine& e, const Live& live) {
  for (const eng::Object* o : live) {
    if (!finite(o->position()) || !finite(o->lossy_scale())) return o->name + ": position or scale not finite";
    // A size of zero or below is as wrong as NaN or infinity here.
    if (o->camera && !(std::isfinite(o->camera->ortho_size) && o->camera->ortho_size > 0))
      return o->name + ": camera size " + std::to_string(o->camera->ortho_size);
    // A finite world position can still overflow on its way through the camera, so the screen
    // position is tested as well.
    if (o->sprite && !finite(e.world_to_screen(o->position()))) return o->name + ": not finite on screen";
    if (o->ui) {
      eng::Rect r = e.ui_rect(o);
      if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) || !std::isfinite(r.h))
        return o->name + ": interface rectangle not finite";
    }
  }
  const eng::InputSnapshot& in = e.input();
  // The monkey feeds infinite and NaN coordinates on purpose; this checks that they do not stay in
  // the input state.
  if (!finite(in.pointer)) return "pointer not finite";
  for (const eng::Touch& t : in.touches)
    if (!finite(t.pos) || !finite(t.delta)) return "touch not finite";
  return {};
}

// The steps depend on their order: objects are shown to be live, then board_fault follows them,
// then pieces at rest are measured against their squares.
std::string board(const eng::Engine& e, const BoardController& bc, const Live& live) {
  if (bc.die_object && !live.count(bc.die_object)) return "die_object is dead";
  if (bc.token_to_move && !live.count(bc.token_to_move)) return "token_to_move is dead";
  // Everything the board check follows must be alive first.
  for (size_t s = 0; s < bc.token_Master_List.size(); ++s) {
    const auto& pieces = bc.token_Master_List[s];
    for (size_t i = 0; i < pieces.size(); ++i) {
      std::string who = "seat " + std::to_string(s) + " piece " + std::to_string(i) + ": ";
      // This must come before get<token>, which reads the object.
      if (!live.count(pieces[i])) return who + "dead object in the board's list";
      const token* t = pieces[i]->get<token>();
      if (t && t->his_home && !live.count(t->his_home->object())) return who + "its yard spot is dead";
    }
  }
  for (const auto* lists : {&bc.box_Master_List, &bc.home_Master_List})
    for (const auto& list : *lists)
      for (const box_script* sq : list)
        if (!live.count(sq->object())) return "square object is dead";
  if (std::string f = match::board_fault(bc); !f.empty()) return f;
  // A piece at rest stands on the square its record names (pieces that
  // share a square are spread by less than half a square); one still moving
  // or walking home is on its way.
  for (size_t s = 0; s < bc.token_Master_List.size(); ++s) {
    const auto& pieces = bc.token_Master_List[s];
    for (size_t i = 0; i < pieces.size(); ++i) {
      // A piece whose display lags behind its record cannot be measured yet.
      if (bc.lagging(static_cast<int>(s), static_cast<int>(i))) continue;
      if (e.tween_count(pieces[i]) != 0 || bc.token_to_move == pieces[i]) continue;
      const token* t = pieces[i]->get<token>();
      // A dead piece belongs on its yard spot. Otherwise position counts from 1 along the seat's
      // own path, so position 1 is entry 0 of its list.
      const eng::Object* place = t->is_dead ? t->his_home->object()
                                            : bc.box_Master_List[s][static_cast<size_t>(t->position - 1)]->object();
      eng::Vec3 a = pieces[i]->position(), b = place->position();
      // Depth is left out and the distance is in world units: an offset of 0.2 by 0.2 is about
      // 0.28 and passes, while 0.3 by 0.1 is about 0.32 and fails.
      if (std::hypot(a.x - b.x, a.y - b.y) > 0.3f)
        return "seat " + std::to_string(s) + " piece " + std::to_string(i) + ": at rest away from its " +
               (t->is_dead ? std::string("yard spot") : "square " + std::to_string(t->position));
    }
  }
  return {};
}

}  // namespace

std::string first_broken(const eng::Engine& e) {
  Live live;
  // The set is built afresh on every call, because objects come and go between frames.
  for (const eng::Object* o : e.objects()) live.insert(o);
  std::string bad;
  // Handles go first, since the board check below starts from one of them.
  if (!(bad = handle(BoardController::instance, live, "BoardController")).empty()) return bad;
  if (!(bad = handle(computer_ai::Instance, live, "computer_ai")).empty()) return bad;
  if (!(bad = handle(audio_manager::instance, live, "audio_manager")).empty()) return bad;
  if (!(bad = handle(Admob_Manager::instance, live, "Admob_Manager")).empty()) return bad;
  if (!(bad = handle(Button_Handler::instance, live, "Button_Handler")).empty()) return bad;
  if (!(bad = handle(Game_Manager::instance, live, "Game_Manager")).empty()) return bad;
  if (!(bad = handle(Main_menu::instance, live, "Main_menu")).empty()) return bad;
  // This has to run before the board check: a distance that is NaN compares false with the limit
  // there, so a piece with a broken position would pass as being in place.
  if (!(bad = transforms(e, live)).empty()) return bad;
  if (const BoardController* bc = BoardController::instance.get())
    if (!(bad = board(e, *bc, live)).empty()) return bad;
  return {};
}

}  // namespace monkey
