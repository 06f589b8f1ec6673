/*
 * Shows the state of the match through lights, notes and short-lived effects, fed from two sides:
 * observer callbacks, which set flags, queue notes and start bursts, and the controller's own
 * fields, read on every update. The seats and the controller have to be set before start, which
 * sizes the per-seat lists and hooks into the observer. Each update then steps the seats, the die,
 * the effects and the message with the same frame time. A roll stays pending until the turn passes
 * or the die is free again, and if no move or forfeit came in between it is announced as "No
 * move".
 */
#include "pieces/match_cues.h"

#include <algorithm>
#include <cmath>

#include "match/board_controller.h"
#include "pieces/records.h"

namespace {

const eng::Color kYourTurnFill{0.97f, 0.77f, 0.14f, 1}, kYourTurnInk{0.16f, 0.13f, 0.05f, 1};
const eng::Color kNoMoveFill{0.93f, 0.94f, 0.97f, 1}, kNoMoveInk{0.2f, 0.23f, 0.32f, 1};
const eng::Color kForfeitFill{0.89f, 0.25f, 0.23f, 1}, kForfeitInk{1, 1, 1, 1};

eng::Color tone_of(const std::string& c) {
  if (c == "yellow") return {0.97f, 0.77f, 0.14f, 1};
  if (c == "green") return {0.19f, 0.66f, 0.31f, 1};
  if (c == "red") return {0.89f, 0.25f, 0.23f, 1};
  // Any other name, "blue" included, ends up here.
  return {0.18f, 0.5f, 0.86f, 1};
}

// The first character of a name, capitalised when it is a plain letter.
std::string initial_of(const std::string& name) {
  size_t i = 0;
  while (i < name.size() && name[i] == ' ') ++i;
  if (i >= name.size()) return "?";
  auto c = static_cast<unsigned char>(name[i]);
  // The lead byte of a UTF-8 character tells its length: 0xC3 shifted right by 5 is 6, so two
  // bytes are taken. A byte that cannot lead a character counts as one, and substr stops at the
  // end of a name cut short.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  std::string s = name.substr(i, n);
  if (n == 1 && c >= 'a' && c <= 'z') s[0] = static_cast<char>(c - 'a' + 'A');
  return s;
}

void tint(eng::Object* o, eng::Color c) {
  if (o && o->sprite) o->sprite->tint = c;
  if (o && o->label) o->label->color = c;
}

}  // namespace

void match_cues::start() {
  light_.assign(seats.size(), 0);
  tones_.clear();
  for (const SeatFrame& f : seats) tones_.push_back(tone_of(f.colour));
  named_.assign(seats.size(), {});
  initials_.assign(seats.size(), {});
  if (pill) pill->set_active(false);
  if (!bc) return;
  // Watch the match beside whoever else does.
  auto& ob = bc->observer;
  // Each earlier callback is copied into the new one and called first, so whoever was listening
  // still hears everything. The new ones hold this object's pointer, so they may run only while it
  // exists, and a second start would wrap them twice.
  auto roll = ob.roll;
  ob.roll = [this, roll](int seat, int value) {
    if (roll) roll(seat, value);
    rolled_pending_ = true;
    // Each roll starts with a clean slate, so a move from the roll before cannot hide that this
    // one moved nothing.
    moved_ = forfeited_ = false;
  };
  auto move = ob.move;
  ob.move = [this, move](int seat, int piece, int from, int to) {
    if (move) move(seat, piece, from, to);
    moved_ = true;
  };
  auto forfeit = ob.forfeit;
  ob.forfeit = [this, forfeit](int seat) {
    if (forfeit) forfeit(seat);
    forfeited_ = true;
    say("Third six: turn lost", kForfeitFill, kForfeitInk);
  };
  auto capture = ob.capture;
  ob.capture = [this, capture](int seat, const std::vector<std::pair<int, int>>& victims) {
    if (capture) capture(seat, victims);
    if (bc->temp_box_obj) {
      // A seat outside the list gets a default colour instead of an index past the end.
      eng::Color c = seat >= 0 && static_cast<size_t>(seat) < seats.size() ? tone_of(seats[static_cast<size_t>(seat)].colour)
                                                                             : eng::Color{};
      burst(bc->temp_box_obj->object()->position(), c);
    }
  };
  auto turn = ob.turn;
  ob.turn = [this, turn](int seat) {
    if (turn) turn(seat);
    // Comes before the "Your turn" note so that the two queue in the order they happened.
    if (rolled_pending_ && !moved_ && !forfeited_) say("No move", kNoMoveFill, kNoMoveInk);
    rolled_pending_ = false;
    if (bc->vs_computer() && seat == 0) say("Your turn", kYourTurnFill, kYourTurnInk);
  };
}

void match_cues::update() {
  double dt = engine().dt();
  clock_ += dt;
  if (!bc) return;
  if (!greeted_) {
    greeted_ = true;
    if (bc->vs_computer() && bc->turn == 0) say("Your turn", kYourTurnFill, kYourTurnInk);
  }
  // A roll that moved nothing and kept the turn (a six with no piece to move).
  if (rolled_pending_ && !moved_ && !forfeited_ && !bc->is_dieRolled) {
    // Cleared here so that neither the next update nor the turn callback announces the same roll
    // again.
    rolled_pending_ = false;
    say("No move", kNoMoveFill, kNoMoveInk);
  }
  step_seats(dt);
  step_die(dt);
  step_fx(dt);
  step_message(dt);
}

void match_cues::say(const std::string& text, eng::Color fill, eng::Color ink) {
  if (!pill) return;
  // A newer note waits for the one showing; the same one twice shows once.
  if ((!message_.empty() && message_ == text) || (!queue_.empty() && queue_.back().text == text)) return;
  // At most two notes wait. A third pushes out the oldest of them, never the one on show.
  if (queue_.size() >= 2) queue_.erase(queue_.begin());
  queue_.push_back({text, fill, ink});
}

void match_cues::step_message(double dt) {
  if (!pill) return;
  if (message_.empty()) {
    if (queue_.empty()) return;
    // A copy, because the erase below destroys the queued note.
    Note n = queue_.front();
    queue_.erase(queue_.begin());
    message_ = n.text;
    message_age_ = 0;
    if (pill_text && pill_text->ui) {
      pill_text->ui->text = n.text;
      pill_text->ui->text_color = n.ink;
    }
    if (pill->child(0) && pill->child(0)->ui) pill->child(0)->ui->color = n.fill;
    pill->set_active(true);
  }
  message_age_ += dt;
  double t = message_age_;
  // Pops in, holds, fades out; a waiting note shortens the hold.
  double life = queue_.empty() ? kMessageTime : kMessageTime * 0.7;
  float pop = static_cast<float>(std::min(1.0, t / 0.12));
  // The scale grows from 0.7 to 1.08 in 0.12 seconds and settles at 1 by 0.2. At t = 0.06 pop is
  // 0.5 and the scale is 0.89.
  float s = t < 0.12 ? 0.7f + 0.38f * pop : (t < 0.2 ? 1.08f - 0.08f * static_cast<float>((t - 0.12) / 0.08) : 1.0f);
  // The last quarter second fades out. When a note arrives while this one is 0.9 seconds old, life
  // drops from 1.1 to 0.77, so the alpha goes straight to zero and the note ends in this frame.
  float a = t > life - 0.25 ? static_cast<float>(std::max(0.0, (life - t) / 0.25)) : std::min(1.0f, pop * 1.5f);
  pill->scale = {s, s, 1};
  if (eng::Object* bg = pill->child(0))
    if (bg->ui) bg->ui->color.a = a;
  if (pill_text && pill_text->ui) pill_text->ui->text_color.a = a;
  if (t >= life) {
    // An empty message is what lets the next update take the following note from the queue.
    message_.clear();
    pill->set_active(false);
  }
}

void match_cues::step_seats(double dt) {
  const size_t n = std::min(seats.size(), bc->token_Master_List.size());
  // The share of the remaining gap a light closes in this frame: about a sixth at 60 frames a
  // second. The cap at 1 keeps a long frame from overshooting.
  float k = static_cast<float>(std::min(1.0, dt * 10));
  // Swings between 0.6 and 1, so a lit glow breathes without ever going out.
  float beat = 0.8f + 0.2f * static_cast<float>(std::sin(clock_ * 5));
  for (size_t s = 0; s < n; ++s) {
    SeatFrame& f = seats[s];
    bool won = s < bc->master_is_won.size() && bc->master_is_won[s];
    // A seat that has finished, or any seat once the game-over panel is open, fades to the dimmed
    // look even if the turn still points at it.
    bool lit = static_cast<int>(s) == bc->turn && !won && !bc->is_gameover_open;
    light_[s] += ((lit ? 1.0f : 0.0f) - light_[s]) * k;
    float l = light_[s];
    float dim = 0.5f + 0.5f * l;
    tint(f.card, {dim, dim, dim, 1});
    tint(f.avatar, {dim, dim, dim, 1});
    if (f.name) f.name->label->color = {1, 1, 1, 0.55f + 0.45f * l};
    if (f.initial) {
      f.initial->label->color = {1, 1, 1, 0.6f + 0.4f * l};
      if (f.name) {
        // The initial is worked out again only when the name changes.
        const std::string& name = f.name->label->text;
        if (s >= named_.size()) named_.resize(s + 1), initials_.resize(s + 1);
        if (initials_[s].empty() || named_[s] != name) {
          named_[s] = name;
          // A computer's card says so where a person's shows their initial.
          initials_[s] = bc->computer_seat(static_cast<int>(s)) ? "AI" : initial_of(name);
        }
        if (f.initial->label->text != initials_[s]) f.initial->label->text = initials_[s];
      }
    }
    if (f.glow && f.glow->sprite) {
      eng::Color c = s < tones_.size() ? tones_[s] : tone_of(f.colour);
      f.glow->sprite->visible = l > 0.02f;
      f.glow->sprite->tint = {c.r, c.g, c.b, l * beat};
    }
    int home = 0;
    const std::span<token* const> recs = bc->records(static_cast<int>(s));
    // The ready-made token records serve when there is one for each piece; otherwise the tokens
    // are looked up on the objects. Both ways count the same flag.
    if (recs.size() == bc->token_Master_List[s].size()) {
      for (const token* t : recs)
        if (t && t->is_won) ++home;
    } else {
      for (eng::Object* p : bc->token_Master_List[s])
        if (auto* t = p->get<token>(); t && t->is_won) ++home;
    }
    for (size_t i = 0; i < f.pips.size(); ++i)
      if (f.pips[i] && f.pips[i]->sprite) {
        // Built only when it changes: this runs every frame.
        std::string& img = f.pips[i]->sprite->image;
        const bool on = static_cast<int>(i) < home;
        // The comparison is true just when the picture contradicts the count: on but still
        // "pip_off", or off but showing a piece. With two pieces home, pips 0 and 1 show the piece
        // and the rest are off. The empty test covers a pip that is on and has no picture yet.
        if (on == (img == "pip_off") || img.empty()) img = on ? "piece_body_" + f.colour : "pip_off";
        f.pips[i]->sprite->tint = {1, 1, 1, 0.65f + 0.35f * l};
      }
  }
}

void match_cues::step_die(double) {
  const bool waiting = !bc->is_dieRolled && !bc->is_gameover_open;
  // Runs from 0.95 to 1.05, while the glow's alpha below runs from 0.2 to 0.9 in the same rhythm.
  const float bob = 1 + 0.05f * static_cast<float>(std::sin(clock_ * 6.5));
  const float glow = 0.55f + 0.35f * static_cast<float>(std::sin(clock_ * 6.5));
  if (bc->mode == 2) {
    // In this mode a single button stands for the die, and it waits for a tap only on seat 0's
    // turn. The other modes go through one die per seat further down.
    bool mine = waiting && bc->turn == 0;
    if (die_button && die_button->ui) {
      // The face still shows the computer's roll: faded until it is tapped.
      die_button->ui->color.a = mine ? 0.72f : 1.0f;
      float s = mine ? bob : 1.0f;
      die_button->scale = {s, s, 1};
    }
    if (die_glow && die_glow->ui) {
      die_glow->ui->visible = mine;
      die_glow->ui->color.a = glow;
    }
    return;
  }
  for (size_t i = 0; i < bc->master_dice.size(); ++i) {
    eng::Object* d = bc->master_dice[i];
    if (!d || !d->sprite) continue;
    bool mine = waiting && static_cast<int>(i) == bc->turn;
    d->sprite->tint.a = mine ? 0.72f : 1.0f;
    // Written back to 1 when the die is not waiting, or it would stay at whatever size the bob had
    // reached.
    float s = mine ? bob : 1.0f;
    d->scale = {s, s, 1};
  }
}

void match_cues::burst(eng::Vec3 at, eng::Color c) {
  eng::Engine& e = engine();
  // The first sprite is a white burst, drawn above a glow in the given colour. The glow grows
  // larger and lasts 0.6 seconds against 0.45.
  for (int k = 0; k < 2; ++k) {
    eng::Object* o = e.create("capture_burst");
    o->local_position = {at.x, at.y, 0};
    o->sprite = std::make_unique<eng::Sprite>();
    o->sprite->image = k == 0 ? "burst" : "glow";
    o->sprite->order = k == 0 ? 36 : 35;
    o->sprite->size = {1, 1};
    eng::Color col = k == 0 ? eng::Color{1, 1, 1, 1} : eng::Color{c.r, c.g, c.b, 0.9f};
    o->sprite->tint = col;
    o->scale = {0.3f, 0.3f, 1};
    // The id is kept beside the pointer so that step_fx can tell whether the object is still alive
    // before using it.
    fx_.push_back({o, o->id(), 0, k == 0 ? 0.45 : 0.6, 0.3f, k == 0 ? 1.9f : 2.6f, col});
  }
}

void match_cues::ghost(eng::Object* piece) {
  if (!piece->sprite) return;
  eng::Object* o = engine().create("capture_trail");
  // The copy has no parent, so the piece's world position and scale serve as its local ones.
  o->local_position = piece->position();
  o->sprite = std::make_unique<eng::Sprite>();
  o->sprite->image = piece->sprite->image;
  o->sprite->order = 19;
  o->sprite->size = piece->sprite->size;
  eng::Vec3 s = piece->lossy_scale();
  o->scale = s;
  eng::Color col{1, 1, 1, 0.45f};
  o->sprite->tint = col;
  // Lives 0.35 seconds and shrinks to 60 percent. step_fx writes one scale to both axes, so the
  // piece's x scale stands for both.
  fx_.push_back({o, o->id(), 0, 0.35, s.x, s.x * 0.6f, col});
}

void match_cues::step_fx(double dt) {
  // The captured piece leaves a fading trail on its way home.
  eng::Object* walker = bc->kill_counter < static_cast<int>(bc->to_kill.size())
                            ? bc->to_kill[static_cast<size_t>(bc->kill_counter)]
                            : nullptr;
  if (walker != walker_) {
    walker_ = walker;
    walker_frames_ = 0;
    // The trail is measured from where the new piece stands, so the distance from the previous
    // victim does not count as movement.
    if (walker) walker_last_ = walker->position();
  }
  // Looks on every second frame and leaves a copy only after more than 0.05 units of movement, so
  // a piece standing still does not pile up copies of itself.
  if (walker && ++walker_frames_ % 2 == 0) {
    eng::Vec3 p = walker->position();
    if (std::hypot(p.x - walker_last_.x, p.y - walker_last_.y) > 0.05f) {
      ghost(walker);
      walker_last_ = p;
    }
  }
  for (size_t i = 0; i < fx_.size();) {
    Fx& f = fx_[i];
    f.age += dt;
    eng::Object* o = engine().alive(f.id) ? f.obj : nullptr;
    if (!o || f.age >= f.life) {
      if (o) engine().destroy(o);
      fx_.erase(fx_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    float t = static_cast<float>(f.age / f.life);
    // Fast at first, then slowing: halfway through its life an effect has covered 0.75 of its
    // growth, which puts the burst at 0.3 + 1.6 * 0.75 = 1.5.
    float ease = 1 - (1 - t) * (1 - t);
    float s = f.from_scale + (f.to_scale - f.from_scale) * ease;
    o->scale = {s, s, 1};
    // Worked out from the stored alpha, not the sprite's current one, so the fade is even and does
    // not compound from frame to frame.
    if (o->sprite) o->sprite->tint.a = f.color.a * (1 - t);
    ++i;
  }
}

void match_cues::frames_skipped(int frames) {
  // The clocks and the seats' lights move on; what they show is written by
  // the next update.
  if (!bc) return;
  const double dt = engine().dt();
  const float k = static_cast<float>(std::min(1.0, dt * 10));
  const size_t n = std::min(seats.size(), bc->token_Master_List.size());
  // The lights are replayed frame by frame because each step depends on the gap the last one left.
  // Nothing is removed here: a message or effect that has outlived its time goes in the next
  // update, and waiting notes stay queued.
  for (int i = 0; i < frames; ++i) {
    clock_ += dt;
    for (size_t s = 0; s < n && s < light_.size(); ++s) {
      bool won = s < bc->master_is_won.size() && bc->master_is_won[s];
      bool lit = static_cast<int>(s) == bc->turn && !won && !bc->is_gameover_open;
      light_[s] += ((lit ? 1.0f : 0.0f) - light_[s]) * k;
    }
    if (!message_.empty()) message_age_ += dt;
    for (Fx& f : fx_) f.age += dt;
  }
}
