/*
 * Runs a match on the board: it hands each roll and move to the rules, then shows the resulting
 * events one after another with tweens, sounds and panels. state_ runs ahead of the screen, since
 * ask_roll and ask_move change it at once and fill events_, which the later steps use up in order.
 * A turn goes through rollDie, after_die, check_valid_token, move_token and token_anim, then
 * captures, and ends in roll_again or next_turn. With remote set, our taps are only sent, and
 * remote_roll and remote_move drive the same steps. start must have filled the seats before any of
 * this.
 */
#include "match/board_controller.h"

#include <algorithm>
#include <optional>

#include "ai/computer_ai.h"
#include "match/saved_match.h"
#include "rules/computer.h"
#include "online/score_reports.h"
#include "pieces/camera.h"
#include "pieces/effects.h"
#include "shell/admob_manager.h"
#include "shell/audio_manager.h"
#include "shell/button_handler.h"
#include "shell/game_manager.h"

eng::Ref<BoardController> BoardController::instance;

namespace {
// Null while there is no audio_manager, so callers test the result before they play anything.
audio_manager* sound() { return audio_manager::instance.get(); }
// Made once: these are named on every roll and every hop.
const std::string kCheckValidToken = "check_valid_token";
const std::string kNextTurn = "next_turn";
const std::string kRollDie = "rollDie";
const std::string kJumpLine = "Enter Jump Sound";
}  // namespace

// invoke and invoke_repeating refer to methods by these names, so a name used there needs its def
// here.
void BoardController::awake() {
  eng::register_instance(instance, this);
  def(kCheckValidToken, [this] { check_valid_token(); });
  def(kNextTurn, [this] { next_turn(); });
  def(kRollDie, [this] { rollDie(); });
  def("inter_ads", [this] { inter_ads(); });
}

// Accepts null, so callers can pass scene objects that a given board does not have.
void BoardController::show(Obj* o, bool on) {
  if (o) o->set_active(on);
}

// Writes to the UI element and to the label, whichever of the two the object carries.
void BoardController::set_text(Obj* o, const std::string& t) {
  if (!o) return;
  if (o->ui) o->ui->text = t;
  if (o->label) o->label->text = t;
}

// Only switches borders on; hiding them is done in spin_die and resume_from. A seat out of range
// is ignored.
void BoardController::draw_borders(int seat) {
  if (seat < 0 || seat >= static_cast<int>(master_border_shine.size())) return;
  for (Obj* b : master_border_shine[static_cast<size_t>(seat)])
    if (b->sprite) b->sprite->visible = true;
}

// Panels open and close by scale alone, over a quarter of a second. The callers' open flags change
// at once, ahead of the tween.
void BoardController::open_panel(Obj* panel) {
  if (panel) engine().tween(panel, eng::TweenProp::Scale, {1, 1, 1}, 0.25);
}

void BoardController::close_panel(Obj* panel) {
  if (panel) engine().tween(panel, eng::TweenProp::Scale, {0, 0, 0}, 0.25);
}

// Flattens the per-seat lists into parallel arrays under one index k, so that hops need no
// component lookup. kept_begin_ holds the first k of each seat and a closing entry: two seats of
// four pieces give {0, 4, 8}, so seat 1 owns 4 to 7. Run it again after the piece, square or
// border lists change, or the arrays keep describing the old ones.
void BoardController::keep_records() {
  kept_pieces_.clear();
  kept_recs_.clear();
  kept_seat_.clear();
  kept_begin_.clear();
  for (size_t s = 0; s < token_Master_List.size(); ++s) {
    kept_begin_.push_back(kept_pieces_.size());
    for (Obj* p : token_Master_List[s]) {
      kept_pieces_.push_back(p);
      kept_recs_.push_back(p ? p->get<token>() : nullptr);
      kept_seat_.push_back(static_cast<int>(s));
    }
  }
  kept_begin_.push_back(kept_pieces_.size());
  shines_.clear();
  for (auto& seat : master_border_shine) {
    shines_.emplace_back();
    for (Obj* b : seat) shines_.back().push_back(b->get<border_shine>());
  }
  // The last listed square of each id, as a scan of all paths would find it.
  int top = 0;
  negative_adjust_ = false;
  for (auto& path : box_Master_List)
    for (box_script* sq : path) {
      // A negative id cannot index the table below; this flag tells release_scalling when it has
      // to search the paths instead.
      negative_adjust_ = negative_adjust_ || sq->adjust_no < 0;
      top = std::max(top, sq->adjust_no);
    }
  // One slot more than the largest id, so that the id itself is the index. Ids that no path uses
  // stay null.
  square_of_adjust_.assign(static_cast<size_t>(top) + 1, nullptr);
  for (auto& path : box_Master_List)
    for (box_script* sq : path)
      if (sq->adjust_no >= 0) square_of_adjust_[static_cast<size_t>(sq->adjust_no)] = sq;
  // A group never holds more than all kept pieces, so this room spares reallocation during play.
  group_.reserve(kept_pieces_.size());
  victims_.reserve(kept_pieces_.size() + 1);
  // Makes mover look the record up afresh, even if token_to_move has not changed.
  mover_obj_ = nullptr;
  mover_rec_ = nullptr;
}

// A plain search over the few pieces of a match. It gives -1 for a piece outside the lists, which
// place_of turns into {-1, -1}.
int BoardController::kept_at(const Obj* piece) const {
  for (size_t k = 0; k < kept_pieces_.size(); ++k)
    if (kept_pieces_[k] == piece) return static_cast<int>(k);
  return -1;
}

// Falls back to the component lookup for a piece that is not in the kept lists.
token* BoardController::rec(const Obj* piece) const {
  const int k = kept_at(piece);
  if (k >= 0) return kept_recs_[static_cast<size_t>(k)];
  return piece ? piece->get<token>() : nullptr;
}

// With kept_begin_ {0, 4, 8}, k = 6 belongs to seat 1 and is its piece 2.
std::pair<int, int> BoardController::place_of(int k) const {
  if (k < 0) return {-1, -1};
  const int s = kept_seat_[static_cast<size_t>(k)];
  return {s, k - static_cast<int>(kept_begin_[static_cast<size_t>(s)])};
}

// token_anim asks for the record on each hop, so it is remembered until token_to_move changes. A
// null record is not remembered but looked up again.
token* BoardController::mover() {
  if (token_to_move != mover_obj_ || !mover_rec_) {
    mover_obj_ = token_to_move;
    mover_rec_ = rec(token_to_move);
  }
  return mover_rec_;
}

// The last entry of kept_begin_ only closes the last seat, so a valid seat needs another entry
// after its own; otherwise the span is empty.
std::span<eng::Object* const> BoardController::kept_pieces(int seat) const {
  if (seat < 0 || static_cast<size_t>(seat) + 1 >= kept_begin_.size()) return {};
  const size_t b = kept_begin_[static_cast<size_t>(seat)], e = kept_begin_[static_cast<size_t>(seat) + 1];
  return {kept_pieces_.data() + b, e - b};
}

// Cut exactly like kept_pieces, so entry i of both spans belongs to the same piece.
std::span<token* const> BoardController::records(int seat) const {
  if (seat < 0 || static_cast<size_t>(seat) + 1 >= kept_begin_.size()) return {};
  const size_t b = kept_begin_[static_cast<size_t>(seat)], e = kept_begin_[static_cast<size_t>(seat) + 1];
  return {kept_recs_.data() + b, e - b};
}

// Remembered by the camera's id, so a different main camera leads to a new lookup. Null without a
// camera or without the component.
NewBehaviourScript* BoardController::board_camera() {
  Obj* cam = engine().main_camera();
  if (!cam) return nullptr;
  if (cam->id() != camera_id_ || !camera_nb_) {
    camera_id_ = cam->id();
    camera_nb_ = cam->get<NewBehaviourScript>();
  }
  return camera_nb_;
}

// Searches the per-seat lists themselves, not the kept arrays, so it does not depend on
// keep_records having run.
std::pair<int, int> BoardController::seat_of(const Obj* piece) const {
  for (size_t s = 0; s < token_Master_List.size(); ++s)
    for (size_t i = 0; i < token_Master_List[s].size(); ++i)
      if (token_Master_List[s][i] == piece) return {static_cast<int>(s), static_cast<int>(i)};
  return {-1, -1};
}

// Comparing with the next seat's start stops a number past the end from reaching the next seat's
// pieces: with {0, 4, 8}, seat 0 piece 4 gives null.
eng::Object* BoardController::piece_at(int seat, int piece) const {
  if (seat < 0 || static_cast<size_t>(seat) + 1 >= kept_begin_.size()) return nullptr;
  const size_t k = kept_begin_[static_cast<size_t>(seat)] + static_cast<size_t>(piece);
  return k < kept_begin_[static_cast<size_t>(seat) + 1] ? kept_pieces_[k] : nullptr;
}

// ------------------------------------------------------------- the rules

// Every piece an event moves or sends home lags until the board has shown it.
void BoardController::took_events() {
  // The new events are read from the first one again; shown_ must go back to 0 whenever events_ is
  // refilled or cleared.
  shown_ = 0;
  for (const rules::Event& e : events_) {
    // A roll with one piece to move moves it too: counted here, not per call.
    if (e.kind == rules::EventKind::Moved) {
      // One counter per piece, indexed by seat and piece: with four pieces a seat, seat 2 piece 3
      // uses entry 11. Each count added here is taken off by one call of shown when the piece has
      // arrived.
      ++lag_[static_cast<size_t>(e.seat * rules::kPieces + e.piece)];
      ++moves_made_;
    }
    if (e.kind == rules::EventKind::Captured)
      for (int v = 0; v < e.victim_count; ++v) {
        const rules::Victim& x = e.victims[static_cast<size_t>(v)];
        ++lag_[static_cast<size_t>(x.seat * rules::kPieces + x.piece)];
      }
  }
}

// Tolerates the -1 that place_of gives for an unknown piece, and a count already cleared by place
// or set_turn.
void BoardController::shown(int seat, int piece) {
  if (seat < 0 || seat >= rules::kMaxSeats || piece < 0 || piece >= rules::kPieces) return;
  uint8_t& n = lag_[static_cast<size_t>(seat * rules::kPieces + piece)];
  if (n) --n;
}

// The whole effect of the roll enters state_ here, before anything is shown, and is saved at once.
// The Rolled event is taken straight away because the caller already has the number; what remains
// in events_ is what follows from it. On a refusal nothing is counted or saved, and the caller has
// to unlock the die.
bool BoardController::ask_roll(int value) {
  events_.clear();
  const rules::Result r = rules::roll(state_, value, events_);
  took_events();
  if (r != rules::Result::Ok) {
    engine().log(std::string("roll refused: ") + rules::result_name(r));
    return false;
  }
  ++rolls_made_;
  save_match();
  if (remote) remote->took(events_);
  if (next_is(rules::EventKind::Rolled)) take();
  return true;
}

// Leaves the Moved event unread for move_token. The match is saved before the walk starts, so one
// resumed after an exit in mid-walk has the piece at its destination.
bool BoardController::ask_move(int piece) {
  events_.clear();
  const rules::Result r = rules::move(state_, piece, events_);
  took_events();
  if (r != rules::Result::Ok) {
    engine().log(std::string("move refused: ") + rules::result_name(r));
    return false;
  }
  save_match();
  if (remote) remote->took(events_);
  return true;
}

// Called after each accepted roll and move. The random generator's state is stored too, so a
// resumed match continues the same sequence of rolls.
void BoardController::save_match() {
  // Nothing to continue after a restart in a store that ends with the
  // process (the simulator, the tests' matches): its writes are saved work.
  if (!engine().store().outlives_process()) return;
  // The service keeps an online match; only its id is kept here.
  if (remote) return;
  // Behind a local match's end panel the last seat may play on: that match is over.
  if (state_.phase == rules::Phase::Over || is_gameover_open) return forget_match();
  match::SavedMatch m;
  m.scene = engine().scene_name();
  m.level = level_;
  m.names = master_turn_string;
  m.random = engine().random().state();
  m.rolls = rolls_made_;
  m.moves = moves_made_;
  m.state = state_;
  // One write: the store makes each one durable on its own.
  engine().store().set_string(match::kSavedMatchKey, match::to_text(m));
}

void BoardController::forget_match() {
  // An online match never wrote it: a saved local match waits for its turn.
  if (remote) return;
  // Writes only when something is stored, since each write is made durable on its own.
  eng::KeyValueStore& st = engine().store();
  if (!st.get_string(match::kSavedMatchKey).empty()) st.set_string(match::kSavedMatchKey, "");
}

// The table must follow the values of Colour: yellow, green, red, blue. The other lookups by
// colour below use the same order, which differs from the order in which pieces are made.
eng::Object* BoardController::mesh_of(Colour c) {
  Obj* v[] = {yellow_mesh, green_mesh, red_mesh, blue_mesh};
  return v[c];
}

// Rebuilds the board from a saved state without replaying events. Pieces are placed first, since
// the spacing on shared squares needs their records; finished seats, turn and die follow. The
// board must already have its pieces for the same number of seats, and marks of earlier finishers
// must be gone, because this only adds them.
void BoardController::resume_from(const match::SavedMatch& m) {
  state_ = m.state;
  engine().random().set_state(m.random);
  rolls_made_ = m.rolls;
  moves_made_ = m.moves;
  if (m.names.size() == master_turn_string.size()) master_turn_string = m.names;
  if (mode == 1)
    for (int s = 0; s < state_.seat_count; ++s)
      set_text(mesh_of(static_cast<Colour>(static_cast<int>(state_.colour(s)))), master_turn_string[static_cast<size_t>(s)]);
  for (int s = 0; s < state_.seat_count; ++s)
    for (int p = 0; p < rules::kPieces; ++p) place(s, p, state_.step(s, p));
  // Pieces that share a square stand side by side, as after their moves.
  for (size_t k = 0; k < kept_pieces_.size(); ++k) {
    const int adj = kept_recs_[k]->adjust_no;
    if (adj <= 0 || static_cast<size_t>(adj) >= square_of_adjust_.size() || !square_of_adjust_[static_cast<size_t>(adj)])
      continue;
    // Two pieces on one square cause the same layout twice. That changes nothing, as x is taken
    // from the square and not from the pieces already moved aside.
    gather_on(adj, nullptr);
    if (group_.size() >= 2) lay_out(group_, square_of_adjust_[static_cast<size_t>(adj)]->object()->position().x);
  }
  // Goes by order of finishing, not by seat, so win_list and the badges come out as they were: k =
  // 0 gets the first badge.
  for (int k = 0; k < state_.finished_count; ++k) {
    const size_t me = state_.order[static_cast<size_t>(k)];
    master_is_won[me] = true;
    for (size_t i = 0; i < master_border_shine[me].size(); ++i)
      if (border_shine* bs = shines_[me][i]) bs->i_won = true;
    win_list.push_back(master_turn_string[me]);
    if (Obj* w = master_win_object[me]) {
      show(w, true);
      if (static_cast<size_t>(k) < win_object_sprite_list.size() && w->sprite)
        w->sprite->image = win_object_sprite_list[static_cast<size_t>(k)];
    }
  }
  turn = state_.turn;
  sixth_die_count = state_.sixes;
  for (size_t s = 0; s < master_border_shine.size(); ++s)
    for (size_t i = 0; i < master_border_shine[s].size(); ++i) {
      Obj* b = master_border_shine[s][i];
      const border_shine* bs = shines_[s][i];
      // Borders of finished seats stay lit; draw_borders then adds those of the seat to play.
      if (b->sprite) b->sprite->visible = bs && bs->i_won;
    }
  draw_borders(turn);
  show(cross, false);
  if (mode != 2)
    for (size_t i = 0; i < master_dice.size(); ++i) show(master_dice[i], static_cast<int>(i) == turn);
  if (state_.phase == rules::Phase::AwaitingMove) {
    // The die shows the roll the seat must move with.
    show(arrow, false);
    is_dieRolled = true;
    // Both copies are set because token_anim counts die down. With no unread events,
    // check_valid_token goes on to offer the legal pieces.
    die = die_clone = state_.die;
    set_die_face(die);
    invoke(kCheckValidToken, kToCheck);
    return;
  }
  is_dieRolled = false;
  show(arrow, mode == 2 && turn == 0);
  settle();
  if (computer_turn()) invoke(kRollDie, kComputerRoll);
}

// Jumps the board to the given state, dropping whatever was in progress. Only the match state is
// replaced: names, random state and counters are passed through resume_from as they are.
void BoardController::show_state(const rules::MatchState& s) {
  // Whatever was being shown stops where it is.
  cancel_invoke();
  // A tween left running would call its next step later, and that step would act on the new
  // state's events.
  for (Obj* p : kept_pieces_) engine().cancel_tweens(p);
  settled_ = false;
  events_.clear();
  shown_ = 0;
  lag_ = {};
  // resume_from only appends finishers and lights their marks, so those of the old state go first.
  win_list.clear();
  master_is_won.assign(master_is_won.size(), false);
  for (Obj* w : master_win_object) show(w, false);
  for (auto& seat : shines_)
    for (border_shine* bs : seat)
      if (bs) bs->i_won = false;
  // The old offer may belong to another seat or roll; check_valid_token makes the new one.
  for (token* t : kept_recs_) t->is_eligible = false;
  roll_sent_ = move_sent_ = false;
  pending_value_ = 0;
  match::SavedMatch m;
  m.state = s;
  m.names = master_turn_string;
  m.random = engine().random().state();
  m.rolls = rolls_made_;
  m.moves = moves_made_;
  resume_from(m);
  if (s.phase == rules::Phase::Over) settle();
}

// Puts a piece straight on a step of its path, in state_, in its record and on the screen, with no
// tween. Step 0 is the yard; steps outside 0 to kFinish are ignored. Its lag count is cleared
// because record and rules agree again at once.
void BoardController::place(int seat, int piece, int step) {
  Obj* p = piece_at(seat, piece);
  if (!p || step < 0 || step > rules::kFinish) return;
  state_.steps[static_cast<size_t>(seat)][static_cast<size_t>(piece)] = static_cast<uint8_t>(step);
  lag_[static_cast<size_t>(seat * rules::kPieces + piece)] = 0;
  token* t = rec(p);
  if (step == 0) {
    // A piece already in its yard keeps its spot; going on would claim a second one.
    if (t->is_dead) return;
    box_script* spot = nullptr;
    for (box_script* h : home_Master_List[static_cast<size_t>(seat)])
      if (h->home_pos == 0) {
        spot = h;
        break;
      }
    // As a walk home leaves it: the computer's number stays until it leaves again.
    t->is_dead = true;
    t->is_won = false;
    t->position = 0;
    t->global_pos = 0;
    t->adjust_no = 0;
    t->his_home = spot;
    if (spot) {
      // home_pos is 1 for a taken spot and 0 for a free one, and must match the pieces that hold
      // the spot.
      spot->home_pos = 1;
      p->set_position(spot->object()->position());
    }
    return;
  }
  // Steps count from 1 and the path from 0, so step 1 is the square at index 0.
  box_script* sq = box_Master_List[static_cast<size_t>(seat)][static_cast<size_t>(step - 1)];
  t->position = step;
  t->is_dead = false;
  t->is_won = step == rules::kFinish;
  t->global_pos = sq->box_pos;
  t->token_ai_pos = sq->box_ai_pos;
  t->adjust_no = sq->adjust_no;
  // Leaving the yard frees the spot, or a piece sent home later could not use it.
  if (t->his_home) t->his_home->home_pos = 0;
  t->his_home = nullptr;
  p->set_position(sq->object()->position());
}

// Hands the turn to a seat outside the normal cycle. Unread events are dropped with it, or they
// would be shown as if they belonged to the new turn. The count of sixes is reset in state_ and in
// the board's own copy alike.
void BoardController::set_turn(int seat) {
  if (seat < 0 || seat >= state_.seat_count) return;
  state_.turn = static_cast<uint8_t>(seat);
  state_.sixes = 0;
  state_.phase = rules::Phase::AwaitingRoll;
  events_.clear();
  shown_ = 0;
  lag_ = {};
  turn = seat;
  sixth_die_count = 0;
  is_dieRolled = false;
  // Shown as a passed turn shows it; a computer seat waits to be told to roll.
  show(cross, false);
  show(arrow, mode == 2 && seat == 0);
  if (mode != 2)
    for (size_t i = 0; i < master_dice.size(); ++i)
      if (Obj* d = master_dice[i]) {
        // Child 0 of a die is what after_die shows on a forfeit.
        show(d->child(0), false);
        show(d, static_cast<int>(i) == seat);
      }
  draw_borders(seat);
}

// Applies a given number at once, without a spin, a new die face or the usual pause before
// check_valid_token. The six is counted before the rules are asked, as in after_die.
void BoardController::show_roll(int value) {
  is_dieRolled = true;
  die = die_clone = value;
  if (value == 6) ++sixth_die_count;
  if (ask_roll(value)) check_valid_token();
}

// ------------------------------------------------------------ match start

void BoardController::start() {
  show(cross, false);
  if (auto* a = sound()) a->music.stop();

  bool on = engine().store().get_int("sound") != 0;
  show(sound_on_btn, on);
  show(sound_off_btn, !on);
  if (auto* a = sound()) on ? a->unmute() : a->mute();

  // A match counts as one against computers either by mode 2 or by computer opponents added to the
  // other boards; only then is the chosen level used.
  vs_computer_ = mode == 2 || Game_Manager::computer_opponents > 0;
  level_ = vs_computer_ ? Game_Manager::computer_level : rules::Level::Normal;

  auto holder = [](Obj* d) { return d ? d->parent() : nullptr; };
  if (mode == 1) {
    // Everything is hidden first, so the branches below only need to show what belongs to the
    // seats in play.
    for (Obj* d : {yellowe_dice, red_dice, green_dice, blue_dice}) {
      show(d, false);
      show(holder(d), false);
    }
    // Against computers no full-screen ad interrupts play, as in the two-colour match.
    if (!vs_computer_ && !remote) invoke_repeating("inter_ads", 420, 420);
    for (Obj* m : {yellow_mesh, red_mesh, blue_mesh, green_mesh})
      if (m && m->label) m->label->order = 10;
    show(base_ui, false);
  }

  if (engine().scene_name() == "computer")
    if (auto* ads = Admob_Manager::instance.get()) ads->show_banner_comp();

  total_player = Game_Manager::no_of_player;

  if (mode == 1) {
    std::vector<std::string> p = player_names();
    set_text(yellow_mesh, p[0]);
    set_text(blue_mesh, p[3]);
    // With two players the second name goes to red, the second seat; with more, green sits second
    // and red third. The unused names land on meshes that are hidden below.
    set_text(red_mesh, total_player == 2 ? p[1] : p[2]);
    set_text(green_mesh, total_player == 2 ? p[2] : p[1]);
    if (total_player == 2) {
      show(holder(yellowe_dice), true);
      show(holder(red_dice), true);
      show(holder(green_dice), false);
      show(holder(blue_dice), false);
      show(yellowe_dice, true);
      show(blue_mesh, false);
      show(green_mesh, false);
    } else if (total_player == 3) {
      show(holder(yellowe_dice), true);
      show(holder(red_dice), true);
      show(holder(green_dice), true);
      show(holder(blue_dice), false);
      show(yellowe_dice, true);
      show(blue_mesh, false);
    } else if (total_player == 4) {
      for (Obj* d : {yellowe_dice, red_dice, green_dice, blue_dice}) show(holder(d), true);
      show(yellowe_dice, true);
    }
  }

  turn = 0;
  if (mode == 2) {
    show(arrow, true);
    initial_setup_for_2();
    state_ = rules::computer_match();
  } else {
    initial_setup();
    state_ = rules::local_match(total_player);
    if (vs_computer_) {
      // The person is seat 0; the match ends when the first seat is home.
      state_.mode = rules::Mode::Computer;
      for (int s = 1; s < state_.seat_count; ++s) state_.seats[static_cast<size_t>(s)].computer = true;
    }
  }
  // Pieces are set and nothing is on its way, so no event is unread and no piece lags.
  events_.clear();
  shown_ = 0;
  lag_ = {};
  rolls_made_ = moves_made_ = 0;
  draw_borders(0);
  if (auto* a = sound()) a->start_game.play();
  // An online match starts from the service's state; a saved local one waits.
  if (remote) return;
  std::optional<match::SavedMatch> saved;
  // The swap leaves Game_Manager::resume empty, so a later start cannot pick up the same match
  // again. It is used only if scene and number of seats agree; otherwise the stored match is
  // forgotten.
  saved.swap(Game_Manager::resume);
  if (saved && saved->scene == engine().scene_name() && saved->state.seat_count == state_.seat_count)
    resume_from(*saved);
  else
    forget_match();
}

namespace {
// Links piece and spot from both sides: home_pos marks the spot as taken, and his_home lets the
// piece free it when it leaves.
eng::Object* spawn(eng::Engine& e, const eng::Template& t, box_script* spot) {
  eng::Object* p = t(e, spot->object()->position());
  p->rotation = {};
  spot->home_pos = 1;
  p->get<token>()->his_home = spot;
  return p;
}
}  // namespace

// Gives four names whatever the number of players, because start reads all the entries before it
// hides the unused ones. Without a Game_Manager they are blank.
std::vector<std::string> BoardController::player_names() {
  if (Game_Manager::computer_opponents > 0)
    return {Game_Manager::my_name.empty() ? "You" : Game_Manager::my_name, "Computer 1", "Computer 2", "Computer 3"};
  Game_Manager* gm = Game_Manager::instance.get();
  if (!gm) return {"", "", "", ""};
  return {gm->player1_name, gm->player2_name, gm->player3_name, gm->player4_name};
}

// A seat's number is the place of its colour in this list, and one loop fills all per-seat lists
// so that they stay parallel. The lists are copied, so the pieces must have been made before;
// keep_records comes last because it reads the result.
void BoardController::fill_seats(const std::vector<Colour>& colours) {
  token_Master_List.clear();
  home_Master_List.clear();
  box_Master_List.clear();
  master_win_object.clear();
  master_border_shine.clear();
  for (Colour c : colours) {
    token_Master_List.push_back(*pieces_of(c));
    home_Master_List.push_back(*homes_of(c));
    box_Master_List.push_back(*path_of(c));
    master_win_object.push_back(*win_object_of(c));
    master_border_shine.push_back(*borders_of(c));
  }
  master_is_won.assign(colours.size(), false);
  keep_records();
}

BoardController::Pieces* BoardController::pieces_of(Colour c) {
  Pieces* v[] = {&yellow_token, &green_token, &red_token, &blue_token};
  return v[c];
}
BoardController::Squares* BoardController::homes_of(Colour c) {
  Squares* v[] = {&yellow_home, &green_home, &red_home, &blue_home};
  return v[c];
}
BoardController::Squares* BoardController::path_of(Colour c) {
  Squares* v[] = {&yellow_box, &green_box, &red_box, &blue_box};
  return v[c];
}
eng::Object** BoardController::win_object_of(Colour c) {
  Obj** v[] = {&yellow_win_object, &green_win_object, &red_win_object, &blue_win_object};
  return v[c];
}
std::vector<eng::Object*>* BoardController::borders_of(Colour c) {
  std::vector<Obj*>* v[] = {&yellow_borders, &green_borders, &red_borders, &blue_borders};
  return v[c];
}
eng::Object* BoardController::die_of(Colour c) {
  Obj* v[] = {yellowe_dice, green_dice, red_dice, blue_dice};
  return v[c];
}
const eng::Template& BoardController::template_of(Colour c) {
  const eng::Template* v[] = {&template_yellow_token, &template_green_token, &template_red_token,
                              &template_blue_token};
  return *v[c];
}

// Yellow takes seat 0 and red seat 1. master_dice is not filled, as this mode shows its rolls on
// the single die_object.
void BoardController::initial_setup_for_2() {
  turn_int = {0, 1};
  for (Colour c : {kYellow, kRed})
    for (int i = 0; i < 4; ++i)
      pieces_of(c)->push_back(spawn(engine(), template_of(c), (*homes_of(c))[static_cast<size_t>(i)]));
  fill_seats({kYellow, kRed});
  master_turn_string = {"yellow", "red"};
}

void BoardController::initial_setup() {
  int n = total_player;
  // Any other number leaves the board without seats.
  if (n < 2 || n > 4) return;
  turn_int.clear();
  for (int i = 0; i < n; ++i) turn_int.push_back(i);
  // Pieces are made red first, then yellow, green and blue.
  std::vector<Colour> made = {kRed, kYellow, kGreen, kBlue};
  // Cutting the list to n leaves the same colours as kSeats has for n: red and yellow for two,
  // green added for three, blue for four.
  made.resize(static_cast<size_t>(n));
  for (Colour c : made)
    for (int i = 0; i < 4; ++i) {
      Obj* p = spawn(engine(), template_of(c), (*homes_of(c))[static_cast<size_t>(i)]);
      p->get<token>()->token_id = i + 1;
      pieces_of(c)->push_back(p);
    }
  // Seats follow the direction of travel.
  static const std::vector<Colour> kSeats[] = {
      {kYellow, kRed}, {kYellow, kGreen, kRed}, {kYellow, kGreen, kRed, kBlue}};
  const std::vector<Colour>& seats = kSeats[n - 2];
  // From here on seats are known by number, and master_dice and the names below must keep the same
  // order.
  fill_seats(seats);
  master_dice.clear();
  for (Colour c : seats) master_dice.push_back(die_of(c));
  std::vector<std::string> names = player_names();
  names.resize(static_cast<size_t>(n));
  master_turn_string = names;
}

// ------------------------------------------------------------- turn cycle

void BoardController::spin_die() {
  // Only the look of a roll: no number is chosen here, so an online tap can use it before the
  // service has answered.
  if (auto* a = sound()) a->dice.play();
  if (mode == 2) show(arrow, false);
  is_dieRolled = true;
  Obj* d = mode == 2 ? die_object
                     : (turn < static_cast<int>(master_dice.size()) ? master_dice[static_cast<size_t>(turn)] : nullptr);
  if (d) engine().play_animation(d);
  for (size_t s = 0; s < master_border_shine.size(); ++s)
    for (size_t i = 0; i < master_border_shine[s].size(); ++i) {
      Obj* b = master_border_shine[s][i];
      const border_shine* bs = shines_[s][i];
      // Borders go dark while the die spins, except those of finished seats, which stay lit to the
      // end.
      if (b->sprite && !(bs && bs->i_won)) b->sprite->visible = false;
    }
}

// Locally this draws the number, but the rules hear of it only in after_die, once the spin has
// ended. Online it has two uses: a tap finds pending_value_ at 0 and only sends a request, while
// remote_roll sets the value first and so gets the spin for another seat's roll.
void BoardController::rollDie() {
  if (remote && pending_value_ == 0) {
    // Our tap: the service rolls, and the die spins until its number comes.
    if (turn != my_seat || roll_sent_ || !settled_ || state_.phase != rules::Phase::AwaitingRoll) return;
    // Set before roll_tapped, so a further tap is refused and remote_roll can tell that our die is
    // already spinning.
    roll_sent_ = true;
    spin_die();
    if (!remote->roll_tapped()) {
      // The request did not go out, so the changes of spin_die are taken back: the die is unlocked
      // and stopped, and the border is lit again.
      roll_sent_ = false;
      is_dieRolled = false;
      if (Obj* d = turn < static_cast<int>(master_dice.size()) ? master_dice[static_cast<size_t>(turn)] : nullptr)
        if (d->anim) d->anim->enabled = false;
      draw_borders(turn);
    }
    return;
  }
  spin_die();
  // With testing on, a local die gives 6 on each roll.
  die = remote ? pending_value_ : testing ? 6 : engine().random().range(1, 6);
  if (observer.roll) observer.roll(turn, die);
}

// The second half of a roll, after the spin. Locally die is already set; online the spin repeats
// until pending_value_ holds a number.
void BoardController::rollDie2() {
  if (remote) {
    if (pending_value_ == 0) {
      // Still no number from the service: the die keeps spinning.
      if (roll_sent_ && turn < static_cast<int>(master_dice.size()))
        if (Obj* d = master_dice[static_cast<size_t>(turn)]) engine().play_animation(d);
      return;
    }
    die = pending_value_;
    // 0 means that no number is waiting; left set, it would make our next tap in rollDie look like
    // a roll from the service.
    pending_value_ = 0;
  }
  after_die();
}

// Takes a number from the service. If our own tap started the spin, the value is just left for
// rollDie2; for another seat, rollDie starts the spin now. Values outside 1 to 6 are ignored, as 0
// stands for no number.
void BoardController::remote_roll(int value) {
  if (!remote || value < 1 || value > 6) return;
  settled_ = false;
  move_sent_ = false;
  pending_value_ = value;
  if (roll_sent_) {
    // Our spin stops on it when its turn of faces ends.
    roll_sent_ = false;
    die = value;
    if (observer.roll) observer.roll(turn, die);
    return;
  }
  rollDie();
}

void BoardController::remote_move(int piece) {
  Obj* p = piece_at(turn, piece);
  if (!remote || !p) return;
  settled_ = false;
  move_sent_ = false;
  // Without this flag move_token would treat the move as our own choice and send it to the service
  // instead of showing it.
  applying_ = true;
  move_token(p);
  applying_ = false;
}

// Marks the board as caught up with the service. Our taps are refused until then, so each path
// that ends the showing of a roll or move has to come through here.
void BoardController::settle() {
  if (remote) settled_ = true;
}

// Faces are listed from 0, so a 6 shows entry 5; at() throws if the list has no such entry.
void BoardController::set_die_face(int value) {
  const std::string& face = dice_Sprite_List.at(static_cast<size_t>(value - 1));
  if (mode == 2) {
    if (die_object && die_object->ui) die_object->ui->image = face;
  } else if (turn < static_cast<int>(master_dice.size())) {
    Obj* d = master_dice[static_cast<size_t>(turn)];
    if (d && d->sprite) d->sprite->image = face;
  }
}

// Gives the number to the rules and branches on the first event left over. Normally the die then
// shows its face for kToCheck before check_valid_token goes on.
void BoardController::after_die() {
  if (die == 6) ++sixth_die_count;
  if (!ask_roll(die)) {
    // A refused roll changed nothing, so the die is unlocked for another try.
    is_dieRolled = false;
    settle();
    return;
  }
  // A forfeited roll offers no piece, so check_valid_token is skipped. The cross stays up for
  // kForfeit, and next_turn then hides it and passes the turn.
  if (next_is(rules::EventKind::Forfeit)) {
    take();
    set_die_face(6);
    if (mode != 2 && turn < static_cast<int>(master_dice.size()))
      if (Obj* d = master_dice[static_cast<size_t>(turn)]) show(d->child(0), true);
    show(cross, true);
    if (observer.forfeit) observer.forfeit(turn);
    invoke(kNextTurn, kForfeit);
    return;
  }
  set_die_face(die);
  is_dieRolled = true;
  // Keeps the number that was rolled, since die serves as the hop counter in token_anim and ends
  // at 0.
  die_clone = die;
  invoke(kCheckValidToken, kToCheck);
}

// Reads from the next event what the roll led to. Moved means the rules already moved the only
// possible piece and it just has to be shown; NoMove ends the turn or gives another roll. No event
// at all means that the seat has to choose.
void BoardController::check_valid_token() {
  if (turn < 0 || turn >= static_cast<int>(token_Master_List.size())) return;
  if (static_cast<size_t>(turn) + 1 >= kept_begin_.size()) return;
  if (const rules::Event* e = peek()) {
    if (e->kind == rules::EventKind::Moved) {
      // The only piece that can move goes at once.
      if (Obj* only = piece_at(e->seat, e->piece)) move_token(only);
      return;
    }
    if (e->kind == rules::EventKind::NoMove) take();
    if (next_is(rules::EventKind::ExtraRoll)) {
      take();
      roll_again();
    } else {
      next_turn();
    }
    return;
  }
  if (state_.phase != rules::Phase::AwaitingMove) return settle();
  // One bit for each piece of the seat, lowest first: binary 0101 offers pieces 0 and 2.
  const uint8_t legal = rules::legal_moves(state_);
  const size_t seat = static_cast<size_t>(turn);
  // Online only our own pieces are offered; the others' choices come from the service.
  if (!remote || turn == my_seat)
    for (size_t k = kept_begin_[seat]; k < kept_begin_[seat + 1]; ++k)
      if (legal >> (k - kept_begin_[seat]) & 1u) kept_recs_[k]->is_eligible = true;
  settle();
  // Comes after the eligible marks are set, so that the computer chooses from a finished offer.
  if (computer_turn()) {
    if (auto* ai = computer_ai::Instance.get()) ai->do_ai();
  }
}

// The same seat goes on. Unlike next_turn it leaves sixth_die_count alone, so sixes in a row keep
// adding up.
void BoardController::roll_again() {
  is_dieRolled = false;
  settle();
  if (mode == 2 && turn == 0) show(arrow, true);
  draw_borders(turn);
  if (computer_turn()) invoke(kRollDie, kComputerRoll);
}

void BoardController::next_turn() {
  if (turn_int.empty()) return;
  show(cross, false);
  show(arrow, false);
  // Sixes count only within one seat's turn.
  sixth_die_count = 0;
  if (mode != 2)
    for (Obj* d : master_dice)
      if (d) show(d->child(0), false);
  // Every seat finished: nobody is left to take the turn, so it stays put.
  if (!next_is(rules::EventKind::TurnPassed)) {
    if (next_is(rules::EventKind::MatchOver)) take();
    return settle();
  }
  // The seat is taken from the event and not counted up here, so who comes next is decided by the
  // rules alone.
  turn = take().seat;
  is_dieRolled = false;
  if (mode == 2 && turn == 0) show(arrow, true);
  if (mode != 2)
    for (size_t i = 0; i < master_dice.size(); ++i) show(master_dice[i], static_cast<int>(i) == turn);
  draw_borders(turn);
  settle();
  if (observer.turn) observer.turn(turn);
  if (computer_turn() && turn_int.size() >= 2) invoke(kRollDie, kComputerRoll);
}

// Accepted only for seat 0 and only while no roll is open; is_dieRolled stays true from the spin
// until roll_again or next_turn clears it.
void BoardController::on_dice_click() {
  if (!is_dieRolled && turn == 0) rollDie();
}

void BoardController::testingg() { testing = !testing; }

// ------------------------------------------------------------------ moves

void BoardController::move_token(Obj* piece) {
  // Comes here for a tapped piece, a computer's choice, a move from the service and the only
  // movable piece. All of them end with a Moved event for this very piece, which is then shown; a
  // piece outside the lists is ignored.
  const auto [seat, index] = place_of(kept_at(piece));
  if (seat < 0) return;
  // A chosen piece asks the rules; the only movable piece has moved there already.
  const rules::Event* e = peek();
  if (!(e && e->kind == rules::EventKind::Moved && e->seat == seat && e->piece == index)) {
    if (remote && !applying_) {
      // Our choice goes to the service, once; its `moved` moves the piece.
      if (seat != my_seat || seat != state_.turn || move_sent_ || !settled_ ||
          state_.phase != rules::Phase::AwaitingMove || !(rules::legal_moves(state_) >> index & 1u))
        return;
      // The request is marked and the offer withdrawn before sending, so a second tap sends
      // nothing.
      move_sent_ = true;
      sent_piece_ = index;
      for (token* t : records(seat)) t->is_eligible = false;
      if (!remote->piece_tapped(index)) {
        move_sent_ = false;
        // The choice did not go out, so the same pieces are offered again from the rules' mask.
        const uint8_t legal = rules::legal_moves(state_);
        const std::span<token* const> recs = records(seat);
        for (size_t i = 0; i < recs.size(); ++i) recs[i]->is_eligible = legal >> i & 1u;
      }
      return;
    }
    if (seat != state_.turn) {
      engine().log("move refused: not this seat's turn");
      return;
    }
    if (!ask_move(index)) return;
    e = peek();
    if (!e || e->kind != rules::EventKind::Moved) return;
  }
  const rules::Event moved = take();
  if (NewBehaviourScript* nb = board_camera()) nb->stable();
  // Must run before the record changes: it finds the pieces left behind by the square number the
  // mover still carries.
  release_scalling(piece);
  show(piece->child(2), false);
  const size_t s = static_cast<size_t>(seat);
  for (size_t k = kept_begin_[s]; k < kept_begin_[s + 1]; ++k) kept_recs_[k]->is_eligible = false;
  token_to_move = piece;
  token* t = mover();
  from_pos_ = moved.from;
  // The moving piece draws above the others until it comes to rest.
  if (piece->sprite) piece->sprite->order = 30;
  if (moved.from != rules::kYard) {
    // die now counts the hops still to make: from 5 to 9 it is 4.
    die = moved.to - moved.from;
    token_anim();
    return;
  }
  // Leaving the yard is a single tween to the first square, with no hops. The record changes at
  // once, so the piece stops lagging here, while check_for_last_die waits for the tween to end.
  box_script* start_sq = box_Master_List[s][0];
  engine().tween(piece, eng::TweenProp::Position, start_sq->object()->position(), kLeaveYard, eng::Ease::Default,
                 [this] { check_for_last_die(); });
  if (auto* a = sound()) a->safe_sound_0_5();
  t->position = 1;
  if (t->his_home) t->his_home->home_pos = 0;
  t->his_home = nullptr;
  t->global_pos = start_sq->box_pos;
  t->token_ai_pos = start_sq->box_ai_pos;
  t->adjust_no = start_sq->adjust_no;
  t->is_dead = false;
  shown(seat, index);
  if (observer.move) observer.move(seat, index, 0, 1);
}

// Runs when the piece has arrived from its yard. It restores the drawing order that move_token
// raised, and spaces the pieces only now because token_pos_adjust centres them on where the mover
// stands.
void BoardController::check_for_last_die() {
  if (token_to_move->sprite) token_to_move->sprite->order = 20;
  show(token_to_move->child(2), true);
  token_pos_adjust();
  if (next_is(rules::EventKind::ExtraRoll)) {
    take();
    roll_again();
  } else {
    invoke(kNextTurn, kAfterLeave);
  }
}

void BoardController::token_anim() {
  // One call for each hop, called again by the position tween when it ends. From position 5 with
  // die at 3, three calls lead to 6, 7 and 8; the fourth finds die at 0 and ends the move.
  Obj* p = token_to_move;
  token* t = mover();
  // A piece coming from a shared square was shrunk by lay_out and gets its full size back here.
  p->scale = {kScale, kScale, kScale};
  if (die > 0) {
    if (auto* a = sound()) a->jump.play();
    engine().log(kJumpLine);
    // The old position is also the index of the next square: step 6 lies at index 5.
    int s = t->position;
    --die;
    ++t->position;
    box_script* sq = box_Master_List[static_cast<size_t>(turn)][static_cast<size_t>(s)];
    t->global_pos = sq->box_pos;
    t->token_ai_pos = sq->box_ai_pos;
    t->adjust_no = sq->adjust_no;
    // Up and back down in one sequence: the way down starts where the way up ends.
    const int up = engine().tween(p, eng::TweenProp::Scale, {kHopScale, kHopScale, kHopScale}, kHop);
    engine().then_tween(up, {kScale, kScale, kScale}, kHop);
    engine().tween(p, eng::TweenProp::Position, sq->object()->position(), kStep, eng::Ease::Default,
                   [this] { token_anim(); });
    // Remembered for do_killing, which tests the square of the last hop for its sound.
    temp_box_obj = sq;
    if (t->position == rules::kFinish) t->is_won = true;
    return;
  }
  if (p->sprite) p->sprite->order = 20;
  auto [seat, i] = place_of(kept_at(p));
  shown(seat, i);
  if (observer.move) observer.move(seat, i, from_pos_, t->position);
  // A capture has to be shown first: post_anim looks only at the next event, and Captured stands
  // before the others.
  if (do_killing()) {
    just_killed = true;
    pre_kill();
  } else {
    just_killed = false;
    post_anim();
  }
}

void BoardController::post_anim() {
  // Ends a move once the piece rests and any captured pieces are back. Exactly one of the three
  // ways on is taken, chosen by the next event.
  Obj* p = token_to_move;
  show(p->child(2), true);
  just_killed = false;
  if (next_is(rules::EventKind::PieceHome)) {
    take();
    if (auto* a = sound()) a->win.play();
    do_wining();
  } else if (next_is(rules::EventKind::ExtraRoll)) {
    take();
    roll_again();
  } else {
    next_turn();
  }
}

void BoardController::lay_out(const std::vector<Obj*>& group, float x0) {
  const float n = static_cast<float>(group.size());
  const float sxz = kScale / (0.55f * n), sy = kScale / (0.525f * n);
  for (size_t k = 1; k <= group.size(); ++k) {
    Obj* p = group[k - 1];
    eng::Vec3 pos = p->position();
    pos.x = x0 - 0.33f + 0.66f * static_cast<float>(k) / (n + 1);
    p->set_position(pos);
    p->scale = {sxz, sy, sxz};
  }
}

// Goes by the records, so pieces of any colour with the same number come together. The result sits
// in group_, which the next call overwrites.
void BoardController::gather_on(int adjust_no, const Obj* except) {
  group_.clear();
  for (size_t k = 0; k < kept_pieces_.size(); ++k)
    if (kept_pieces_[k] != except && kept_recs_[k]->adjust_no == adjust_no) group_.push_back(kept_pieces_[k]);
}

void BoardController::token_pos_adjust() {
  Obj* m = token_to_move;
  int adj = mover()->adjust_no;
  // Pieces in a yard all carry 0 and would otherwise count as one group.
  if (adj == 0) return;
  // The mover has just landed on the middle of the square, so its x is the centre for the group.
  float x0 = m->position().x;
  gather_on(adj, nullptr);
  if (group_.size() < 2) return;
  lay_out(group_, x0);
}

// Closes the gap on the square that a piece is leaving. Its centre comes from the square where one
// is known, because the leaving piece may stand off-centre in a group. Two or more that stay are
// spaced again; a single one returns to the middle at full size.
void BoardController::release_scalling(Obj* abc) {
  int adj = rec(abc)->adjust_no;
  if (adj == 0) return;
  const box_script* at = nullptr;
  if (adj > 0) {
    if (static_cast<size_t>(adj) < square_of_adjust_.size()) at = square_of_adjust_[static_cast<size_t>(adj)];
  } else if (negative_adjust_) {
    // Keeps the last match, as the table does for ids from 0 up.
    for (auto& path : box_Master_List)
      for (box_script* sq : path)
        if (sq->adjust_no == adj) at = sq;
  }
  eng::Vec3 c = at ? at->object()->position() : abc->position();
  gather_on(adj, abc);
  if (group_.size() >= 2) {
    lay_out(group_, c.x);
  } else if (group_.size() == 1) {
    group_[0]->set_position(c);
    group_[0]->scale = {kScale, kScale, kScale};
  }
}

// ------------------------------------------------------- capture, finish

bool BoardController::do_killing() {
  // Prepares the captured pieces and returns true if there are some, so that token_anim starts
  // their walk. Without a capture the landing ends here, with the sound of a safe square and the
  // spacing of pieces that share it.
  killed_box_no.clear();
  to_kill.clear();
  if (!next_is(rules::EventKind::Captured)) {
    if (temp_box_obj && rules::is_safe_square(temp_box_obj->box_pos))
      if (auto* a = sound()) a->safe_sound();
    token_pos_adjust();
    return false;
  }
  const rules::Event& e = take();
  // Each walks home in turn; a capture of two or more sends the mover home last.
  victims_.clear();
  for (int v = 0; v < e.victim_count; ++v) {
    const rules::Victim& x = e.victims[static_cast<size_t>(v)];
    // to_kill and killed_box_no run in parallel; the second holds the victim's seat, which selects
    // the path and yard for its way home.
    to_kill.push_back(piece_at(x.seat, x.piece));
    killed_box_no.push_back(x.seat);
    victims_.emplace_back(x.seat, x.piece);
  }
  kill_counter = 0;
  if (observer.capture) observer.capture(turn, victims_);
  return true;
}

// Takes the captured pieces one by one together with move_to_home and go_to_home, kill_counter
// being the one under way. Only after the last does post_anim read the next event, so the turn
// waits for all walks.
void BoardController::pre_kill() {
  if (kill_counter >= static_cast<int>(to_kill.size())) {
    post_anim();
    return;
  }
  if (auto* a = sound()) a->die.play();
  move_to_home();
}

// Goes back one square per call, called again as each tween ends. From position 5 the piece moves
// to index 3, which is step 4; at 1 it makes a last tween to the first square and drops to 0, and
// the next call goes to the yard. Only position changes on the way, so the other numbers of the
// record stay behind until go_to_home.
void BoardController::move_to_home() {
  Obj* P = to_kill[static_cast<size_t>(kill_counter)];
  size_t s = static_cast<size_t>(killed_box_no[static_cast<size_t>(kill_counter)]);
  token* t = rec(P);
  int p = t->position;
  if (p >= 2) {
    show(P->child(2), false);
    engine().tween(P, eng::TweenProp::Position, box_Master_List[s][static_cast<size_t>(p - 2)]->object()->position(),
                   0.05, eng::Ease::Linear, [this] { move_to_home(); });
    t->position = p - 1;
  } else if (p == 1) {
    show(P->child(2), false);
    engine().tween(P, eng::TweenProp::Position, box_Master_List[s][0]->object()->position(), 0.1,
                   eng::Ease::Linear, [this] { move_to_home(); });
    t->position = 0;
  } else {
    go_to_home();
  }
}

void BoardController::go_to_home() {
  Obj* P = to_kill[static_cast<size_t>(kill_counter)];
  size_t s = static_cast<size_t>(killed_box_no[static_cast<size_t>(kill_counter)]);
  token* t = rec(P);
  // The first free spot is taken. If none is free, the piece is not moved and its his_home becomes
  // null.
  box_script* spot = nullptr;
  for (box_script* h : home_Master_List[s])
    if (h->home_pos == 0) {
      spot = h;
      break;
    }
  if (spot) {
    engine().tween(P, eng::TweenProp::Position, spot->object()->position(), 0.3);
    // A piece taken from a shared square would otherwise sit in its yard at the reduced size.
    engine().tween(P, eng::TweenProp::Scale, {kScale, kScale, kScale}, 0.3);
  }
  show(P->child(2), true);
  t->is_dead = true;
  t->position = 0;
  t->global_pos = 0;
  t->adjust_no = 0;
  t->is_eligible = false;
  t->is_won = false;
  t->his_home = spot;
  // Marked at once and not when the tween ends, so another victim of the same seat picks a
  // different spot.
  if (spot) spot->home_pos = 1;
  shown(static_cast<int>(s), place_of(kept_at(P)).second);
  if (auto* a = sound()) a->die.stop();
  ++kill_counter;
  pre_kill();
}

void BoardController::do_wining() {
  // A piece is home but its seat has others out, so the seat rolls again; the ExtraRoll event must
  // be used up first or it would be read in the next step.
  if (!next_is(rules::EventKind::SeatFinished)) {
    if (next_is(rules::EventKind::ExtraRoll)) take();
    roll_again();
    return;
  }
  take();
  size_t me = static_cast<size_t>(turn);
  master_is_won[me] = true;
  for (size_t i = 0; i < master_border_shine[me].size(); ++i) {
    Obj* b = master_border_shine[me][i];
    if (b->sprite) b->sprite->visible = true;
    if (border_shine* bs = shines_[me][i]) bs->i_won = true;
  }
  win_list.push_back(master_turn_string[me]);
  // Counts the seat just added, so n is its place: the first finisher has n = 1 and badge 0.
  size_t n = win_list.size();
  if (Obj* w = master_win_object[me]) {
    show(w, true);
    // Only three places earn a badge; a fourth finisher behind the end panel gets none.
    if (n - 1 < win_object_sprite_list.size() && w->sprite)
      w->sprite->image = win_object_sprite_list[n - 1];
    else
      show(w, false);
  }
  if (observer.seat_finished) observer.seat_finished(turn, static_cast<int>(n));

  if (remote) {
    // The service says when the match is over and who placed where.
    if (next_is(rules::EventKind::ExtraRoll)) {
      take();
      roll_again();
    } else {
      next_turn();
    }
  } else if (mode == 1 && !vs_computer_) {
    auto first_unfinished = [&]() -> std::string {
      for (size_t i = 0; i < master_is_won.size(); ++i)
        if (!master_is_won[i]) return master_turn_string[i];
      return "";
    };
    static const char* kPos[] = {"Position 1 : ", "Position 2 : ", "Position 3 : ", "Position 4 : "};
    Obj* texts[] = {_4_gameover_text1, _4_gameover_text2, _4_gameover_text3, _4_gameover_text4};
    // The panel opens when only one seat is left. Of three players, the second finisher makes n 2:
    // texts 0 and 1 name the finishers, text 2 the seat still playing, and text 3 is hidden.
    if (total_player >= 2 && total_player <= 4 && static_cast<int>(n) == total_player - 1) {
      for (size_t i = 0; i < n; ++i) set_text(texts[i], kPos[i] + win_list[i]);
      set_text(texts[n], kPos[n] + first_unfinished());
      for (size_t i = 0; i < 4; ++i) show(texts[i], i <= n);
      open_panel(game_over_panel_4);
      is_gameover_open = true;
      online::report_local_finish(engine(), win_list[0]);
    }
    next_turn();
    // The board stays usable behind the end panel: the seat left plays on.
    if (next_is(rules::EventKind::MatchOver)) take();
    // Puts the rules back to awaiting a roll for the seat that is left; once all seats have
    // finished, the phase stays Over.
    if (state_.phase == rules::Phase::Over && state_.finished_count < state_.seat_count)
      state_.phase = rules::Phase::AwaitingRoll;
  } else {
    if (next_is(rules::EventKind::MatchOver)) take();
    // The person is seat 0, so the seat that just finished tells whether the match was won or
    // lost.
    if (turn == 0) {
      set_text(computer_gameover_text1, "You won the game");
      set_text(computer_gameover_text2, "Points win : 1");
      online::add_win(engine().store(), "comp_score");
      online::report_computer_win(engine());
    } else {
      set_text(computer_gameover_text1, "You lost the game");
      // With several computers, who beat the person.
      set_text(computer_gameover_text2,
               mode == 2 ? std::string("Points Win : 0") : master_turn_string[me] + " finished first");
    }
    open_panel(game_over_panel);
    is_gameover_open = true;
  }
}

// ---------------------------------------------------------------- panels

void BoardController::opn_paused() {
  open_panel(paused);
  is_paused = true;
}

void BoardController::close_paused() {
  if (auto* a = sound()) a->click.play();
  close_panel(paused);
  is_paused = false;
}

void BoardController::open_left() {
  open_panel(left_panel);
  is_left_panel_open = true;
}

void BoardController::opn_disconect_panel() {
  open_panel(disconect_panel);
  is_disconect_panel_open = true;
}

void BoardController::close_disconect_panel() {
  close_panel(disconect_panel);
  is_disconect_panel_open = false;
}

void BoardController::go_to_intro() {
  // Left on purpose: nothing to continue at the next start.
  forget_match();
  if (auto* a = sound()) a->click.play();
  Button_Handler::go_to_home_static(engine());
}

void BoardController::leave_game() {
  forget_match();
  engine().load_scene("Main_menu");
}

void BoardController::inter_ads() {
  if (auto* ads = Admob_Manager::instance.get()) ads->show_interstitial_quite();
}

// 1 switches the sound off, any other value on. The choice is stored under the key that start
// reads, so the next match begins with it.
void BoardController::on_sound_click(int a) {
  audio_manager* s = sound();
  if (a == 1) {
    engine().store().set_int("sound", 0);
    show(sound_on_btn, false);
    show(sound_off_btn, true);
    if (s) s->mute();
  } else {
    if (s) s->click.play();
    engine().store().set_int("sound", 1);
    show(sound_on_btn, true);
    show(sound_off_btn, false);
    if (s) s->unmute();
  }
}
