// The rules that matter, as a table: a state in its text form, the actions,
// the events they make (in a short notation) and the state they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/computer.h"
#include "rules/replay.h"
#include "rules/text.h"

namespace {

using namespace rules;

// roll S:V, forfeit S, nomove S, move S.P:F>T, capture S[s.p@from ...],
// home S.P, finished S:PLACE, extra S:six|capture|finish, turn S, over.
std::string notation(const Events& ev) {
  // The reason for an extra roll arrives in e.value as an index into this array, so the order must
  // match the numbers the rules use: 0 reads "six", 1 "capture", 2 "finish". A further reason
  // needs its word here too, or the lookup runs past the end.
  static const char* kWhy[] = {"six", "capture", "finish"};
  std::string out;
  for (const Event& e : ev) {
    // The space goes before an event, not after it, so an empty list gives an empty string and
    // there is no trailing blank. The table compares whole strings, where one stray blank fails a
    // case.
    if (!out.empty()) out += ' ';
    const std::string s = std::to_string(e.seat);
    // The meaning of e.value depends on the kind: the die for Rolled, the place counted from 1 for
    // SeatFinished, the reason index for ExtraRoll. "roll0:4" and "finished0:1" therefore read the
    // same field.
    switch (e.kind) {
      case EventKind::Rolled: out += "roll" + s + ":" + std::to_string(e.value); break;
      case EventKind::Forfeit: out += "forfeit" + s; break;
      case EventKind::NoMove: out += "nomove" + s; break;
      case EventKind::Moved:
        out += "move" + s + "." + std::to_string(e.piece) + ":" + std::to_string(e.from) + ">" + std::to_string(e.to);
        break;
      case EventKind::Captured:
        out += "capture" + s + "[";
        // victim_count says how many entries of victims are filled. A capturer that goes home with
        // its victims is listed as well, last: "capture0[1.0@31 1.1@31 0.0@5]" has a count of 3.
        for (int i = 0; i < e.victim_count; ++i) {
          const Victim& v = e.victims[static_cast<size_t>(i)];
          out += (i ? " " : "") + std::to_string(v.seat) + "." + std::to_string(v.piece) + "@" + std::to_string(v.from);
        }
        out += "]";
        break;
      case EventKind::PieceHome: out += "home" + s + "." + std::to_string(e.piece); break;
      case EventKind::SeatFinished: out += "finished" + s + ":" + std::to_string(e.value); break;
      case EventKind::ExtraRoll: out += "extra" + s + ":" + kWhy[e.value]; break;
      case EventKind::TurnPassed: out += "turn" + s; break;
      case EventKind::MatchOver: out += "over"; break;
    }
  }
  return out;
}

// Reads a state that a test takes for granted. The check is an EXPECT because gtest's fatal ASSERT
// needs a function returning void; after a failure the caller goes on with whatever state came
// back, so look at this message before later ones.
MatchState parse(const std::string& text) {
  FromText f = from_text(text);
  EXPECT_TRUE(f.ok) << text << ": " << (f.error ? f.error : "") << " at " << f.offset;
  return f.state;
}

// One row of the table: a start state, what is done to it, and the two strings the outcome must
// equal. The name goes into the failure trace, so it should tell the rule being tested.
struct Case {
  const char* name;
  const char* before;
  // Applied in order to one state, so counters carry over from roll to roll. In the forfeit row
  // six, 2, six, six is one turn: the capturing 2 does not reset the count, and the last six moves
  // nothing, leaving the piece on 17.
  std::vector<Action> actions;
  const char* events;  // of all the actions, in order
  // Compared as text, so it must be spelled just as to_text writes it, including fields the row is
  // not about, such as die and sixes.
  const char* after;
};

// Ends with a space because the callers' part starts directly with "turn=", and the fields are
// parted by one space.
const char* kHead2 = "ludo-match 1 mode=local seats=yellow,red ";

std::string local2(const std::string& rest) { return kHead2 + rest; }

// Steps are counted per seat: 0 is the yard, 1 the first square, 57 home. To see who shares a
// square, turn steps into loop squares: yellow's keep their number, green's are 13 further, red's
// 26 further, less 52 when that passes the end. Red's step 31 gives 57, less 52 is 5, where yellow
// stands on its step 5; green's 17 and red's 4 both give 30.
TEST(rules_moves, table) {
  // A roll that leaves one piece able to move makes that move itself, so such rows have no
  // move_action. With several candidates the state waits and the row must name the piece, as after
  // a six with four pieces in the yard. The last roll stays in die after the turn has passed,
  // while sixes returns to 0: the first row ends on yellow's turn with red's 2 still showing.
  const std::vector<Case> cases = {
      {"out of the yard needs a six, then rolls again",
       "ludo-match 1 mode=local seats=yellow,red turn=0 die=0 sixes=0 phase=roll steps=0.0.0.0/0.57.57.57 order=-",
       {roll_action(5), roll_action(6), roll_action(2)},
       "roll0:5 nomove0 turn1 roll1:6 move1.0:0>1 extra1:six roll1:2 move1.0:1>3 turn0",
       "ludo-match 1 mode=local seats=yellow,red turn=0 die=2 sixes=0 phase=roll steps=0.0.0.0/3.57.57.57 order=-"},
      {"a choice waits for the move",
       "ludo-match 1 mode=local seats=yellow,red turn=0 die=0 sixes=0 phase=roll steps=0.0.0.0/0.0.0.0 order=-",
       {roll_action(6), move_action(2)},
       "roll0:6 move0.2:0>1 extra0:six",
       "ludo-match 1 mode=local seats=yellow,red turn=0 die=6 sixes=1 phase=roll steps=0.0.1.0/0.0.0.0 order=-"},
      {"a six with nothing to move rolls again",
       "ludo-match 1 mode=local seats=yellow,red turn=0 die=3 sixes=0 phase=roll steps=57.57.57.53/9.0.0.0 order=-",
       {roll_action(6), roll_action(4)},
       "roll0:6 nomove0 extra0:six roll0:4 move0.3:53>57 home0.3 finished0:1 turn1 over",
       "ludo-match 1 mode=local seats=yellow,red turn=1 die=4 sixes=0 phase=over steps=57.57.57.57/9.0.0.0 order=0"},
      {"capture sends the piece home and earns a roll",
       // yellow step 5 is loop 5; red's step 31 is loop 5 too
       "ludo-match 1 mode=local seats=yellow,red turn=0 die=2 sixes=0 phase=roll steps=3.0.0.0/31.0.0.0 order=-",
       {roll_action(2)},
       "roll0:2 move0.0:3>5 capture0[1.0@31] extra0:capture",
       "ludo-match 1 mode=local seats=yellow,red turn=0 die=2 sixes=0 phase=roll steps=5.0.0.0/0.0.0.0 order=-"},
      {"no capture on a safe square: the pieces share it",
       // loop 9 is safe: yellow's step 9, red's step 35
       "ludo-match 1 mode=local seats=yellow,red turn=0 die=2 sixes=0 phase=roll steps=8.0.0.0/35.0.0.0 order=-",
       {roll_action(1)},
       "roll0:1 move0.0:8>9 turn1",
       "ludo-match 1 mode=local seats=yellow,red turn=1 die=1 sixes=0 phase=roll steps=9.0.0.0/35.0.0.0 order=-"},
      {"two on one square: both go home, and the capturer with them",
       "ludo-match 1 mode=local seats=yellow,red turn=0 die=2 sixes=0 phase=roll steps=3.0.0.0/31.31.0.0 order=-",
       {roll_action(2)},
       "roll0:2 move0.0:3>5 capture0[1.0@31 1.1@31 0.0@5] extra0:capture",
       "ludo-match 1 mode=local seats=yellow,red turn=0 die=2 sixes=0 phase=roll steps=0.0.0.0/0.0.0.0 order=-"},
      {"own pieces stack and capture nothing",
       "ludo-match 1 mode=local seats=yellow,red turn=0 die=2 sixes=0 phase=roll steps=3.5.0.0/0.0.0.0 order=-",
       {roll_action(2), move_action(0)},
       "roll0:2 move0.0:3>5 turn1",
       "ludo-match 1 mode=local seats=yellow,red turn=1 die=2 sixes=0 phase=roll steps=5.5.0.0/0.0.0.0 order=-"},
      {"an own piece there protects only from the seats listed before it",
       // three seats on loop 30: yellow (seat 0) step 30, green (seat 1, the mover) 17, red (seat 2) 4
       "ludo-match 1 mode=local seats=yellow,green,red turn=1 die=2 sixes=0 phase=roll steps=30.0.0.0/15.17.0.0/4.0.0.0 order=-",
       {roll_action(2), move_action(0)},
       "roll1:2 move1.0:15>17 capture1[0.0@30 2.0@4 1.0@17] extra1:capture",
       "ludo-match 1 mode=local seats=yellow,green,red turn=1 die=2 sixes=0 phase=roll steps=0.0.0.0/0.17.0.0/0.0.0.0 order=-"},
      {"the finish takes the exact count",
       "ludo-match 1 mode=local seats=yellow,red turn=0 die=2 sixes=0 phase=roll steps=55.0.0.0/0.0.0.0 order=-",
       {roll_action(3), roll_action(4), roll_action(2)},
       "roll0:3 nomove0 turn1 roll1:4 nomove1 turn0 roll0:2 move0.0:55>57 home0.0 extra0:finish",
       "ludo-match 1 mode=local seats=yellow,red turn=0 die=2 sixes=0 phase=roll steps=57.0.0.0/0.0.0.0 order=-"},
      {"the third six of a turn forfeits it, counted across other extra rolls",
       // yellow's step 11 is loop 11, red's step 37 too
       "ludo-match 1 mode=local seats=yellow,red turn=0 die=2 sixes=0 phase=roll steps=3.57.57.57/37.0.0.0 order=-",
       {roll_action(6), roll_action(2), roll_action(6), roll_action(6)},
       "roll0:6 move0.0:3>9 extra0:six roll0:2 move0.0:9>11 capture0[1.0@37] extra0:capture "
       "roll0:6 move0.0:11>17 extra0:six roll0:6 forfeit0 turn1",
       "ludo-match 1 mode=local seats=yellow,red turn=1 die=6 sixes=0 phase=roll steps=17.57.57.57/0.0.0.0 order=-"},
      {"a seat finishing passes the turn; three seats play on",
       "ludo-match 1 mode=local seats=yellow,green,red turn=0 die=2 sixes=0 phase=roll steps=57.57.57.56/0.0.0.0/0.0.0.0 order=-",
       {roll_action(1)},
       "roll0:1 move0.3:56>57 home0.3 finished0:1 turn1",
       "ludo-match 1 mode=local seats=yellow,green,red turn=1 die=1 sixes=0 phase=roll steps=57.57.57.57/0.0.0.0/0.0.0.0 order=0"},
      {"finished seats are skipped; the second of three to finish ends the match",
       "ludo-match 1 mode=local seats=yellow,green,red turn=2 die=2 sixes=0 phase=roll steps=57.57.57.57/0.0.0.0/57.57.57.51 order=0",
       {roll_action(1), roll_action(2), roll_action(5)},
       "roll2:1 move2.3:51>52 turn1 roll1:2 nomove1 turn2 roll2:5 move2.3:52>57 home2.3 finished2:2 turn1 over",
       "ludo-match 1 mode=local seats=yellow,green,red turn=1 die=5 sixes=0 phase=over steps=57.57.57.57/0.0.0.0/57.57.57.57 order=0,2"},
      {"four seats: the third to finish ends it",
       "ludo-match 1 mode=local seats=yellow,green,red,blue turn=3 die=2 sixes=0 phase=roll steps=57.57.57.57/0.0.0.0/57.57.57.57/57.57.57.55 order=2,0",
       {roll_action(2)},
       "roll3:2 move3.3:55>57 home3.3 finished3:3 turn1 over",
       "ludo-match 1 mode=local seats=yellow,green,red,blue turn=1 die=2 sixes=0 phase=over steps=57.57.57.57/0.0.0.0/57.57.57.57/57.57.57.57 order=2,0,3"},
      {"against the computer the first to finish ends it, the turn stays",
       "ludo-match 1 mode=computer seats=yellow,red* turn=1 die=2 sixes=0 phase=roll steps=0.0.0.0/57.57.57.54 order=-",
       {roll_action(3)},
       "roll1:3 move1.3:54>57 home1.3 finished1:1 over",
       "ludo-match 1 mode=computer seats=yellow,red* turn=1 die=3 sixes=0 phase=over steps=0.0.0.0/57.57.57.57 order=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatchState s = parse(c.before);
    std::string got;
    // Shared by the actions of a case and not cleared between them: the expected strings hold each
    // event once, so they match only if apply starts the list afresh.
    Events ev;
    for (const Action& a : c.actions) {
      const Result r = apply(s, a, ev);
      // A refusal is written into the string, so the comparison below fails and shows which action
      // was refused and why. The remaining actions are dropped, as they were meant for a state
      // that was not reached.
      if (r != Result::Ok) {
        got += std::string(got.empty() ? "" : " ") + "refused:" + result_name(r);
        break;
      }
      if (!ev.empty()) got += (got.empty() ? "" : " ") + notation(ev);
    }
    EXPECT_EQ(got, c.events);
    EXPECT_EQ(to_text(s), c.after);
    // A null result means the state keeps the rules' own consistency conditions. This catches a
    // row whose expected text was written to agree with a broken state.
    EXPECT_EQ(state_fault(s), nullptr) << to_text(s);
  }
}

// Refusals must leave both the state and the event list as they were. Three start states cover the
// phases: waiting for a roll, waiting for a move, and over.
TEST(rules_moves, refused_actions_change_nothing) {
  const MatchState roll_wait = parse(local2("turn=0 die=2 sixes=0 phase=roll steps=3.0.0.0/0.0.0.0 order=-"));
  // With a six all four pieces may move, 3 to 9 and the others out of the yard. A refused piece
  // number here is thus refused for its number, not for the position.
  const MatchState move_wait = parse(local2("turn=0 die=6 sixes=1 phase=move steps=3.0.0.0/0.0.0.0 order=-"));
  const MatchState over =
      parse("ludo-match 1 mode=computer seats=yellow,red* turn=0 die=2 sixes=0 phase=over steps=57.57.57.57/0.0.0.0 order=0");
  // Points at one of the states above, which must outlive the list. Rows expecting Ok are the
  // contrast: pieces 2 and 3 are accepted where 4, the first number past the end, is not.
  struct Refusal {
    const MatchState* state;
    Action action;
    Result result;
  };
  // The dice 0 and 7 lie just outside 1 to 6. The rows on the finished match use a valid die and
  // piece, so the phase alone can be the reason.
  const std::vector<Refusal> refusals = {
      {&roll_wait, roll_action(0), Result::BadDie},      {&roll_wait, roll_action(7), Result::BadDie},
      {&roll_wait, move_action(0), Result::WrongPhase},  {&move_wait, roll_action(3), Result::WrongPhase},
      {&move_wait, move_action(2), Result::Ok},          {&move_wait, move_action(3), Result::Ok},
      {&move_wait, move_action(4), Result::IllegalPiece}, {&move_wait, move_action(255), Result::IllegalPiece},
      {&over, roll_action(6), Result::WrongPhase},       {&over, move_action(0), Result::WrongPhase},
  };
  // The other three pieces are in the yard and need a six, so with a 3 the piece on 57 is the last
  // candidate. If it could move, the roll would not end in "nomove0 turn1".
  MatchState finished = parse(local2("turn=0 die=3 sixes=0 phase=roll steps=57.0.0.0/0.0.0.0 order=-"));
  Events ev;
  ASSERT_EQ(roll(finished, 3, ev), Result::Ok);  // the piece home may not move on: nothing to move
  EXPECT_EQ(notation(ev), "roll0:3 nomove0 turn1");
  for (const Refusal& r : refusals) {
    // A fresh copy for each row, since the accepted moves change it; the original stays as the
    // value to compare with.
    MatchState s = *r.state;
    // The list still holds events from the roll above or an earlier accepted move. Left in, they
    // could fail the emptiness check for a refusal that added nothing.
    ev.clear();
    EXPECT_EQ(apply(s, r.action, ev), r.result) << to_text(*r.state);
    if (r.result != Result::Ok) {
      EXPECT_EQ(s, *r.state);
      EXPECT_TRUE(ev.empty());
    }
  }
}

// The ladder's first rungs on a state of its own, and from another seat
// than today's: it plays any seat the same way, in that seat's numbering.
TEST(rules_moves, computer_choice_for_any_seat) {
  // Red (seat 1) with a six: out of the yard first.
  EXPECT_EQ(choose(parse("ludo-match 1 mode=computer seats=yellow,red* turn=1 die=6 sixes=1 phase=move "
                         "steps=5.0.0.0/10.0.0.0 order=-"),
                   6),
            1);
  // Red: a piece that finishes exactly beats a capture.
  EXPECT_EQ(choose(parse("ludo-match 1 mode=computer seats=yellow,red* turn=1 die=3 sixes=0 phase=move "
                         "steps=31.0.0.0/2.54.57.57 order=-"),
                   3),
            1);
  // Red captures: its step 3 + 2 = 5 is loop 31, where yellow's step 31 stands.
  EXPECT_EQ(choose(parse("ludo-match 1 mode=computer seats=yellow,red* turn=1 die=2 sixes=0 phase=move "
                         "steps=31.0.0.0/20.3.0.0 order=-"),
                   2),
            1);
  // The same position seen from yellow: yellow's step 3 + 2 = 5, red's step 31 is loop 5.
  EXPECT_EQ(choose(parse("ludo-match 1 mode=computer seats=yellow*,red turn=0 die=2 sixes=0 phase=move "
                         "steps=20.3.0.0/31.0.0.0 order=-"),
                   2),
            1);
  // Nothing can move: no choice.
  EXPECT_EQ(choose(parse(local2("turn=0 die=3 sixes=0 phase=roll steps=0.0.0.0/0.0.0.0 order=-")), 3), -1);
}

}  // namespace
