// ludo-sim's matches: they end, they replay, and their traces obey the
// rules when read back by an independent replay of the board.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "match_fixture.h"
#include "sim/sim.h"

namespace {

using nlohmann::json;

// Replays a trace on its own model of the board and reports the first event
// the rules do not allow, as "line N: why".
class TraceChecker {
 public:
  // Feeds the lines to step() one at a time and stops at the first that is refused; an empty
  // result means the trace passed. The board state is not reset here, so each trace needs a new
  // checker.
  std::string check(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      ++n;
      json e = json::parse(line, nullptr, false);
      if (e.is_discarded()) return at(n, "not JSON");
      std::string why = step(e);
      if (!why.empty()) return at(n, why);
    }
    if (!matches_) return "no match in the trace";
    if (want_ != Want::Done) return "the last match did not end";
    return {};
  }
  int matches() const { return matches_; }

 private:
  // What the next event has to be. A usual turn runs Roll, Move, Turn; a capture or a finished
  // piece leads back to Roll. Done accepts a further match, so one trace can hold several in a
  // row.
  enum class Want { Match, Roll, Forfeit, Move, Capture, Finished, Turn, End, Done };
  // Loop squares on which nothing is captured: the four start squares 1, 14, 27 and 40, and the
  // square eight further on from each.
  static constexpr int kSafe[] = {1, 9, 14, 22, 27, 35, 40, 48};

  Want want_ = Want::Match;
  int matches_ = 0;
  bool computer_ = false;
  int seats_ = 0;
  std::vector<int> start_;  // each seat's start square on the loop
  // Steps each piece has gone on its own seat's path: 0 in the yard, 1 on the start square, up to
  // 51 on the shared loop, 52 to 56 in the home run, 57 finished.
  std::vector<std::array<int, 4>> pos_;
  std::vector<bool> done_;
  int finished_ = 0;
  // sixes_ counts the sixes of the whole turn and is cleared when the turn passes. A roll of
  // another value in between, such as a 3 that captures and earns a new roll, does not reset it.
  int seat_ = 0, value_ = 0, sixes_ = 0;
  bool again_ = false;  // the seat rolls again after the move
  // The seat and piece pairs the next capture event must name, in this order.
  std::vector<std::pair<int, int>> victims_;
  // Times in milliseconds. t_ is the latest event's; the other two hold the start of a wait still
  // to be measured, or -1 when there is none.
  int64_t t_ = 0, turn_t_ = -1, forfeit_t_ = -1;

  static std::string at(int n, const std::string& why) { return "line " + std::to_string(n) + ": " + why; }
  static bool safe(int b) {
    for (int s : kSafe)
      if (s == b) return true;
    return false;
  }
  // Loop number under a piece, -1 in the home run and on the finish, 0 in the yard.
  int square(int seat, int p) const {
    if (p == 0) return 0;
    if (p >= 52) return -1;
    // Turns a seat's own step count into the shared numbering 1 to 52. With a start on 27, step 1
    // gives 26 % 52 + 1 = 27 and step 30 gives 55 % 52 + 1 = 4, past the wrap.
    return (start_[size_t(seat)] - 1 + p - 1) % 52 + 1;
  }
  // Skips seats that have finished. The last k comes back to s itself, so a seat that is alone in
  // play gets the turn again.
  int next_seat(int s) const {
    for (int k = 1; k <= seats_; ++k) {
      int c = (s + k) % seats_;
      if (!done_[size_t(c)]) return c;
    }
    return s;
  }
  // A piece leaves the yard on a six alone and must reach 57 exactly: from 55 a 2 finishes, while
  // a 3 may not be played.
  bool movable(int seat, int i, int v) const {
    int p = pos_[size_t(seat)][size_t(i)];
    if (p == 57) return false;
    return p == 0 ? v == 6 : p + v <= 57;
  }
  // Against the computer the first seat to finish ends the match; a local match goes on until one
  // seat is left.
  bool ended() const { return finished_ >= (computer_ ? 1 : seats_ - 1); }

  // The pieces a move onto `p` sends home: opponents on the square unless
  // it is safe or off the loop; an own piece there cancels what the seats
  // before it had found; two or more victims take the mover with them.
  std::vector<std::pair<int, int>> captures(int seat, int piece) const {
    // step() has already written the new position, so this is the square the mover landed on. It
    // is never 0, so pieces in a yard cannot match it.
    int b = square(seat, pos_[size_t(seat)][size_t(piece)]);
    std::vector<std::pair<int, int>> v;
    bool captured = false;
    for (int s = 0; s < seats_; ++s)
      for (int i = 0; i < 4; ++i) {
        if ((s == seat && i == piece) || square(s, pos_[size_t(s)][size_t(i)]) != b) continue;
        // The break leaves this seat's pieces only. Victims already in v stay there, so a later
        // seat's piece on the same square sets captured again and they are returned with it.
        if (s == seat) {
          captured = false;
          break;
        }
        // Two pieces that both give -1 may stand in different home runs, so an equal number is no
        // meeting there.
        if (b == -1) continue;
        if (safe(b)) break;
        v.push_back({s, i});
        captured = true;
      }
    if (!captured) return {};
    // The mover goes last in the list, which matters because the capture event is compared in
    // order.
    if (v.size() >= 2) v.push_back({seat, piece});
    return v;
  }

  // What follows a move that did not finish its seat, or a roll that moved nothing.
  void after_move() { want_ = again_ ? Want::Roll : Want::Turn; }

  // Checks one event against want_ and the model, then updates both and returns an empty string,
  // or returns the reason for refusing it. The checks come before the updates they guard, since
  // later ones index the board with values read from the event.
  std::string step(const json& e) {
    const std::string ev = e.value("ev", "");
    if (ev == "match") {
      if (want_ != Want::Match && want_ != Want::Done) return "a match starts before the last one ended";
      // Indexes count from 0, so the number of matches seen so far is the index expected next.
      if (e.value("index", -1) != matches_) return "match index out of order";
      ++matches_;
      computer_ = e.value("mode", "") == "computer";
      seats_ = e.value("players", 0);
      if (seats_ < 2 || seats_ > 4 || (computer_ && seats_ != 2)) return "bad player count";
      // Indexed by player count, which the range check above has limited to 2 to 4. Two players
      // sit opposite each other, 26 squares apart; with more, neighbouring starts are 13 apart.
      static const std::vector<int> kStarts[] = {{}, {}, {1, 27}, {1, 14, 27}, {1, 14, 27, 40}};
      start_ = kStarts[seats_];
      pos_.assign(size_t(seats_), {0, 0, 0, 0});
      done_.assign(size_t(seats_), false);
      finished_ = 0;
      seat_ = 0;
      sixes_ = 0;
      t_ = 0;
      turn_t_ = 0;
      want_ = Want::Roll;
      return {};
    }
    // An event without a time reads as -1 and is refused below, because t_ is never negative.
    // Events with equal times are allowed.
    int64_t t = e.value("t", int64_t(-1));
    if (t < t_) return "time goes back";
    t_ = t;
    const int seat = e.value("seat", -1);

    if (ev == "roll") {
      if (want_ != Want::Roll) return "unexpected roll";
      if (seat != seat_) return "seat " + std::to_string(seat) + " rolls in seat " + std::to_string(seat_) + "'s turn";
      value_ = e.value("value", 0);
      if (value_ < 1 || value_ > 6) return "die value " + std::to_string(value_);
      // The computer rolls by itself 0.7 s after its turn begins.
      if (computer_ && seat == 1 && turn_t_ >= 0 && (t - turn_t_ < 695 || t - turn_t_ > 720))
        return "the computer rolled " + std::to_string(t - turn_t_) + " ms after its turn";
      // Only the first roll after the turn began is timed; later rolls in the same turn find -1
      // and skip the check.
      turn_t_ = -1;
      // The count goes up only on a six, as && skips the increment otherwise. The third six moves
      // nothing, so the choice of a piece below is not reached.
      if (value_ == 6 && ++sixes_ >= 3) {
        want_ = Want::Forfeit;
        return {};
      }
      bool any = false;
      for (int i = 0; i < 4; ++i) any = any || movable(seat, i, value_);
      if (any) {
        want_ = Want::Move;
      } else {
        // A six that no piece can use still earns another roll, for example with pieces at 52 and
        // beyond, where six steps would overshoot 57.
        again_ = value_ == 6;
        after_move();
      }
      return {};
    }
    if (ev == "forfeit") {
      if (want_ != Want::Forfeit || seat != seat_) return "forfeit without a third six";
      forfeit_t_ = t;
      again_ = false;
      want_ = Want::Turn;
      return {};
    }
    if (ev == "move") {
      if (want_ != Want::Move || seat != seat_) return "unexpected move";
      int i = e.value("piece", -1), from = e.value("from", -1), to = e.value("to", -1);
      // Must come before movable(), which uses i as an index.
      if (i < 0 || i > 3) return "piece index " + std::to_string(i);
      if (!movable(seat, i, value_)) return "piece " + std::to_string(i) + " may not move " + std::to_string(value_);
      // A reference into the board: setting it below moves the piece, and captures() relies on
      // that new position.
      int& p = pos_[size_t(seat)][size_t(i)];
      if (from != p) return "move from " + std::to_string(from) + " but the piece is on " + std::to_string(p);
      // A piece leaving the yard lands on step 1, however high the roll that freed it.
      int want_to = p == 0 ? 1 : p + value_;
      if (to != want_to) return "move to " + std::to_string(to) + " instead of " + std::to_string(want_to);
      p = to;
      // Leaving the yard ends on the seat's own start square, which is one of the safe ones, so no
      // capture can follow.
      victims_ = from == 0 ? decltype(victims_){} : captures(seat, i);
      again_ = value_ == 6 || !victims_.empty();
      if (!victims_.empty()) {
        want_ = Want::Capture;
      } else if (to == 57) {
        // A finished piece earns another roll whatever the die showed, unless it was the seat's
        // fourth; then seat_finished has to come next.
        bool all = true;
        for (int q : pos_[size_t(seat)]) all = all && q == 57;
        want_ = all ? Want::Finished : Want::Roll;
      } else {
        after_move();
      }
      return {};
    }
    if (ev == "capture") {
      if (want_ != Want::Capture || seat != seat_) return "capture where the rules make none";
      std::vector<std::pair<int, int>> got;
      for (auto& v : e.at("victims")) got.push_back({v.at(0).get<int>(), v.at(1).get<int>()});
      // Vectors compare element by element, so the right victims in another order are refused too.
      if (got != victims_) return "capture takes other pieces than the rules";
      // Sends the listed pieces back to the yard, the mover among them if it took two or more. The
      // seat rolls again either way.
      for (auto [s, i] : got) pos_[size_t(s)][size_t(i)] = 0;
      want_ = Want::Roll;
      return {};
    }
    if (ev == "seat_finished") {
      if (want_ != Want::Finished || seat != seat_) return "seat_finished before all its pieces are home";
      done_[size_t(seat)] = true;
      ++finished_;
      // Places count from 1: finished_ has just been raised, so the first seat home has place 1.
      if (e.value("place", 0) != finished_) return "wrong place";
      // A match against the computer goes straight to its end event. A local match first passes
      // the turn once more, and the turn branch then asks for the end.
      want_ = ended() && computer_ ? Want::End : Want::Turn;
      again_ = false;
      return {};
    }
    if (ev == "turn") {
      if (want_ != Want::Turn) return "the turn passes when the seat should roll again";
      if (seat != next_seat(seat_)) return "turn goes to seat " + std::to_string(seat) + ", not " + std::to_string(next_seat(seat_));
      // The wait is 1350 ms, with 5 ms allowed below and 20 above. It is checked only if a forfeit
      // ended the turn, and cleared next so that the following turn is not measured from it.
      if (forfeit_t_ >= 0 && (t - forfeit_t_ < 1345 || t - forfeit_t_ > 1370)) return "a forfeit passes the turn after 1.35 s";
      forfeit_t_ = -1;
      seat_ = seat;
      sixes_ = 0;
      turn_t_ = t;
      // With three local players, the second seat to finish makes finished_ 2, so after this turn
      // event the end must follow instead of a roll.
      want_ = ended() ? Want::End : Want::Roll;
      return {};
    }
    if (ev == "end") {
      if (want_ != Want::End) return "the match ends before its seats have finished";
      want_ = Want::Done;
      return {};
    }
    return "unknown event " + ev;
  }
};

struct Played {
  sim::SimResult result;
  std::string trace;
};

// Plays the matches and keeps the trace in memory. The stream is a local, so its text is copied
// into the result once run_sim has returned.
Played run(sim::Mode mode, int players, int matches, uint64_t seed, sim::Policy policy) {
  sim::SimOptions o;
  o.mode = mode;
  o.players = players;
  o.matches = matches;
  o.seed = seed;
  o.policy = policy;
  std::ostringstream out;
  Played r{sim::run_sim(o, &out), {}};
  r.trace = out.str();
  return r;
}

struct Config {
  sim::Mode mode;
  int players;
  sim::Policy policy;
  int matches;
};

// GoogleTest prints a parameter through this operator, so a failure names the configuration in
// words and not as raw bytes.
std::ostream& operator<<(std::ostream& os, const Config& r) {
  return os << (r.mode == sim::Mode::Local ? "local " : "computer ") << r.players
            << (r.policy == sim::Policy::First ? " first" : " random");
}

// One test per configuration, so they run side by side.
class SimConfigs : public testing::TestWithParam<Config> {};

TEST_P(SimConfigs, MatchesEndAndTheirTraceObeysTheRules) {
  const Config& r = GetParam();
  Played a = run(r.mode, r.players, r.matches, 11, r.policy);
  ASSERT_TRUE(a.result.ok) << a.result.error;
  EXPECT_EQ(a.result.matches, r.matches);
  // Each match has one winner, so the wins over the seats must add up to the matches played.
  int wins = 0;
  for (int w : a.result.wins) wins += w;
  EXPECT_EQ(wins, r.matches);
  EXPECT_EQ(a.result.fallback_taps, 0);
  TraceChecker c;
  EXPECT_EQ(c.check(a.trace), "");
  EXPECT_EQ(c.matches(), r.matches);
}

INSTANTIATE_TEST_SUITE_P(Modes, SimConfigs,
                         testing::Values(Config{sim::Mode::Local, 2, sim::Policy::First, 3},
                                         Config{sim::Mode::Local, 3, sim::Policy::Random, 1},
                                         Config{sim::Mode::Local, 4, sim::Policy::Random, 1},
                                         Config{sim::Mode::Local, 4, sim::Policy::First, 1},
                                         Config{sim::Mode::Computer, 2, sim::Policy::First, 2},
                                         Config{sim::Mode::Computer, 2, sim::Policy::Random, 2}));

TEST(SimMatches, SameSeedSameTraceAndAMatchDoesNotDependOnTheOnesBefore) {
  Played a = run(sim::Mode::Local, 2, 2, 5, sim::Policy::Random);
  Played b = run(sim::Mode::Local, 2, 2, 5, sim::Policy::Random);
  ASSERT_TRUE(a.result.ok) << a.result.error;
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_EQ(a.result.rolls, b.result.rolls);
  Played other = run(sim::Mode::Local, 2, 1, 6, sim::Policy::Random);
  // Guards against a seed that is ignored: seed 6 must not reproduce the opening of the run with
  // seed 5.
  EXPECT_NE(a.trace.substr(0, other.trace.size()), other.trace);
  // The first match of a two-match run is the whole of a one-match run.
  Played one = run(sim::Mode::Local, 2, 1, 5, sim::Policy::Random);
  EXPECT_EQ(a.trace.substr(0, one.trace.size()), one.trace);
  // The policy's choices draw from their own source: the dice stay the same.
  Played first = run(sim::Mode::Local, 2, 1, 5, sim::Policy::First);
  // Every roll draws one value, whatever the board: the dice of the two
  // matches agree roll for roll as far as the shorter one goes.
  auto dice = [](const std::string& t) {
    std::vector<int> v;
    std::istringstream in(t);
    std::string line;
    while (std::getline(in, line)) {
      json e = json::parse(line);
      if (e["ev"] == "roll") v.push_back(e["value"]);
    }
    return v;
  };
  std::vector<int> d1 = dice(one.trace), d2 = dice(first.trace);
  size_t n = std::min(d1.size(), d2.size());
  // Enough rolls in common that the comparison of dice below means something; two empty lists
  // would agree as well.
  ASSERT_GT(n, 100u);
  // The two policies have to play differently, or equal dice would show nothing about separate
  // sources.
  EXPECT_NE(one.trace, first.trace);
  EXPECT_EQ(std::vector<int>(d1.begin(), d1.begin() + long(n)), std::vector<int>(d2.begin(), d2.begin() + long(n)));
}

TEST(SimMatches, CheckerRejectsTracesThatBreakTheRules) {
  Played a = run(sim::Mode::Local, 2, 1, 3, sim::Policy::Random);
  ASSERT_TRUE(a.result.ok) << a.result.error;
  std::vector<json> lines;
  {
    std::istringstream in(a.trace);
    std::string l;
    while (std::getline(in, l)) lines.push_back(json::parse(l));
  }
  auto text = [](const std::vector<json>& v) {
    std::string s;
    for (auto& j : v) s += j.dump() + "\n";
    return s;
  };
  // The untouched trace must pass first. Otherwise a refusal further down could have another cause
  // than the tampering.
  ASSERT_EQ(TraceChecker().check(text(lines)), "");
  // Searches the untouched lines. Its index also fits the copy handed to a tamper, because each
  // tamper looks up its line before changing anything. If no line matches, the test is marked as
  // failed, so a tamper that changes the wrong line cannot pass unnoticed.
  auto first = [&](const char* ev, std::function<bool(const json&)> also = nullptr) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i]["ev"] == ev && (!also || also(lines[i]))) return i;
    ADD_FAILURE() << "no " << ev;
    return size_t(0);
  };
  struct Tamper {
    const char* name;
    std::function<void(std::vector<json>&)> apply;
  };
  auto stepping = [](const json& j) { return j["from"] != 0; };
  // Each entry breaks one rule. The first six, for instance, finds its seat with its pieces still
  // in the yard; read as a five it allows no move, so the move event after it is refused.
  const Tamper tampers[] = {
      {"a step too far", [&](std::vector<json>& v) { auto& j = v[first("move", stepping)]; j["to"] = j["to"].get<int>() + 1; }},
      {"turn to the wrong seat", [&](std::vector<json>& v) { auto& j = v[first("turn")]; j["seat"] = 1 - j["seat"].get<int>(); }},
      {"capture left out", [&](std::vector<json>& v) { v.erase(v.begin() + long(first("capture"))); }},
      {"six turned into a five", [&](std::vector<json>& v) { v[first("roll", [](const json& j) { return j["value"] == 6; })]["value"] = 5; }},
      {"roll out of turn", [&](std::vector<json>& v) { v[first("roll", [](const json& j) { return j["seat"] == 1; })]["seat"] = 0; }},
      {"no end", [&](std::vector<json>& v) { v.pop_back(); }},
  };
  for (const Tamper& t : tampers) {
    SCOPED_TRACE(t.name);
    // A new copy for each entry, so that the changes do not add up.
    std::vector<json> v = lines;
    t.apply(v);
    EXPECT_NE(TraceChecker().check(text(v)), "");
  }
}

// Something tappable over the middle of each die: the press there falls,
// and the simulator taps the die where it shows, or hands the tap over
// when nothing of it shows.
TEST(SimMatches, TapsAroundWhatLiesOverTheirTarget) {
  struct Row {
    float cover;  // of the die's size
    bool handed_over;
  };
  // At 0.4 of the die's size the cover takes the middle and leaves a rim to tap; at 1.5 it reaches
  // past the die on each side.
  for (Row r : {Row{0.4f, false}, Row{1.5f, true}}) {
    SCOPED_TRACE(r.cover);
    sim::SimOptions o;
    o.mode = sim::Mode::Local;
    o.players = 2;
    o.matches = 1;
    o.on_start = [&r](BoardController& bc) {
      for (eng::Object* die : bc.master_dice) {
        eng::Object* c = die->engine().create("cover");
        c->sprite = std::make_unique<eng::Sprite>();
        c->sprite->size = {die->sprite->size.x * r.cover, die->sprite->size.y * r.cover};
        // Drawn above the die and tappable, so a press on the middle goes to the cover.
        c->sprite->order = die->sprite->order + 100;
        c->sprite->tappable = true;
        // The cover is created apart from the die, so it takes the die's overall scale to keep the
        // intended proportion on screen.
        c->scale = die->lossy_scale();
        c->set_position(die->position());
      }
    };
    sim::SimResult res = sim::run_sim(o, nullptr);
    ASSERT_TRUE(res.ok) << res.error;
    EXPECT_EQ(res.matches, 1);
    if (r.handed_over) {
      EXPECT_GT(res.fallback_taps, 0);
      EXPECT_EQ(res.retaps, 0);
    } else {
      EXPECT_GT(res.retaps, 0) << "tapped again beside the cover";
      EXPECT_EQ(res.fallback_taps, 0);
    }
  }
}

TEST(SimMatches, StopsAtTheFirstBrokenRule) {
  struct Row {
    const char* name;
    std::function<void(BoardController&)> spoil;
    const char* says;
  };
  const Row rows[] = {
      {"every roll a six: three sixes forfeit every turn", [](BoardController& bc) { bc.testing = true; },
       "no end within 300 rolls"},
      {"the die is free again while a piece leaves its yard",
       [](BoardController& bc) {
         // The observer already in place is kept and called first, so the simulator still sees the
         // move before the state is spoiled.
         auto move = bc.observer.move;
         bc.observer.move = [&bc, move](int s, int i, int from, int to) {
           move(s, i, from, to);
           if (from == 0) bc.is_dieRolled = false;
         };
       },
       "is moving"},
      {"a record goes past the finish",
       [](BoardController& bc) {
         auto turn = bc.observer.turn;
         bc.observer.turn = [&bc, turn](int s) {
           // Written before the earlier observer runs, so the bad record is there when the turn is
           // reported. The path ends at 57.
           bc.token_Master_List[0][1]->get<token>()->position = 60;
           turn(s);
         };
       },
       "seat 0 piece 1 at position 60"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    sim::SimOptions o;
    o.mode = sim::Mode::Local;
    o.players = 2;
    o.matches = 2;
    // Low enough to end the first row soon, where no match can finish.
    o.max_rolls = 300;
    o.on_start = r.spoil;
    sim::SimResult res = sim::run_sim(o, nullptr);
    EXPECT_FALSE(res.ok);
    // Two matches were asked for, but the fault in the first stops the run and that match is not
    // counted.
    EXPECT_EQ(res.matches, 0);
    EXPECT_NE(res.error.find(r.says), std::string::npos) << res.error;
  }
}

TEST(SimBoard, FaultFinderNamesBrokenRecords) {
  struct Row {
    const char* name;
    std::function<void(MatchDriver&)> spoil;
    const char* says;  // part of the message; empty: no fault
  };
  // A piece out of its yard on `pos`, its record as the match writes it.
  auto put = [](MatchDriver& m, int seat, int i, int pos) { m.place_on_path(seat, i, pos); };
  const Row rows[] = {
      {"fresh board", [](MatchDriver&) {}, ""},
      {"piece out properly", [&](MatchDriver& m) { put(m, 1, 2, 20); }, ""},
      {"past the finish", [&](MatchDriver& m) { put(m, 0, 0, 57); m.piece(0, 0)->position = 58; }, "position 58"},
      {"is_won short of the finish", [&](MatchDriver& m) { put(m, 0, 1, 30); m.piece(0, 1)->is_won = true; }, "is_won at position 30"},
      {"listed twice", [](MatchDriver& m) { m.bc->token_Master_List[1][3] = m.bc->token_Master_List[0][0]; }, "listed twice"},
      {"yard spot marked free under a piece", [](MatchDriver& m) { m.piece(1, 0)->his_home->home_pos = 0; }, "marked free"},
      {"on the board and in a yard spot",
       [&](MatchDriver& m) {
         // The spot is fetched before the piece is put on the path, then given back and marked as
         // taken (1), so the fault found is the double place and not a spot marked free.
         box_script* spot = m.piece(0, 2)->his_home;
         put(m, 0, 2, 5);
         m.piece(0, 2)->his_home = spot;
         spot->home_pos = 1;
       },
       "still holds a yard spot"},
      {"two pieces on one yard spot", [](MatchDriver& m) { m.piece(0, 1)->his_home = m.piece(0, 0)->his_home; }, "shares its yard spot"},
      {"record of another square", [&](MatchDriver& m) { put(m, 1, 0, 5); m.piece(1, 0)->global_pos++; }, "another square's numbers"},
      {"a step on, past the rules",
       [&](MatchDriver& m) {
         // The record is moved to step 6 with all the numbers of that square, list index 5 being
         // step 6. It agrees with itself, so only the comparison with the rules' own step 5 can
         // show the fault.
         put(m, 1, 0, 5);
         const box_script* sq = m.bc->box_Master_List[1][5];
         token* t = m.piece(1, 0);
         t->position = 6;
         t->global_pos = sq->box_pos;
         t->adjust_no = sq->adjust_no;
         t->token_ai_pos = sq->box_ai_pos;
       },
       "seat 1 piece 0 at position 6 where the rules have step 5"},
      {"eligible out of turn", [](MatchDriver& m) { m.piece(1, 1)->is_eligible = true; }, "eligible out of turn"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets a board of its own, because spoil leaves the records broken.
    MatchDriver m(2);
    r.spoil(m);
    std::string f = sim::board_fault(*m.bc);
    if (*r.says == 0)
      EXPECT_EQ(f, "");
    else
      EXPECT_NE(f.find(r.says), std::string::npos) << f;
  }
}

TEST(SimRuns, ARepeatedRunPlaysTheSameMatchesAgain) {
  sim::SimOptions o;
  o.mode = sim::Mode::Local;
  o.players = 3;
  o.matches = 2;
  o.seed = 9;
  std::ostringstream once, twice;
  const sim::SimResult a = sim::run_sim(o, &once);
  o.repeat = 2;
  const sim::SimResult b = sim::run_sim(o, &twice);
  ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
  // The second pass writes the same bytes, match indexes from 0 included, so TraceChecker would
  // refuse the doubled trace for its index order.
  EXPECT_EQ(twice.str(), once.str() + once.str());
  EXPECT_EQ(b.matches, 2 * a.matches);
  EXPECT_EQ(b.rolls, 2 * a.rolls);
}

TEST(SimFlags, ParsesTheCommandLineAndRejectsBadFlags) {
  std::string trace, err;
  auto o = sim::parse_args({"--mode", "local", "--players", "3", "--matches", "7", "--seed", "42", "--policy", "random",
                            "--trace", "out.jsonl"},
                           &trace, err);
  ASSERT_TRUE(o) << err;
  EXPECT_EQ(o->mode, sim::Mode::Local);
  EXPECT_EQ(o->players, 3);
  EXPECT_EQ(o->matches, 7);
  EXPECT_EQ(o->seed, 42u);
  EXPECT_EQ(o->policy, sim::Policy::Random);
  EXPECT_EQ(trace, "out.jsonl");
  // A null trace pointer is accepted when no --trace is given. The defaults checked below are two
  // players and the First policy.
  auto c = sim::parse_args({"--mode", "computer", "--repeat", "3"}, nullptr, err);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->players, 2);
  EXPECT_EQ(c->policy, sim::Policy::First);
  EXPECT_EQ(c->repeat, 3);

  // Each row is refused for a single reason; the first two lack --mode, and the others start with
  // a valid mode so that the flag after it is what fails.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--players", "4"},
      {"--mode", "online"},
      {"--mode", "local", "--players", "5"},
      {"--mode", "local", "--players", "1"},
      {"--mode", "computer", "--players", "4"},
      {"--mode", "local", "--matches", "0"},
      {"--mode", "local", "--matches", "-3"},
      {"--mode", "local", "--seed", "x1"},
      {"--mode", "local", "--policy", "best"},
      {"--mode", "local", "--colour", "red"},
      {"--mode", "local", "--matches"},
      {"--mode", "local", "--repeat", "0"},
  };
  for (auto& args : bad) {
    // Cleared so that the message tested below must come from this call.
    err.clear();
    EXPECT_FALSE(sim::parse_args(args, nullptr, err)) << testing::PrintToString(args);
    EXPECT_FALSE(err.empty());
  }
}

}  // namespace
