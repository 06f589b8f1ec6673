/*
 * Plays the service's numbered events on the board and checks them against the local rules. Events
 * from feed wait in inbox_ until pump, run by update, takes them. A roll or chosen move goes to
 * the board controller as driving_; the board answers through took, whose further rules events
 * wait in expect_ and are matched against the events that follow. A difference sets stuck_, which
 * halts pump until resync installs the service's state. seen_ holds the number of the last event
 * taken, so repeats are dropped. begin has to run first, since it fills the seats that the rest
 * looks up.
 */
#include "match/online_board.h"

#include <algorithm>
#include <cmath>

#include "rules/text.h"
#include "shell/audio_manager.h"
#include "shell/button_handler.h"
#include "shell/game_manager.h"
#include "shell/toast.h"

eng::Ref<online_board> online_board::instance;

namespace {
// Indexed by end panel line, so end_lines may hold at most four entries.
const char* const kPlace[] = {"1st", "2nd", "3rd", "4th"};

// Goes through to_feed so that both sides of a mismatch read alike in the log, such as "rolled
// seat 2 value 5".
std::string event_text(const rules::Event& e) {
  match::FeedEvent f = match::to_feed(e);
  std::string t = f.type + " seat " + std::to_string(f.seat);
  if (f.type == "rolled") t += " value " + std::to_string(f.value);
  if (f.type == "moved") t += " piece " + std::to_string(f.piece) + " to " + std::to_string(f.to);
  return t;
}

std::string event_text(const match::FeedEvent& f) {
  std::string t = f.type + " seat " + std::to_string(f.seat);
  if (f.type == "rolled") t += " value " + std::to_string(f.value);
  if (f.type == "moved") t += " piece " + std::to_string(f.piece) + " to " + std::to_string(f.to);
  return t;
}

// Writes to whichever text component the object has; a null object is passed over, so callers need
// not check optional scene parts.
void set_label(eng::Object* o, const std::string& t) {
  if (!o) return;
  if (o->ui) o->ui->text = t;
  if (o->label) o->label->text = t;
}
}  // namespace

void online_board::awake() { eng::register_instance(instance, this); }

void online_board::start() {
  std::optional<match::OnlineStart> s;
  // The swap empties the static, so the same start cannot be taken up a second time.
  s.swap(Game_Manager::online_start);
  if (!link) link = Game_Manager::online_link;
  if (s) begin(*s);
}

void online_board::begin(const match::OnlineStart& s) {
  id_ = s.match;
  me_ = s.my_seat;
  // The state in s already includes everything up to this number, so feed drops those events.
  seen_ = s.seq;
  seats_.clear();
  for (size_t i = 0; i < s.seats.size(); ++i) {
    SeatState st;
    st.name = s.seats[i].name;
    st.computer = s.seats[i].computer;
    // Marks are laid out per colour while seats follow the match's seat order; marks_of needs this
    // to get from one to the other.
    st.colour = static_cast<int>(s.state.colour(static_cast<int>(i)));
    seats_.push_back(st);
  }
  if (bc) {
    bc->remote = this;
    bc->my_seat = me_;
    bc->master_turn_string.resize(seats_.size());
    for (size_t i = 0; i < seats_.size(); ++i) {
      bc->master_turn_string[i] = seats_[i].name;
      if (SeatMarks* m = marks_of(static_cast<int>(i))) set_label(m->name, seats_[i].name);
    }
    bc->show_state(s.state);
  }
  // Kept until the match ends, so an app killed now can offer to rejoin it.
  if (!id_.empty()) engine().store().set_string(match::kOnlineMatchKey, id_);
  draw_marks();
}

// Seat 1 with colour 2 gets marks[2]. Null for a seat out of range or a colour without marks; a
// negative colour becomes a huge size_t and fails the same test.
online_board::SeatMarks* online_board::marks_of(int seat) {
  if (seat < 0 || seat >= static_cast<int>(seats_.size())) return nullptr;
  const size_t c = static_cast<size_t>(seats_[static_cast<size_t>(seat)].colour);
  return c < marks.size() ? &marks[c] : nullptr;
}

std::string online_board::name_of(int seat) const {
  if (seat < 0 || seat >= static_cast<int>(seats_.size())) return "?";
  return seats_[static_cast<size_t>(seat)].name;
}

bool online_board::away(int seat) const {
  return seat >= 0 && seat < static_cast<int>(seats_.size()) && seats_[static_cast<size_t>(seat)].away;
}

bool online_board::left(int seat) const {
  return seat >= 0 && seat < static_cast<int>(seats_.size()) && seats_[static_cast<size_t>(seat)].left;
}

// Keeps inbox_ strictly rising by seq. With seen_ at 7 and 9 last in the queue, 8 and 9 are
// dropped and 10 is added.
void online_board::feed(const match::FeedEvent& e) {
  if (e.seq <= seen_) return;
  if (!inbox_.empty() && e.seq <= inbox_.back().seq) return;
  inbox_.push_back(e);
}

// Only sends the request: the die's value comes back as an event. The time is stamped even if the
// link refuses, so ask_again waits its full interval from the tap.
bool online_board::roll_tapped() {
  sent_at_ = engine().time();
  return link && link->send_roll();
}

bool online_board::piece_tapped(int piece) {
  sent_at_ = engine().time();
  return link && link->send_move(piece);
}

void online_board::ask_again() {
  // A request refused because the match moved on (an away, a back) says
  // nothing: once it is answered and the board has all there is, ask again.
  if (!bc || !link || link->busy() || !inbox_.empty() || !expect_.empty() || waiting_took_ || stuck_ || over_) return;
  if (engine().time() - sent_at_ < kAskAgain) return;
  // move_waiting gives a piece number, with 0 a valid piece, so a negative value is what means no
  // move is waiting.
  const bool roll = bc->roll_waiting(), move = bc->move_waiting() >= 0;
  if (!roll && !move) return;
  // Stamped before sending, so a refused retry also waits kAskAgain before the next one.
  sent_at_ = engine().time();
  engine().log("online: asking again for our " + std::string(roll ? "roll" : "move"));
  if (roll)
    link->send_roll();
  else
    link->send_move(bc->move_waiting());
}

// The board's answer to remote_roll or remote_move. The first event is the action itself and must
// equal driving_; its consequences are queued for pump. A chosen move that captures and earns
// another roll is checked at once, then leaves captured and extra_roll in expect_. A MatchOver
// queued there would be matched off by pump and end would never run.
void online_board::took(const rules::Events& events) {
  waiting_took_ = false;
  bool first = true;
  for (const rules::Event& e : events) {
    if (first) {
      first = false;
      // The roll or move that was handed over: the rules must have seen the same.
      if (!match::same_event(e, driving_)) return lost_step(driving_, event_text(e));
      continue;
    }
    // The service's own `over` carries more than the rules say; it is read on its own.
    if (e.kind != rules::EventKind::MatchOver) expect_.push_back(e);
  }
}

// Stops the replay but leaves inbox_ alone, so events newer than the coming resync can still be
// played.
void online_board::lost_step(const match::FeedEvent& f, const std::string& rules_said) {
  ++mismatches_;
  engine().log("online match " + id_ + " out of step at event " + std::to_string(f.seq) + ": the service says " +
               event_text(f) + ", the rules " + rules_said);
  expect_.clear();
  waiting_took_ = false;
  // Set before the callback, because a resync made from inside it clears the flag, and setting it
  // afterwards would halt pump again.
  stuck_ = true;
  if (on_out_of_step) on_out_of_step();
}

void online_board::resync(const rules::MatchState& s, int64_t last) {
  expect_.clear();
  waiting_took_ = false;
  stuck_ = false;
  // Events up to this number are already in the new state and must not be played on top of it.
  // With seen_ at 10 and last at 12, 11 and 12 are discarded and 13 plays next.
  seen_ = std::max(seen_, last);
  while (!inbox_.empty() && inbox_.front().seq <= seen_) inbox_.pop_front();
  if (bc) bc->show_state(s);
}

void online_board::update() {
  pump();
  ask_again();
  draw_clock();
  // The dropped line's panel stays up until the missed events have been played and the board has
  // come to rest.
  if (closing_ && inbox_.empty() && (!bc || bc->settled())) {
    closing_ = false;
    if (bc && bc->is_disconect_panel_open) bc->close_disconect_panel();
  }
}

// Takes as many events in a frame as need no waiting, and returns when one has to wait for the
// board. The order of the tests matters: consequences of the last action come first, then seat
// changes, and a new action or the end only on a settled board.
void online_board::pump() {
  while (!inbox_.empty() && !stuck_ && bc) {
    // A copy, since f is still used after pop_front has destroyed the element.
    const match::FeedEvent f = inbox_.front();
    if (f.seq <= seen_ || f.type == "started" || f.type == "created" || f.type == "joined" || f.type == "unjoined") {
      inbox_.pop_front();
      continue;
    }
    // The board has already played these through its own rules, so they are only compared and need
    // no wait for it to settle.
    if (!expect_.empty()) {
      if (!match::same_event(expect_.front(), f)) return lost_step(f, event_text(expect_.front()));
      expect_.pop_front();
      seen_ = f.seq;
      inbox_.pop_front();
      continue;
    }
    // Taken even while the board is still showing an action.
    if (match::between_actions(f)) {
      between(f);
      seen_ = f.seq;
      inbox_.pop_front();
      continue;
    }
    // took clears this flag. Until the board settles the answer may still come, so the event stays
    // queued for a later frame.
    if (waiting_took_) {
      // The board showed the action but the rules refused it.
      if (bc->settled()) lost_step(driving_, "refused it");
      return;
    }
    if (!bc->settled()) return;
    const rules::MatchState& st = bc->state();
    // Reached only on a settled board, so the last move is seen before the end panel opens.
    if (f.type == "over") {
      end(f);
      seen_ = f.seq;
      inbox_.pop_front();
      continue;
    }
    const bool roll = f.type == "rolled" && st.phase == rules::Phase::AwaitingRoll;
    // A roll's only move is not chosen: the rules make it as part of the roll, and it is met
    // through expect_. Only a chosen move may start an action here.
    const bool move = f.type == "moved" && f.chosen && st.phase == rules::Phase::AwaitingMove;
    if (!(roll || move) || f.seat != st.turn) return lost_step(f, std::string("await seat ") + std::to_string(st.turn));
    // driving_ and the flag are set before the call to the board, since took reads the one and
    // clears the other and could run inside that call.
    driving_ = f;
    waiting_took_ = true;
    seen_ = f.seq;
    inbox_.pop_front();
    if (roll)
      bc->remote_roll(f.value);
    else
      bc->remote_move(f.piece);
  }
}

// Updates the seat's flags and redraws the tags; a seat number out of range is ignored.
void online_board::between(const match::FeedEvent& f) {
  if (f.seat < 0 || f.seat >= static_cast<int>(seats_.size())) return;
  SeatState& s = seats_[static_cast<size_t>(f.seat)];
  if (f.type == "away") {
    s.away = true;
    // Our own roll takes the seat back: the service marks it back as it rolls.
    if (f.seat == me_) Toast::show(engine(), "The computer plays for you now: tap your die to play again", true);
  } else if (f.type == "back") {
    s.away = false;
  } else if (f.type == "left") {
    s.left = true;
    s.away = false;
    if (f.seat != me_) {
      if (seats_.size() == 2) {
        // The other player is gone: the match is ours.
        set_label(left_text, s.name + " left the match.\nYou win!");
        if (bc) bc->open_left();
      } else {
        Toast::show(engine(), s.name + " left: the computer plays their seat", true);
      }
    }
  }
  draw_marks();
}

// over_ goes up first: from then on set_clock shows no seat and ask_again sends nothing.
void online_board::end(const match::FeedEvent& f) {
  over_ = true;
  reason_ = f.reason;
  order_ = f.order;
  over_state_ = f.state;
  clock_seat_ = -1;
  engine().store().set_string(match::kOnlineMatchKey, "");
  // A differing final state counts as a mismatch but does not call on_out_of_step, as this event
  // brings the state to redraw from. One that cannot be read is only logged and the board stays as
  // it is.
  if (!f.state.empty() && bc) {
    rules::FromText t = rules::from_text(f.state);
    if (!t.ok) {
      engine().log(std::string("online match over with a state that cannot be read: ") + (t.error ? t.error : "?"));
    } else if (!(t.state == bc->state())) {
      ++mismatches_;
      engine().log("online match " + id_ + " ended in another state than the rules': " + f.state + " against " +
                   rules::to_text(bc->state()));
      bc->show_state(t.state);
    }
  }
  draw_marks();
  // A two-seat match the other player left says so on its own panel.
  if (bc && bc->is_left_panel_open) return;
  write_end();
  if (end_panel) engine().tween(end_panel, eng::TweenProp::Scale, {1, 1, 1}, 0.25);
  is_end_open = true;
  if (bc) bc->is_gameover_open = true;
  if (auto* a = audio_manager::instance.get()) {
    if (!order_.empty() && order_[0] == me_)
      a->win.play();
    else
      a->click.play();
  }
}

// Half the missing height comes off each side. With lines at y 90, 60, 30, 0 and two places, step
// is 30 and half is 30: the lines drop by 30 and the rating and dice rise by 30, closing the gap
// of two lines.
void online_board::close_up_end(size_t places) {
  std::vector<eng::Object*> all = end_lines;
  all.push_back(end_rating);
  all.push_back(end_dice);
  for (eng::Object* o : all)
    if (!o || !o->ui) return;
  // The first positions are remembered and each call starts from them; write_end runs repeatedly,
  // and shifting the current offsets would add up.
  if (end_base_.empty())
    for (eng::Object* o : all) end_base_.push_back(o->ui->offset);
  if (end_lines.size() < 2) return;
  const float step = end_base_[0].y - end_base_[1].y;
  // The min keeps the unsigned subtraction from wrapping when there are more places than lines.
  const float half = static_cast<float>(end_lines.size() - std::min(places, end_lines.size())) * step / 2;
  for (size_t i = 0; i < all.size(); ++i) {
    eng::Vec2 at = end_base_[i];
    at.y += i < end_lines.size() ? -half : half;
    all[i]->ui->offset = at;
  }
}

// Rewrites the whole panel from the stored fields, so the order, rating and dice check may arrive
// in whatever sequence. Lines without a place are hidden.
void online_board::write_end() {
  close_up_end(order_.size());
  for (size_t i = 0; i < end_lines.size(); ++i) {
    std::string t;
    if (i < order_.size()) {
      const int s = order_[i];
      t = std::string(kPlace[i]) + "  " + name_of(s);
      if (s == me_) t += " (you)";
      if (left(s)) t += " - left";
    }
    set_label(end_lines[i], t);
    if (end_lines[i]) end_lines[i]->set_active(!t.empty());
  }
  if (rated_) {
    // to_string brings its own minus, so only the plus is added: 1200 to 1215 gives "Rating 1215
    // (+15)", 1200 to 1188 gives "(-12)".
    const int d = rating_after_ - rating_before_;
    set_label(end_rating, "Rating " + std::to_string(rating_after_) + " (" + (d >= 0 ? "+" : "") + std::to_string(d) +
                              ")");
  } else {
    set_label(end_rating, "");
  }
  switch (dice_) {
    case Dice::Unchecked: set_label(end_dice, "Checking the dice..."); break;
    case Dice::Unknown: set_label(end_dice, "Dice not checked: not every roll was seen"); break;
    case Dice::Verified: set_label(end_dice, "Dice verified"); break;
    case Dice::Differs:
      // bad_roll_ counts from 0, so index 0 is shown as roll 1.
      set_label(end_dice, "Warning: roll " + std::to_string(bad_roll_ + 1) + " does not match the revealed seed");
      break;
  }
  if (end_dice && end_dice->ui)
    end_dice->ui->text_color = dice_ == Dice::Differs    ? eng::Color{0.85f, 0.2f, 0.16f, 1}
                               : dice_ == Dice::Verified ? eng::Color{0.13f, 0.55f, 0.27f, 1}
                                                         : eng::Color{0.35f, 0.38f, 0.45f, 1};
}

void online_board::set_rating(int before, int after) {
  rated_ = true;
  rating_before_ = before;
  rating_after_ = after;
  write_end();
}

void online_board::set_dice_check(Dice d, int first_bad_roll) {
  dice_ = d;
  bad_roll_ = first_bad_roll;
  if (d == Dice::Differs) engine().log("online match " + id_ + ": roll " + std::to_string(first_bad_roll) +
                                       " differs from the one its revealed seed gives");
  write_end();
}

void online_board::set_clock(int seat, double left_s, double full_s) {
  clock_seat_ = over_ ? -1 : seat;
  // The lower bound keeps clock_fill from dividing by zero, and gives the clamp below a valid
  // range.
  clock_full_ = std::max(full_s, 0.001);
  clock_left_ = std::clamp(left_s, 0.0, clock_full_);
}

float online_board::clock_fill(int seat) const {
  if (seat != clock_seat_ || clock_seat_ < 0) return -1;
  return static_cast<float>(clock_left_ / clock_full_);
}

// Counts down by frame time between calls to set_clock, each of which sets the time left afresh.
void online_board::draw_clock() {
  if (clock_seat_ >= 0) clock_left_ = std::max(0.0, clock_left_ - engine().dt());
  for (int s = 0; s < static_cast<int>(seats_.size()); ++s) {
    SeatMarks* m = marks_of(s);
    if (!m || !m->ring || !m->ring->sprite) continue;
    const float f = clock_fill(s);
    m->ring->sprite->visible = f >= 0;
    if (f < 0) continue;
    // Rounded up so a sliver stays until time is truly out: a fill of 0.5 picks image 12, 0.01
    // picks 1, and only 0 picks 0.
    const int k = std::clamp(static_cast<int>(std::ceil(f * kRingSteps)), 0, kRingSteps);
    std::string img = "clock_ring_" + std::to_string(k);
    if (m->ring->sprite->image != img) m->ring->sprite->image = std::move(img);
    // The last quarter turns from the seat's white to a warning red.
    const float warn = std::clamp((0.25f - f) * 4, 0.0f, 1.0f);
    // At a quarter left warn is 0 and the tint white; at an eighth it is 0.5, giving 1, 0.65,
    // 0.625; at zero it is 1, giving 1, 0.3, 0.25.
    m->ring->sprite->tint = {1, 1 - 0.7f * warn, 1 - 0.75f * warn, 1};
  }
}

void online_board::draw_marks() {
  for (int s = 0; s < static_cast<int>(seats_.size()); ++s) {
    SeatMarks* m = marks_of(s);
    if (!m || !m->tag) continue;
    const SeatState& st = seats_[static_cast<size_t>(s)];
    // One tag per seat, with left before away before computer; null hides it.
    const char* t = st.left ? "LEFT" : st.away ? "AWAY" : st.computer ? "COMPUTER" : nullptr;
    m->tag->set_active(t != nullptr);
    if (t) {
      set_label(m->tag_text, t);
      if (m->tag->sprite)
        m->tag->sprite->tint = st.left ? eng::Color{0.55f, 0.57f, 0.62f, 1}
                               : st.away ? eng::Color{0.98f, 0.7f, 0.2f, 1}
                                         : eng::Color{0.62f, 0.78f, 1, 1};
    }
  }
}

// Also cancels a pending close, so a line that drops again during catch-up keeps its panel.
void online_board::connection_lost() {
  closing_ = false;
  if (bc && !bc->is_disconect_panel_open) bc->opn_disconect_panel();
}

void online_board::connection_back() {
  if (bc && bc->is_disconect_panel_open) closing_ = true;
}

void online_board::ask_leave() {
  if (over_) return to_menu();
  if (auto* a = audio_manager::instance.get()) a->click.play();
  if (confirm_panel) engine().tween(confirm_panel, eng::TweenProp::Scale, {1, 1, 1}, 0.25);
  is_confirm_open = true;
}

void online_board::cancel_leave() {
  if (auto* a = audio_manager::instance.get()) a->click.play();
  if (confirm_panel) engine().tween(confirm_panel, eng::TweenProp::Scale, {0, 0, 0}, 0.25);
  is_confirm_open = false;
}

// Clears the stored id even though the match may go on, so it is not offered for a rejoin; to_menu
// keeps it in that case.
void online_board::confirm_leave() {
  is_confirm_open = false;
  if (link && !over_) link->send_leave();
  engine().store().set_string(match::kOnlineMatchKey, "");
  if (auto* a = audio_manager::instance.get()) a->click.play();
  Button_Handler::go_to_home_static(engine());
}

void online_board::to_menu() {
  // A match still being played is kept for a rejoin at the next start.
  if (over_) engine().store().set_string(match::kOnlineMatchKey, "");
  if (auto* a = audio_manager::instance.get()) a->click.play();
  Button_Handler::go_to_home_static(engine());
}
