/*
 * Plays random input into one engine after another and stops at the first exception or broken
 * invariant. Each frame feeds the events that are due, perhaps starts a new gesture, steps the
 * engine, checks the invariants and then counts rolls, captures and finishes. Gestures that last
 * several frames queue their later events by frame number. Random choices are drawn from one
 * generator seeded by the options, so adding, removing or reordering a draw changes everything
 * after it for a given seed.
 */
#include "monkey/monkey.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "match/board_controller.h"
#include "match/online_feed.h"
#include "rules/state.h"
#include "shell/game_manager.h"
#include "monkey/invariants.h"
#include "pieces/records.h"
#include "engine/engine.h"
#include "scenes/scenes.h"

namespace monkey {

namespace {

using eng::InputEvent;
using eng::Vec2;

// Text a player, a keyboard or a paste could bring.
const std::vector<std::string>& texts() {
  // The explicit length keeps the zero byte inside "a\0b", which a plain literal would end at.
  // Some entries are broken or cut-off UTF-8, and the long ones strain layout and input limits.
  static const std::vector<std::string> t = {
      "a", "Asha", "Zoë", "Ñandú", "naïve café", "漢字", "名前です", "한국어", "😀", "👍🏽", "👨‍👩‍👧",
      "שלום", "مرحبا", "\u202Eevil", "\x01\x02\x1b[2J", "\t", "\n", "\r\n", std::string("a\0b", 3), "\xff\xfe",
      "\xc3", "\xe2\x82", std::string(300, 'x'), std::string(5000, 'W'), "   ", "1234567890",
      "<b>bold</b>", "%s%n", "'; DROP TABLE kv; --"};
  return t;
}

class Driver {
 public:
  // Scenes must be registered before run asks for their names.
  Driver(const Options& o) : o_(o), rng_(o.seed) { scenes::register_all(); }

  Result run() {
    Result r;
    std::vector<std::string> names = eng::scene_names();
    // Sorting makes the scene order independent of the order of registration, and the check at the
    // end relies on scenes being loaded in this order.
    std::sort(names.begin(), names.end());
    std::set<std::string> visited;
    int64_t frame = 0;
    size_t next_scene = 0;
    while (frame < o_.frames) {
      // A fresh engine now and then, so every scene is also met from start-up.
      engine_.reset();  // one engine at a time
      engine_ = std::make_unique<eng::Engine>(rng_());
      pending_.clear();
      // Four scenes an engine, each for a random stretch around scene_frames,
      // so that some matches run long enough to capture and finish.
      int64_t left = 0;
      // left starts at 0, so the first pass loads a scene. The second half of the condition lets
      // the fourth stretch run to its end instead of stopping as it begins.
      for (int segments = 0; frame < o_.frames && (segments < 4 || left > 0); --left) {
        if (left <= 0) {
          ++segments;
          // The stretch is 1 to 12 quarters of scene_frames: with 3000 that is 750 to 9000 frames.
          // The lower bound matters for tiny settings, where 1 * 1 / 4 gives 0.
          left = std::max<int64_t>(1, o_.scene_frames * (1 + pick(12)) / 4);
          // next_scene carries on from engine to engine, so the run goes round all scenes instead
          // of starting again with the first ones.
          const std::string& name = names[next_scene++ % names.size()];
          if (name == "Gameplay" || name == "computer") {
            scenes::set_players(*engine_, std::uniform_int_distribution<int>(2, 4)(rng_),
                                {"Ann", "Ben", "Cy", "Dee"});
          }
          if (name == "online_match") {
            // A match just started, with no service: the taps go nowhere.
            const int n = std::uniform_int_distribution<int>(2, 4)(rng_);
            match::OnlineStart s;
            s.match = "monkey";
            s.my_seat = std::uniform_int_distribution<int>(0, n - 1)(rng_);
            for (const char* who : {"Ann", "Ben", "Cy", "Dee"})
              if (static_cast<int>(s.seats.size()) < n) s.seats.push_back({who, false});
            s.state = rules::local_match(n);
            s.seq = 1;
            Game_Manager::online_start = s;
            Game_Manager::online_link = nullptr;
          }
          engine_->load_scene_now(name);
          // The rest of a gesture begun in the old scene is dropped, its Up events included, so
          // release_all has to lift the fingers.
          pending_.clear();
          release_all();
        }
        // Input is fed before the step, so the frame being checked is the one that handled it.
        act();
        try {
          engine_->step(1.0 / 60);
        } catch (const std::exception& ex) {
          // frame has not been raised yet: an exception in the very first step reports frame 0, a
          // broken invariant after that step frame 1.
          return fail(r, frame, std::string("exception: ") + ex.what());
        }
        ++frame;
        // The name is read after the step because a tap can take the engine to another scene.
        visited.insert(engine_->scene_name());
        if (std::string bad = first_broken(*engine_); !bad.empty()) return fail(r, frame, bad);
        // This follows the board's pointers without checking them, so it comes after the
        // invariants have passed.
        count_moves(r);
        if (o_.progress && frame % 100000 == 0)
          o_.progress(std::to_string(frame) + " frames, " + std::to_string(visited.size()) + " scenes");
      }
    }
    r.frames = frame;
    r.scenes_visited = static_cast<int>(visited.size());
    // Only the scenes the run loaded must have run: with few frames and long
    // stretches a scene's turn may never come.
    const size_t loaded = std::min(next_scene, names.size());
    for (size_t i = 0; i < loaded; ++i)
      if (const std::string& n = names[i]; !visited.count(n)) {
        r.ok = false;
        r.failure = "seed " + std::to_string(o_.seed) + ": scene " + n + " never ran";
      }
    return r;
  }

 private:
  Result fail(Result& r, int64_t frame, const std::string& what) {
    r.ok = false;
    r.frames = frame;
    r.failure = "seed " + std::to_string(o_.seed) + ", frame " + std::to_string(frame) + ", scene " +
                engine_->scene_name() + ": " + what;
    return r;
  }

  // How far play got: pieces that were out and are in the yard again, and
  // pieces that reached the finish.
  void count_moves(Result& r) {
    const BoardController* bc = BoardController::instance.get();
    // One code a piece: 0 in the yard, 1 out on the board, 2 finished. Going from 1 to 0 is a
    // capture, and reaching 2 is a finish.
    std::vector<int> now;
    if (bc)
      for (const auto& seat : bc->token_Master_List)
        for (const eng::Object* p : seat)
          if (const token* t = p->get<token>()) now.push_back(t->is_won ? 2 : t->is_dead ? 0 : 1);
    if (bc) ++r.match_frames;
    // Counts the change from not rolled to rolled on the same board, so a die that stays rolled
    // for many frames counts once.
    if (bc && bc == last_board_ && bc->is_dieRolled && !last_rolled_) ++r.rolls;
    last_rolled_ = bc && bc->is_dieRolled;
    // Indexes match between frames only for the same board with the same number of pieces; after a
    // scene change the comparison waits one frame.
    if (bc == last_board_ && now.size() == last_.size()) {
      for (size_t i = 0; i < now.size(); ++i) {
        if (last_[i] == 1 && now[i] == 0) ++r.captures;
        if (last_[i] != 2 && now[i] == 2) ++r.finishes;
      }
    }
    last_board_ = bc;
    last_ = std::move(now);
  }

  float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng_); }
  // Gives 0 to n - 1, so n must be at least 1; callers test their lists for emptiness first.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  Vec2 window() const { return {static_cast<float>(engine_->window_w()), static_cast<float>(engine_->window_h())}; }

  // Mostly where something can be hit; now and then anywhere, or far away.
  Vec2 target() {
    // Four in ten aim at visible interface, three at tappable sprites, two anywhere in the window
    // and one at an odd coordinate. When there is nothing to aim at, the choice falls through to
    // the window.
    int r = pick(10);
    if (r < 4) {
      std::vector<eng::Object*> ui;
      for (eng::Object* o : engine_->ui_draw_order())
        if (o->ui && o->ui->visible) ui.push_back(o);
      if (!ui.empty()) {
        // The point is drawn inside the rectangle in canvas units and then converted, since events
        // carry screen coordinates.
        eng::Rect b = engine_->ui_rect(ui[size_t(pick(int(ui.size())))]);
        return engine_->canvas_to_screen({b.x + uniform(0, 1) * b.w, b.y + uniform(0, 1) * b.h});
      }
    } else if (r < 7) {
      std::vector<eng::Object*> world;
      for (eng::Object* o : engine_->objects())
        if (o->sprite && o->sprite->tappable && o->active()) world.push_back(o);
      if (!world.empty()) return engine_->world_to_screen(world[size_t(pick(int(world.size())))]->position());
    } else if (r == 9) {
      const float inf = std::numeric_limits<float>::infinity();
      const float odd[] = {-1, -1e6f, 1e9f, 3.4e38f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
      return {odd[pick(7)], odd[pick(7)]};
    }
    Vec2 w = window();
    return {uniform(0, w.x), uniform(0, w.y)};
  }

  // Frames are counted by act, not by run. Events for the same frame keep the order in which they
  // were queued, so a gesture's parts arrive as planned.
  void later(int frames_ahead, InputEvent ev) { pending_.emplace(frame_no_ + frames_ahead, std::move(ev)); }

  void release_all() {
    // These are all the finger ids that act uses; a new id there has to be added here.
    for (int id : {0, 1, 2}) engine_->feed({InputEvent::Up, id, {0, 0}, {}, 0});
  }

  void act() {
    // Raised before anything is queued, so an event set one frame ahead is fed by the next call.
    ++frame_no_;
    auto due = pending_.equal_range(frame_no_);
    for (auto it = due.first; it != due.second; ++it) engine_->feed(it->second);
    pending_.erase(due.first, due.second);
    // Events that are due have gone out by now, so gestures go on through frames that start
    // nothing new.
    if (!chance(0.35)) return;
    // In a match, most actions are a player's: the die of the seat to
    // roll, or one of its pieces, so that matches go on to captures and
    // finishes between the chaos.
    if (const BoardController* bc = BoardController::instance.get(); bc && !bc->is_gameover_open && chance(0.75)) {
      if (bc->is_paused) {  // a player closes the pause panel to play on
        engine_->feed({InputEvent::Back, 0, {}, {}, 0});
        return;
      }
      eng::Object* o = nullptr;
      std::vector<eng::Object*> eligible;
      // turn is checked before it is used as an index, and may lie outside the list.
      if (bc->turn >= 0 && static_cast<size_t>(bc->turn) < bc->token_Master_List.size())
        for (eng::Object* p : bc->token_Master_List[static_cast<size_t>(bc->turn)])
          if (const token* t = p->get<token>(); t && t->is_eligible) eligible.push_back(p);
      // Eligible pieces come before the die, because a rolled turn waits for one of them. Mode 2
      // has one die for all seats, the other modes one a seat. A negative turn becomes a huge
      // size_t and fails the range test, which leaves o null and lets the random input below take
      // over.
      if (!eligible.empty())
        o = eligible[size_t(pick(int(eligible.size())))];
      else if (bc->mode == 2)
        o = bc->die_object;
      else if (static_cast<size_t>(bc->turn) < bc->master_dice.size())
        o = bc->master_dice[static_cast<size_t>(bc->turn)];
      if (o) {
        Vec2 p = engine_->world_to_screen(o->position());
        engine_->feed({InputEvent::Down, 0, p, {}, 0});
        // The finger goes up one frame later at the same spot, so that the engine sees a press and
        // a release in separate steps.
        later(1, {InputEvent::Up, 0, p, {}, 0});
        return;
      }
    }
    switch (pick(12)) {
      case 0:
      case 1:
      case 2:
      case 3: {  // tap
        Vec2 p = target();
        engine_->feed({InputEvent::Down, 0, p, {}, 0});
        later(1 + pick(3), {InputEvent::Up, 0, p, {}, 0});
        break;
      }
      case 4: {  // drag
        Vec2 a = target(), b = target();
        engine_->feed({InputEvent::Down, 0, a, {}, 0});
        // The path takes 2 to 13 moves. At i = n the fraction is 1, so the last move lands on b
        // and the Up follows one frame later at the same point.
        int n = 2 + pick(12);
        for (int i = 1; i <= n; ++i) {
          float t = float(i) / float(n);
          later(i, {InputEvent::Move, 0, {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}, {}, 0});
        }
        later(n + 1, {InputEvent::Up, 0, b, {}, 0});
        break;
      }
      case 5: {  // pinch
        Vec2 c = target();
        // Fingers 1 and 2 stay level with each other on either side of c. Going from 100 to 200 in
        // four steps gives 125, 150, 175 and 200; a smaller r1 pinches inwards.
        float r0 = uniform(10, 300), r1 = uniform(10, 300);
        engine_->feed({InputEvent::Down, 1, {c.x - r0, c.y}, {}, 0});
        engine_->feed({InputEvent::Down, 2, {c.x + r0, c.y}, {}, 0});
        int n = 2 + pick(8);
        for (int i = 1; i <= n; ++i) {
          float r = r0 + (r1 - r0) * float(i) / float(n);
          later(i, {InputEvent::Move, 1, {c.x - r, c.y}, {}, 0});
          later(i, {InputEvent::Move, 2, {c.x + r, c.y}, {}, 0});
        }
        later(n + 1, {InputEvent::Up, 1, {c.x - r1, c.y}, {}, 0});
        later(n + 1, {InputEvent::Up, 2, {c.x + r1, c.y}, {}, 0});
        break;
      }
      case 6: {  // wheel
        Vec2 p = target();
        // The pointer is moved first, so that the wheel turns over the chosen target.
        engine_->feed({InputEvent::Move, 0, p, {}, 0});
        const float turns[] = {1, -1, 3, -3, 0.5f, 40, -1e30f, std::numeric_limits<float>::quiet_NaN()};
        engine_->feed({InputEvent::Wheel, 0, p, {}, turns[pick(8)]});
        break;
      }
      case 7:
        engine_->feed({InputEvent::Back, 0, {}, {}, 0});
        break;
      case 8:
      case 9:
        engine_->feed({InputEvent::Text, 0, {}, texts()[size_t(pick(int(texts().size())))], 0});
        break;
      case 10: {
        const InputEvent::Type keys[] = {InputEvent::Backspace, InputEvent::Enter, InputEvent::Delete,
                                         InputEvent::Left,      InputEvent::Right, InputEvent::Home,
                                         InputEvent::End};
        // The bound has to match the length of keys.
        engine_->feed({keys[pick(7)], 0, {}, {}, 0});
        break;
      }
      case 11:  // a second finger comes and goes
        engine_->feed({InputEvent::Down, 1 + pick(2), target(), {}, 0});
        later(1 + pick(20), {InputEvent::Up, 1 + pick(2), target(), {}, 0});
        break;
    }
  }

  Options o_;
  std::mt19937_64 rng_;
  std::unique_ptr<eng::Engine> engine_;
  std::multimap<int64_t, InputEvent> pending_;
  int64_t frame_no_ = 0;
  // Kept to compare addresses with the current board; it is not followed, since that board may be
  // gone.
  const BoardController* last_board_ = nullptr;
  std::vector<int> last_;
  bool last_rolled_ = false;
};

}  // namespace

// Each call gets its own Driver, so no engine, queue or random state carries over from one run to
// the next.
Result run(const Options& o) { return Driver(o).run(); }

}  // namespace monkey
