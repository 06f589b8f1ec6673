#include "sim/sim.h"

#include <algorithm>
#include <bit>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>

#include "match/board_check.h"
#include "match/board_controller.h"
#include "pieces/records.h"
#include "engine/engine.h"
#include "sim/driver.h"

namespace sim {

namespace {

using eng::Object;
using Json = nlohmann::ordered_json;

constexpr double kFrame = 1.0 / 60;
// Virtual seconds without any event before a match counts as stuck; the
// longest quiet stretch of a real turn is a few seconds.
constexpr double kStallSeconds = 120;

uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The people's own choices; kept apart from the engine's source so that
// choosing never changes the dice.
class PolicyRng {
 public:
  explicit PolicyRng(uint64_t seed) : s_(seed) {}
  int below(int n) {
    const uint64_t span = static_cast<uint64_t>(n);
    const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t r;
    do r = splitmix(s_);
    while (r >= limit);
    return static_cast<int>(r % span);
  }

 private:
  uint64_t s_;
};

// What the engine's tap dispatch would hit: the topmost UI element that
// catches taps, and else the tappable sprite with the highest order (the
// later one of equal order). The catchers' rects, topmost first, are taken
// once for all the points tried.
struct Catcher {
  Object* o;
  eng::Rect r;
};

// `ordered`: topmost first; otherwise in no particular order, which is
// enough to ask whether any catcher lies over a point.
void ui_catchers(eng::Engine& e, const std::vector<Object*>& objects, bool ordered, std::vector<Catcher>& out) {
  static thread_local std::vector<Object*> from;
  static thread_local std::vector<eng::Rect> rects;
  from.clear();
  const std::vector<Object*> order = ordered ? e.ui_draw_order() : std::vector<Object*>{};
  for (Object* o : ordered ? order : objects) {
    if (!o->ui || (!ordered && !o->active())) continue;
    const eng::UiElement& u = *o->ui;
    if (!u.visible) continue;
    bool catches = u.kind == eng::UiKind::Button || u.kind == eng::UiKind::Input ||
                   (u.kind == eng::UiKind::Image && u.blocks_taps);
    // Inside a closed panel (scale 0) nothing has a rect.
    bool collapsed = o->scale.x == 0 || o->scale.y == 0;
    for (const Object* p = o->parent(); p && !collapsed; p = p->parent())
      collapsed = p->ui && (p->scale.x == 0 || p->scale.y == 0);
    if (catches && !collapsed) from.push_back(o);
  }
  e.ui_rects(from, rects);
  out.clear();
  for (size_t i = from.size(); i-- > 0;) {
    const eng::Rect& r = rects[i];
    if (r.w <= 1 || r.h <= 1) continue;
    out.push_back({from[i], r});
  }
}

Object* ui_catcher(const std::vector<Catcher>& catchers, eng::Vec2 canvas) {
  for (const Catcher& c : catchers)
    if (c.r.contains(canvas)) return c.o;
  return nullptr;
}

Object* world_hit(const std::vector<Object*>& objects, eng::Vec3 w) {
  Object* best = nullptr;
  int best_order = INT_MIN;
  for (Object* o : objects) {
    if (!o->sprite || !o->sprite->tappable || !o->active()) continue;
    if (!o->sprite_bounds().contains({w.x, w.y})) continue;
    if (!best || o->sprite->order >= best_order) best = o, best_order = o->sprite->order;
  }
  return best;
}

std::string where(int seat, int piece) {
  return "seat " + std::to_string(seat) + " piece " + std::to_string(piece);
}

class Match {
 public:
  Match(const SimOptions& o, int index, std::ostream* trace, SimResult& r)
      : o_(o), index_(index), trace_(trace), r_(r), rng_(match_seed(o.seed ^ 0x5eedc0ffee, index)) {}

  // False when the match broke a rule; r_.error says which.
  bool run() {
    const bool computer = o_.mode == Mode::Computer;
    const int seats = computer ? 2 : o_.players;
    Driver d(match_seed(o_.seed, index_), computer ? 0 : seats, {"P1", "P2", "P3", "P4"}, false);
    d_ = &d;
    eng::Engine& e = d.e;
    e_ = &e;
    bc_ = d.bc;
    if (!bc_) return fail("the match scene has no controller");
    t0_ = e.time();
    last_event_ = t0_;
    hook();
    e.set_press_check([this](Object* ui, Object* world) { return press_reaches(ui, world); });
    if (trace_)
      write(Json{{"ev", "match"},
                 {"index", index_},
                 {"mode", computer ? "computer" : "local"},
                 {"players", seats},
                 {"seed", o_.seed}});
    d.begin();  // the match starts: pieces are made
    if (static_cast<int>(bc_->token_Master_List.size()) != seats) return fail("wrong number of seats");
    if (o_.on_start) o_.on_start(*bc_);

    while (!bc_->is_gameover_open && error_.empty()) {
      const double quiet = e.time() - last_event_;
      if (quiet > kStallSeconds) return fail("nothing happened for " + std::to_string(int(kStallSeconds)) + " s");
      const bool busy = act();
      if (!error_.empty()) break;
      if (o_.strict) {
        e.step(kFrame);
      } else if (busy) {
        e.advance(1, kFrame);
      } else {
        // Nothing to tap until the match does something: the engine may
        // jump to it, but not past the stall check.
        const int room = static_cast<int>((kStallSeconds - quiet) / kFrame) - 1;
        e.advance(std::max(1, room), kFrame);
      }
    }
    if (!error_.empty()) return fail(error_);
    event([&] { return Json{{"ev", "end"}, {"t", now_ms()}}; });
    if (std::string f = fault(); !f.empty()) return fail(f);
    if (winner_ < 0) return fail("the end panel opened before any seat finished");
    r_.wins[static_cast<size_t>(winner_)]++;
    r_.matches++;
    return true;
  }

 private:
  const SimOptions& o_;
  int index_;
  std::ostream* trace_;
  SimResult& r_;
  PolicyRng rng_;
  Driver* d_ = nullptr;
  eng::Engine* e_ = nullptr;
  BoardController* bc_ = nullptr;
  double t0_ = 0, last_event_ = 0;
  int rolls_ = 0;
  int winner_ = -1;
  std::string error_;

  // A tap in flight: what it was meant to do, and how many frames it has had.
  enum class Tap { None, Die, Piece };
  Tap pending_ = Tap::None;
  Object* target_ = nullptr;
  int waited_ = 0;
  bool missed_ = false;   // the engine let the tap in flight fall
  bool reretap_ = false;  // it was already tapped again elsewhere
  std::vector<Catcher> catchers_;
  std::vector<Object*> tappable_;

  int64_t now_ms() const { return std::llround((e_->time() - t0_) * 1000); }

  bool fail(const std::string& why) {
    r_.ok = false;
    r_.error = "match " + std::to_string(index_) + " at t=" + std::to_string(now_ms()) + " ms: " + why;
    return false;
  }

  void write(const Json& j) { *trace_ << j.dump() << '\n'; }

  // Every event counts as progress; the trace line is built only when asked for.
  template <class F>
  void event(F line) {
    last_event_ = e_->time();
    if (trace_) write(line());
  }

  std::string fault() const { return match::board_fault(*bc_); }

  void check(const std::string& f) {
    if (error_.empty() && !f.empty()) error_ = f;
  }

  bool any_eligible(int seat) const { return d_->any_eligible(seat); }

  std::string none_eligible() const {
    for (size_t s = 0; s < bc_->token_Master_List.size(); ++s)
      if (const unsigned m = d_->eligible(static_cast<int>(s)))
        return where(int(s), std::countr_zero(m)) + " is eligible outside a choice";
    return {};
  }

  // A roll may start only once every move, and every walk home, has ended.
  std::string roll_fault() const {
    if (bc_->kill_counter < static_cast<int>(bc_->to_kill.size())) return "roll while captured pieces walk home";
    // The pieces with a tween, in one pass over the tweens; the first in
    // seat order is named.
    size_t first = SIZE_MAX;
    const size_t seats = bc_->token_Master_List.size();
    e_->each_tweened([&](const Object* o) {
      for (size_t s = 0; s < seats; ++s)
        for (size_t i = 0; i < 4; ++i) {
          if (bc_->piece_at(int(s), int(i)) != o || s * 4 + i >= first) continue;
          const token* t = d_->piece(int(s), int(i));
          // The last jump into a yard spot is not waited for; anything else moving is.
          if (!(t->is_dead && t->position == 0)) first = s * 4 + i;
        }
    });
    if (first != SIZE_MAX) return "roll while " + where(int(first / 4), int(first % 4)) + " is moving";
    return none_eligible();
  }

  void hook() {
    auto& ob = bc_->observer;
    ob.roll = [this](int seat, int value) {
      ++rolls_;
      r_.rolls++;
      event([&] { return Json{{"ev", "roll"}, {"t", now_ms()}, {"seat", seat}, {"value", value}}; });
      if (value < 1 || value > 6) check("roll of " + std::to_string(value));
      if (rolls_ > o_.max_rolls) check("no end within " + std::to_string(o_.max_rolls) + " rolls");
      check(roll_fault());
      check(fault());
    };
    ob.forfeit = [this](int seat) {
      event([&] { return Json{{"ev", "forfeit"}, {"t", now_ms()}, {"seat", seat}}; });
      check(fault());
    };
    ob.move = [this](int seat, int piece, int from, int to) {
      event([&] { return Json{{"ev", "move"}, {"t", now_ms()}, {"seat", seat}, {"piece", piece}, {"from", from}, {"to", to}}; });
      check(fault());
    };
    ob.capture = [this](int seat, const std::vector<std::pair<int, int>>& victims) {
      event([&] {
        Json v = Json::array();
        for (auto [s, i] : victims) v.push_back(Json::array({s, i}));
        return Json{{"ev", "capture"}, {"t", now_ms()}, {"seat", seat}, {"victims", v}};
      });
      check(fault());
    };
    ob.seat_finished = [this](int seat, int place) {
      event([&] { return Json{{"ev", "seat_finished"}, {"t", now_ms()}, {"seat", seat}, {"place", place}}; });
      if (place == 1) winner_ = seat;
      check(fault());
    };
    ob.turn = [this](int seat) {
      event([&] { return Json{{"ev", "turn"}, {"t", now_ms()}, {"seat", seat}}; });
      check(none_eligible());
      check(fault());
    };
  }

  // The screen point at the middle of `target`, where most taps land.
  eng::Vec2 centre_of(Object* target) const {
    eng::Engine& e = *e_;
    if (target->ui) {
      eng::Rect r = e.ui_rect(target);
      return e.canvas_to_screen({r.x + r.w / 2, r.y + r.h / 2});
    }
    eng::Rect b = target->sprite_bounds();
    return e.world_to_screen({b.x + b.w * 0.5f, b.y + b.h * 0.5f, 0});
  }

  // Another screen point where a tap reaches `target` and nothing above
  // it, for when something lies over its middle.
  std::optional<eng::Vec2> point_on(Object* target) {
    eng::Engine& e = *e_;
    const std::vector<Object*> objects = e.objects();
    ui_catchers(e, objects, target->ui != nullptr, catchers_);
    // What a press could reach in the world, in the engine's order, taken once for all points.
    tappable_.clear();
    for (Object* o : objects)
      if (o->sprite && o->sprite->tappable && o->active()) tappable_.push_back(o);
    if (target->ui) {
      eng::Vec2 px = centre_of(target);
      if (ui_catcher(catchers_, e.screen_to_canvas(px)) == target) return px;
      return std::nullopt;
    }
    // Pieces on one square overlap: try the centre first, then points
    // towards the edges until one lies on the target alone.
    static constexpr float kAt[] = {0.5f, 0.35f, 0.65f, 0.2f, 0.8f, 0.08f, 0.92f};
    eng::Rect b = target->sprite_bounds();
    for (float fy : kAt)
      for (float fx : kAt) {
        eng::Vec2 px = e.world_to_screen({b.x + b.w * fx, b.y + b.h * fy, 0});
        if (ui_catcher(catchers_, e.screen_to_canvas(px))) continue;
        if (world_hit(tappable_, e.screen_to_world(px)) == target) return px;
      }
    return std::nullopt;
  }

  // The engine's own hit test, as the press is made, says whether the tap
  // reaches its target; one that would reach anything else is let fall,
  // and the next settle() taps where nothing lies over the target.
  bool press_reaches(Object* ui, Object* world) {
    if (pending_ == Tap::None || !target_ || missed_) return true;
    if (target_->ui ? ui == target_ : (!ui && world == target_)) return true;
    missed_ = true;
    return false;
  }
  void tap(Tap kind, Object* target) {
    pending_ = kind;
    target_ = target;
    waited_ = 0;
    missed_ = reretap_ = false;
    e_->tap_at(centre_of(target));
  }

  // The tap at the middle fell: tap another point, or hand it over.
  void retap() {
    missed_ = false;
    waited_ = 0;
    if (auto px = point_on(target_)) {
      r_.retaps++;
      e_->tap_at(*px);
      reretap_ = true;  // a second miss is not tried again
    } else {
      deliver();
    }
  }

  // The tap could not be made on the screen: hand it to the behaviour.
  void deliver() {
    r_.fallback_taps++;
    if (pending_ == Tap::Die) {
      if (bc_->mode == 2)
        bc_->on_dice_click();
      else if (auto* d = target_->get<dice>())
        d->on_tap();
    } else if (auto* t = target_->get<token>()) {
      t->on_tap();
    }
    pending_ = Tap::None;
  }

  // Did the tap in flight do what it was meant to? A button clicks on the
  // release, one frame after the press; a sprite on the press.
  void settle(int seat) {
    if (missed_) {
      if (reretap_) {
        missed_ = reretap_ = false;
        deliver();
      } else {
        retap();
      }
      return;
    }
    ++waited_;
    if (pending_ == Tap::Die) {
      if (bc_->is_dieRolled) pending_ = Tap::None;
      else if (waited_ >= 3) deliver();
      return;
    }
    if (!any_eligible(seat)) {
      if (bc_->token_to_move != target_) check("a tap meant for one piece moved another");
      pending_ = Tap::None;
    } else if (waited_ >= 2) {
      deliver();
    }
  }

  // Whether the seat to play is a person with the die or a piece to tap.
  bool wants_tap() const {
    const int seat = bc_->turn;
    if (bc_->mode == 2 && seat != 0) return false;
    return !bc_->is_dieRolled || any_eligible(seat);
  }

  // A person's turn: tap the die or a piece, or see whether the tap in
  // flight worked. False when there is nothing to do before the match moves
  // on, which no frame without an event changes.
  bool act() {
    const int seat = bc_->turn;
    if (pending_ != Tap::None) {
      settle(seat);
      // A tap that has done its work leaves the frames quiet, unless the
      // next tap is due at once.
      return pending_ != Tap::None || !error_.empty() || wants_tap();
    }
    if (!wants_tap()) return false;
    if (!bc_->is_dieRolled) {
      tap(Tap::Die, d_->die_to_tap());
      return true;
    }
    int pick = -1, n = 0;
    std::array<int, 4> eligible{};
    const unsigned m = d_->eligible(seat);
    for (int i = 0; i < 4; ++i)
      if (m >> i & 1u) eligible[static_cast<size_t>(n++)] = i;
    pick = o_.policy == Policy::First ? eligible[0] : eligible[static_cast<size_t>(rng_.below(n))];
    tap(Tap::Piece, d_->piece_obj(seat, pick));
    return true;
  }
};

}  // namespace

uint64_t match_seed(uint64_t seed, int index) {
  uint64_t x = seed;
  uint64_t a = splitmix(x);
  uint64_t y = a ^ static_cast<uint64_t>(index);
  return splitmix(y);
}

std::string board_fault(const BoardController& bc) { return match::board_fault(bc); }

SimResult run_sim(const SimOptions& o, std::ostream* trace) {
  SimResult r;
  const int seats = o.mode == Mode::Computer ? 2 : o.players;
  r.wins.assign(static_cast<size_t>(seats), 0);
  auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < o.repeat && r.ok; ++round)
    for (int k = 0; k < o.matches; ++k) {
      Match m(o, k, trace, r);
      if (!m.run()) break;
    }
  if (trace) trace->flush();
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

std::string usage() {
  return "usage: ludo-sim --mode local|computer [--players 2|3|4] [--matches M] [--seed S]\n"
         "                [--policy first|random] [--trace FILE] [--repeat N]\n"
         "       ludo-sim --levels LEVEL,LEVEL[,...] [--matches M] [--seed S] [--threads T]\n"
         "  --levels: one level a seat (easy, normal, hard, random), 2 to 4 seats, played\n"
         "  on the rules alone with the levels rotated round the seats from match to\n"
         "  match; prints each level's wins with a 95 % Wilson score interval.\n";
}

namespace {
bool to_int(const std::string& s, long long lo, long long hi, long long& out) {
  if (s.empty() || s.size() > 19) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  out = std::stoll(s);
  return out >= lo && out <= hi;
}
}  // namespace

std::optional<SimOptions> parse_args(const std::vector<std::string>& args, std::string* trace_file, std::string& err) {
  SimOptions o;
  bool have_mode = false, have_players = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) {
      err = a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected argument " + a;
      return std::nullopt;
    }
    const std::string& v = args[++i];
    long long n = 0;
    if (a == "--mode") {
      if (v == "local") o.mode = Mode::Local;
      else if (v == "computer") o.mode = Mode::Computer;
      else return err = "--mode must be local or computer", std::nullopt;
      have_mode = true;
    } else if (a == "--players") {
      if (!to_int(v, 2, 4, n)) return err = "--players must be 2, 3 or 4", std::nullopt;
      o.players = static_cast<int>(n);
      have_players = true;
    } else if (a == "--matches") {
      if (!to_int(v, 1, 100000000, n)) return err = "--matches must be a positive number", std::nullopt;
      o.matches = static_cast<int>(n);
    } else if (a == "--repeat") {
      if (!to_int(v, 1, 100000, n)) return err = "--repeat must be a positive number", std::nullopt;
      o.repeat = static_cast<int>(n);
    } else if (a == "--seed") {
      if (!to_int(v, 0, LLONG_MAX, n)) return err = "--seed must be a number", std::nullopt;
      o.seed = static_cast<uint64_t>(n);
    } else if (a == "--policy") {
      if (v == "first") o.policy = Policy::First;
      else if (v == "random") o.policy = Policy::Random;
      else return err = "--policy must be first or random", std::nullopt;
    } else if (a == "--trace") {
      if (trace_file) *trace_file = v;
    } else {
      err = "unknown flag " + a;
      return std::nullopt;
    }
  }
  if (!have_mode) return err = "--mode is required", std::nullopt;
  if (o.mode == Mode::Computer) {
    if (have_players && o.players != 2) return err = "the computer match has 2 players", std::nullopt;
    o.players = 2;
  }
  return o;
}

std::string summary(const SimResult& r) {
  std::string w;
  for (size_t i = 0; i < r.wins.size(); ++i) {
    if (i) w += ',';
    w += std::to_string(r.wins[i]);
  }
  char buf[256];
  std::snprintf(buf, sizeof buf, "matches=%d wins=[%s] mean_rolls=%.1f matches_per_sec=%.1f fallback_taps=%lld",
                r.matches, w.c_str(), r.matches ? double(r.rolls) / r.matches : 0.0,
                r.seconds > 0 ? r.matches / r.seconds : 0.0, static_cast<long long>(r.fallback_taps));
  return buf;
}

}  // namespace sim
