// Every golden trace of ludo-sim, replayed through the rules core: the
// trace's rolls and chosen pieces go in, and every event the core returns
// must be the trace's next line; the computer's seat must choose exactly
// the piece the trace shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rules/computer.h"
#include "rules/moves.h"
#include "rules/replay.h"

namespace {

using Json = nlohmann::ordered_json;

// A core event as the trace writes it, without the time.
void trace_lines(const rules::Events& ev, std::vector<std::string>& out) {
  for (const rules::Event& e : ev) {
    Json j;
    switch (e.kind) {
      case rules::EventKind::Rolled: j = {{"ev", "roll"}, {"seat", e.seat}, {"value", e.value}}; break;
      case rules::EventKind::Forfeit: j = {{"ev", "forfeit"}, {"seat", e.seat}}; break;
      case rules::EventKind::Moved:
        j = {{"ev", "move"}, {"seat", e.seat}, {"piece", e.piece}, {"from", e.from}, {"to", e.to}};
        break;
      case rules::EventKind::Captured: {
        Json v = Json::array();
        for (int i = 0; i < e.victim_count; ++i) v.push_back(Json::array({e.victims[i].seat, e.victims[i].piece}));
        j = {{"ev", "capture"}, {"seat", e.seat}, {"victims", v}};
        break;
      }
      case rules::EventKind::SeatFinished: j = {{"ev", "seat_finished"}, {"seat", e.seat}, {"place", e.value}}; break;
      case rules::EventKind::TurnPassed: j = {{"ev", "turn"}, {"seat", e.seat}}; break;
      case rules::EventKind::MatchOver: j = {{"ev", "end"}}; break;
      case rules::EventKind::NoMove:
      case rules::EventKind::PieceHome:
      case rules::EventKind::ExtraRoll: continue;  // the trace has no line for these
    }
    out.push_back(j.dump());
  }
}

struct Replay {
  std::vector<Json> lines;  // without "t"
  size_t next = 0;
  int matches = 0, computer_choices = 0;
};

// Plays one match from lines[r.next] (its "match" line) to its "end".
void replay_match(Replay& r, const std::string& where) {
  const Json& head = r.lines[r.next++];
  ASSERT_EQ(head["ev"], "match") << where;
  const bool computer = head["mode"] == "computer";
  rules::MatchState s = computer ? rules::computer_match() : rules::local_match(head["players"].get<int>());
  ASSERT_EQ(s.seat_count, head["players"].get<int>());
  const rules::MatchState start = s;
  std::vector<rules::Action> actions;  // the match as a list, replayed at the end
  rules::Events ev;
  std::vector<std::string> got;
  while (s.phase != rules::Phase::Over) {
    ASSERT_LT(r.next, r.lines.size()) << where << ": the trace ends before the match";
    const Json& want = r.lines[r.next];
    const std::string at = where + " line " + std::to_string(r.next + 1) + " " + want.dump();
    ev.clear();
    if (s.phase == rules::Phase::AwaitingRoll) {
      ASSERT_EQ(want["ev"], "roll") << at;
      ASSERT_EQ(rules::roll(s, want["value"].get<int>(), ev), rules::Result::Ok) << at;
      actions.push_back(rules::roll_action(want["value"].get<int>()));
    } else {
      ASSERT_EQ(want["ev"], "move") << at << ": the core waits for a choice";
      const int piece = want["piece"].get<int>();
      if (s.seats[s.turn].computer) {
        ASSERT_EQ(rules::choose(s, s.die), piece) << at << ": the computer chose another piece";
        ++r.computer_choices;
      }
      ASSERT_EQ(rules::move(s, piece, ev), rules::Result::Ok) << at;
      actions.push_back(rules::move_action(piece));
    }
    got.clear();
    trace_lines(ev, got);
    for (const std::string& g : got) {
      ASSERT_LT(r.next, r.lines.size()) << where << ": the core has more events: " << g;
      ASSERT_EQ(r.lines[r.next].dump(), g) << where << " line " << r.next + 1;
      ++r.next;
    }
  }
  rules::MatchState again = start;
  const rules::Replayed done = rules::replay(again, actions);
  ASSERT_EQ(done.result, rules::Result::Ok) << where;
  ASSERT_EQ(done.applied, actions.size()) << where;
  ASSERT_EQ(again, s) << where << ": the list of actions replays to another state";
  ++r.matches;
}

TEST(rules_golden, every_trace_replays_event_for_event) {
  const std::filesystem::path dir = LUDO_GOLDEN_DIR;
  int files = 0, matches = 0, choices = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".jsonl") continue;
    ++files;
    Replay r;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      Json j = Json::parse(line);
      j.erase("t");
      r.lines.push_back(std::move(j));
    }
    const std::string name = entry.path().filename().string();
    while (r.next < r.lines.size() && !HasFatalFailure()) replay_match(r, name);
    if (HasFatalFailure()) return;
    EXPECT_EQ(r.matches, 3) << name;
    matches += r.matches;
    choices += r.computer_choices;
  }
  EXPECT_EQ(files, 24);
  // The computer's ladder is exercised, not only its forced moves.
  EXPECT_GT(choices, 100);
  std::printf("replayed %d matches of %d traces, %d computer choices\n", matches, files, choices);
}

}  // namespace
