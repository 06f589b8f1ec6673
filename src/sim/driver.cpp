/*
 * Plays a match by script. act() makes one step: it queues the next forced value in the engine's
 * random source for a roll, or taps a piece, and then steps some frames; play_until() repeats that
 * until a condition holds. Rolls and picks are used up from the front of each seat's list. begin()
 * has to run before pieces are touched, as the first frame makes them.
 */
#include "sim/driver.h"

#include "match/board_controller.h"
#include "pieces/records.h"
#include "scenes/scenes.h"

namespace sim {

Driver::Driver(uint64_t seed, int n, const std::array<std::string, 4>& names, bool start) : e(seed) {
  scenes::start_match(e, n, names);
  bc = BoardController::instance.get();
  if (start) begin();
}

void Driver::begin() {
  e.step(kFrame);
  bc = BoardController::instance.get();
}

// When the records do not reach index i, the piece is read from its board object instead.
token* Driver::piece(int seat, int i) const {
  const std::span<token* const> recs = bc->records(seat);
  return static_cast<size_t>(i) < recs.size() ? recs[static_cast<size_t>(i)] : piece_obj(seat, i)->get<token>();
}

eng::Object* Driver::piece_obj(int seat, int i) const {
  return bc->token_Master_List[static_cast<size_t>(seat)][static_cast<size_t>(i)];
}

void Driver::place_on_path(int seat, int i, int pos) { bc->place(seat, i, pos); }

bool Driver::computer_seat() const { return bc->computer_turn(); }

eng::Object* Driver::die_to_tap() const {
  return bc->mode == 2 ? bc->die_object : bc->master_dice[static_cast<size_t>(bc->turn)];
}

unsigned Driver::eligible(int seat) const {
  unsigned m = 0;
  const std::span<token* const> recs = bc->records(seat);
  // Pieces 0 and 2 eligible give 1 + 4 = 5.
  for (size_t i = 0; i < recs.size(); ++i) m |= static_cast<unsigned>(recs[i]->is_eligible) << i;
  return m;
}

eng::Vec2 Driver::screen_of(eng::Object* o) const {
  if (o->ui) {
    eng::Rect r = e.ui_rect(o);
    return e.canvas_to_screen({r.x + r.w / 2, r.y + r.h / 2});
  }
  return e.world_to_screen(o->position());
}

void Driver::tap(eng::Object* o) {
  if (!direct) return e.tap_at(screen_of(o));
  for (auto& b : o->behaviours()) b->on_tap();
}

int Driver::next_value(int seat) {
  auto& q = rolls[seat];
  if (q.empty()) return default_roll;
  int v = q.front();
  q.pop_front();
  return v;
}

void Driver::act() {
  if (bc->is_gameover_open && stop_at_panel) return;
  const int seat = bc->turn;
  int frames = idle_frames;
  if (!bc->is_dieRolled) {
    if (computer_seat()) {
      // The computer rolls by itself: its value waits in the engine's source.
      if (!computer_queued_) {
        // Queued once per roll: act() may be called for many frames before the computer rolls, and
        // each further value would spill into later rolls. The flag is cleared once the die is
        // seen as rolled.
        e.random().queue({next_value(seat)});
        computer_queued_ = true;
      }
    } else {
      e.random().queue({next_value(seat)});
      if (bc->mode == 2 && direct)
        bc->on_dice_click();
      else
        tap(die_to_tap());
      frames = 2;
    }
  } else {
    computer_queued_ = false;
    if (!computer_seat() && any_eligible(seat)) {
      int want = -1;
      auto& q = picks[seat];
      if (!q.empty()) {
        want = q.front();
        q.pop_front();
      }
      // A scripted pick is tapped as given, without a look at the mask; the mask only serves to
      // find the lowest eligible piece when no pick is left.
      const unsigned m = eligible(seat);
      for (int i = 0; i < 4 && want < 0; ++i)
        if (m >> i & 1u) want = i;
      tap(piece_obj(seat, want));
      frames = 2;
    }
  }
  for (int f = 0; f < frames; ++f) e.step(kFrame);
}

bool Driver::play_rolls() {
  return play_until([&] {
    for (auto& [s, q] : rolls)
      if (!q.empty()) return false;
    // Empty lists alone are not enough, as the last roll may still be playing out. The die must be
    // waiting again and no tween may be running on the moving piece, or on the board when no piece
    // is set.
    return !bc->is_dieRolled && bc->turn_int.size() > 0 &&
           !e.tween_count(bc->token_to_move ? bc->token_to_move : bc->object());
  });
}

// The 6 brings the piece out to position 1, eleven fives take it to 56, and the 1 ends on 57.
std::deque<int> Driver::finish_piece() {
  std::deque<int> d{6};
  for (int i = 0; i < 11; ++i) d.push_back(5);
  d.push_back(1);
  return d;
}

}  // namespace sim
